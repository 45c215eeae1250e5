#include "host/launcher.h"

#include <cstdio>
#include <mutex>
#include <thread>

#include "api/api.h"
#include "discovery/scan.h"
#include "host/user_config.h"
#include "host/connection_gate.h"
#include "host/data_paths.h"
#include "host/embedded_resources.h"
#include "host/lifetime.h"
#include "host/session.h"
#include "host/taskbar_icon.h"
#include "host/web_server.h"
#include "library/library_store.h"
#include "library/shared_state.h"
#include "platform/fs.h"
#include "platform/memory.h"
#include "platform/native_path.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "runtime/detection.h"

namespace corvane {
namespace {

void runLifetimeLoop(const Session& session, std::chrono::steady_clock::time_point start) {
    for (;;) {
        std::this_thread::sleep_for(kLifetimeTick);
        if (shouldEndLauncher(session.lastHeartbeat.load(), wallClockNanos(),
                              std::chrono::steady_clock::now() - start))
            return;
    }
}

std::optional<StaticRoot> staticRoot(const std::string& executableDir, const std::string& executablePath) {
    std::string folder = platform::joinNative(executableDir, "resources");
    if (platform::isDir(folder)) return StaticRoot{.diskFolder = folder};
    if (embeddedFiles().empty()) return std::nullopt;
    // The built-in copy changes only with the executable itself.
    return StaticRoot{.embeddedModTime = platform::fileModTime(executablePath).value_or(0)};
}

}  // namespace

int runLauncher() {
    platform::limitAllocatorArenas();
    auto exePath = platform::executablePath();
    if (!exePath) return 0;
    // Saves cut off by an earlier end of the process left their temporary files.
    platform::removeSaveLeftovers(configDir());
    // Lives until the process ends; the exit path never runs its destructor
    // while handler threads still use it.
    static Session session;
    session.executableDir = dirName(*exePath, platform::kNativePathStyle);
    session.app = loadAppConfig(session.executableDir);
    session.token = randomToken();

    static SharedState state;
    std::vector<Game> library = loadGameCache();
    {
        std::unique_lock lock(state.lock);
        state.games = std::move(library);
        state.runtime = RuntimeMap{};
        state.scan = ScanState{.Scanning = false,
                               .Percent = 0,
                               .Phase = "Ready",
                               .Detail = "Library cache loaded.",
                               .Current = "Ready",
                               .GamesFound = static_cast<std::int64_t>(state.games.size())};
    }

    startRuntimeWatcher(state);

    static GatedServer server;
    configureServer(server);
    static api::ApiContext ctx{session, state, [] { startScanThread(state); }};
    api::registerAPI(server, ctx);
    auto root = staticRoot(session.executableDir, *exePath);
    if (!root) return 0;
    registerStaticFiles(server, std::move(*root));

    int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) return 0;
    std::thread([] { server.listen_after_bind(); }).detach();

    // A library built by older discovery rules is rebuilt at once, when the
    // user has allowed scanning at all.
    if (const UserConfig cfg = loadUserConfig(); cfg.Consent && cfg.ScannerRevision < kScannerRevision) {
        const ScanState refreshing{true, 1, "Refreshing scanner rules",
                                   "Refreshing persistent library identities and Corvane cloud sync\xE2\x80\xA6",
                                   "Corvane Library v" + session.app.Version, 0};
        if (beginScan(state, refreshing)) startScanThread(state);
    }

    const std::string pageAddress = "http://127.0.0.1:" + std::to_string(port) + "/?token=" + session.token;
    const auto start = std::chrono::steady_clock::now();
    auto window = platform::launchAppWindow(pageAddress, platform::joinNative(configDir(), "BrowserProfile"));
    if (!window) {
        // A browser that refuses this user would refuse the opener's page too.
        const bool refused = window.error().kind == ErrorKind::Forbidden;
        if (refused || !platform::openExternal(pageAddress)) {
            // Nothing could show the page; someone who started the launcher from
            // a terminal can still open it by hand.
            if (refused) std::fprintf(stderr, "%s\n", window.error().message.c_str());
            std::fprintf(stderr, "%s\n", pageAddress.c_str());
            std::fflush(stderr);
        }
    } else {
        // The launcher's own taskbar identity and icon, for the app window only.
        startCorvaneTaskbarIcon();
    }

    runLifetimeLoop(session, start);
    server.stop();
    platform::quitProcess(0);
}

}  // namespace corvane
