#include "app/launcher.h"

#include <cstdio>
#include <thread>

#include "api/api.h"
#include "app/app_context.h"
#include "app/app_services.h"
#include "cloud/account.h"
#include "discovery/scan.h"
#include "host/connection_gate.h"
#include "host/embedded_resources.h"
#include "host/lifetime.h"
#include "host/taskbar_icon.h"
#include "host/web_server.h"
#include "library/views.h"
#include "platform/fs.h"
#include "platform/http_client.h"
#include "platform/memory.h"
#include "platform/native_path.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "platform/system.h"
#include "runtime/detection.h"
#include "support/clock.h"
#include "update/updates.h"

namespace corvane {
namespace {

// Every task watches its stop token and ends within about a second (a web
// request notices the stop at its next progress call). Should one still hang
// (a system call that never returns), the process ends anyway this long after
// the exit began: quitProcess first waits for a file save under way and lets
// no new one begin, so no file of ours is left half-written.
constexpr std::chrono::milliseconds kExitBound{1500};

std::optional<StaticRoot> staticRoot(const std::string& executableDir, const std::string& executablePath) {
    std::string folder = platform::joinNative(executableDir, "resources");
    if (platform::isDir(folder)) return StaticRoot{.diskFolder = folder};
    if (embeddedFiles().empty()) return std::nullopt;
    // The built-in copy changes only with the executable itself.
    return StaticRoot{.embeddedModTime = platform::fileModTime(executablePath).value_or(0)};
}

void runLifetimeLoop(std::stop_token stop, AppContext& app, const api::ApiContext& api,
                     std::chrono::steady_clock::time_point start) {
    bool compactedBefore = false;
    while (sleepFor(stop, kLifetimeTick)) {
        if (shouldEndLauncher(app.session.lastHeartbeat.load(), wallClockNanos(),
                              std::chrono::steady_clock::now() - start)) {
            app.requestExit(0);
            return;
        }
        // What an idle launcher does not need is let go: the web library, and
        // the polled bodies' text once they have stayed the same for a tick.
        http::unloadWhenIdle();
        // A reply under way may hold the bodies replaced a little longer, so
        // freed memory is given back on the next tick as well.
        const bool compacted = api::compactPolledReplies(api, kLifetimeTick);
        if (compacted || compactedBefore) platform::returnFreedMemory();
        compactedBefore = compacted;
    }
}

}  // namespace

int runLauncher() {
    platform::limitAllocatorArenas();
    auto exePath = platform::executablePath();
    if (!exePath) return 0;
    // The exit path below stops every thread and ends the process without
    // running destructors; an early return destroys the server first, then
    // the services (which stop the app's tasks first), then the app context.
    AppContext app(prepareDataFolder());
    // Saves cut off by an earlier end of the process left their temporary files.
    platform::removeSaveLeftovers(app.dataDir);

    app.session.executableDir = dirName(*exePath, platform::kNativePathStyle);
    app.session.app = loadAppConfig(app.session.executableDir);
    app.session.token = randomToken();
    AppServices services(app, *exePath);

    // The library is shown as stored; its folders and pictures are looked at
    // once the server answers (thousands of file checks are most of the cost
    // of loading a large library).
    app.library.loadStored();
    app.scan.set(ScanState{.Scanning = false,
                           .Percent = 0,
                           .Phase = "Ready",
                           .Detail = "Library cache loaded.",
                           .Current = "Ready",
                           .GamesFound = static_cast<std::int64_t>(app.library.visible()->size())});

    app.tasks.start([&app](std::stop_token stop) {
        // Off the way to the first page, and before the first pass: a session
        // the last exit left open continues.
        app.playTime.reconcile();
        runRuntimeWatcher(stop, app.runtime, app.library.list(), &app.playTime);
    });

    // The account is made whether or not the cloud is used.
    (void)ensureLocalAccount(app.account);
    GatedServer server;
    configureServer(server);
    api::registerAPI(server, services.api);
    auto root = staticRoot(app.session.executableDir, *exePath);
    if (!root) return 0;
    registerStaticFiles(server, std::move(*root));
    // The first bootstrap's bodies are made while the server starts. The
    // network work and the file checks come after them: loading the HTTP
    // library, name lookups and thousands of file checks would otherwise
    // compete with the page's first answer for the same moments.
    app.tasks.start([&app, &services](std::stop_token) {
        api::preparePolledReplies(services.api);
        services.cloud.startStartupTasks(app.tasks);
        if (app.session.app.AutoCheckUpdates && !app.session.app.UpdateManifestURL.empty())
            services.updates.runInBackground(
                [&services](std::stop_token stop) { checkForUpdates(services.updates, stop); });
        app.library.checkFiles();
    });

    int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) return 0;
    std::jthread serverThread([&server] { server.listen_after_bind(); });
    // httplib's stop() only reaches a server that is already listening.
    for (int i = 0; i < 2000 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // A library built by older discovery rules is rebuilt at once, when the
    // user has allowed scanning at all.
    if (const UserConfig cfg = app.settings.current(); cfg.Consent && cfg.ScannerRevision < kScannerRevision) {
        const ScanState refreshing{true, 1, "Refreshing scanner rules",
                                   "Refreshing persistent library identities and Corvane cloud sync\xE2\x80\xA6",
                                   "Corvane Library v" + app.session.app.Version, 0};
        if (beginScan(app.scan, app.library, refreshing)) app.requestScan();
    }

    const std::string pageAddress = "http://127.0.0.1:" + std::to_string(port) + "/?token=" + app.session.token;
    const auto start = std::chrono::steady_clock::now();
    auto window = platform::launchAppWindow(pageAddress, platform::joinNative(app.dataDir, "BrowserProfile"));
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
        startCorvaneTaskbarIcon(app.tasks, app.dataDir);
    }
    app.tasks.start([&app, &services, start](std::stop_token stop) { runLifetimeLoop(stop, app, services.api, start); });

    // The one way out. Every change was saved by its store when it was made;
    // a scan that is stopped saves what it has at the end of its title.
    const int status = services.exitSignal.wait();
    std::jthread watchdog([status](std::stop_token stop) {
        if (sleepFor(stop, kExitBound)) platform::quitProcess(status);
    });
    app.tasks.stopAll();
    // A game still running ends its session at the last pass that saw it.
    app.playTime.closeAll();
    // Every change was saved when it was made; one whose save failed gets a
    // last try.
    (void)app.library.save();
    server.stop();
    serverThread.join();
    platform::quitProcess(status);
}

}  // namespace corvane
