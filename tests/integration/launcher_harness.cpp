/*
 * Runs the launcher as a child process in a private folder, with a fake browser and a fake opener
 * that record how they were called. start() sets the environment, asks a probe child which folders
 * it sees, puts the queued data files and the fakes in place and spawns the launcher.
 * waitForPage() then polls the records and the launcher's error output until one holds the page's
 * address, and takes port and token from it. So putDataFile() has to come before start(), and
 * client() is of use only after waitForPage() has succeeded.
 */
#include "integration/launcher_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

#include "host/embedded_resources.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/native_path.h"

namespace corvane::test {
namespace {

bool onWindows() { return platform::kNativePathStyle == PathStyle::Windows; }
std::string exe(std::string name) { return onWindows() ? name + ".exe" : name; }

// Overwrites because a second start() copies to the same places again, where copy_file would
// otherwise throw. Other failures still throw and so end the test at once.
void copyProgram(const std::string& from, const std::string& to) {
    platform::makeDirs(dirName(to, platform::kNativePathStyle));
    std::filesystem::copy_file(platform::fsPath(from), platform::fsPath(to),
                               std::filesystem::copy_options::overwrite_existing);
}

}  // namespace

std::string servicesAppJson(const std::string& base) {
    // The shipped values with the update check, the downloads and the cloud
    // sync switched off.
    Json j = parseJSONDocument(R"({
  "name": "Corvane Library",
  "version": "1.5.2",
  "update_manifest_url": "",
  "api_base_url": "http://127.0.0.1:9",
  "website_url": "https://library.corvanedevelopment.com",
  "remote_sync_enabled": false,
  "auto_check_updates": false,
  "auto_download_updates": false,
  "auto_install_updates": false,
  "discord_url": "http://discord.corvanedevelopment.com/"
})").value_or(Json::object());
    const std::pair<const char*, const char*> services[] = {
        {"service_steam_store", "/steamstore"}, {"service_steam_shared_cdn", "/sharedcdn"},
        {"service_steam_legacy_cdn", "/legacycdn"}, {"service_epic_store", "/epicstore"},
        {"service_epic_offer_cdn", "/epiccdn"}, {"service_ea_site", "/easite"},
        {"service_ea_media", "/eamedia"}, {"service_news_site_es", "/newses"},
        {"service_news_site_br", "/newsbr"}, {"service_wikipedia", "/wikipedia"},
        {"service_wikidata", "/wikidata"}};
    for (const auto& [key, prefix] : services) j[key] = base + prefix;
    return j.dump(2);
}

std::string offlineAppJson() { return servicesAppJson("http://127.0.0.1:9"); }

// Each line of a record is one call, a JSON array of its arguments. A line that does not parse,
// such as one still being written, is skipped; pollers read the whole file again and find it next
// time. Array items must be strings, or the conversion throws.
std::vector<std::vector<std::string>> readCalls(const std::string& recordFile) {
    std::vector<std::vector<std::string>> calls;
    std::istringstream in(readText(recordFile));
    std::string line;
    while (std::getline(in, line)) {
        auto value = parseJSONDocument(line);
        if (value && value->is_array()) calls.push_back(value->get<std::vector<std::string>>());
    }
    return calls;
}

LauncherHarness::LauncherHarness() : savedPath_(platform::getEnv("PATH")) {}

LauncherHarness::~LauncherHarness() {
    // The process goes first: Windows does not delete a program that is still running or a file
    // held open.
    process_.kill();
    // On Windows the fake browser lies under ProgramFiles, outside the private folder, and would
    // be found by later tests. The error codes keep the removal from throwing out of a destructor.
    if (!browserPath_.empty() && onWindows()) {
        std::error_code ec;
        std::filesystem::remove(platform::fsPath(browserPath_), ec);
        std::filesystem::remove(platform::fsPath(browserPath_ + ".calls"), ec);
    }
    platform::setEnv("PATH", savedPath_);
}

// Right only after start(), which fills in localAppData_.
std::string LauncherHarness::dataDir() const { return platform::joinNative(localAppData_, "CorvaneLibrary"); }

// Only queued here, since the data folder is not known yet and start() empties it before writing
// these files.
void LauncherHarness::putDataFile(const std::string& name, const std::string& content) {
    pendingFiles_.emplace_back(name, content);
}

std::string LauncherHarness::installCopy(const std::string& folder) const {
    std::string target = platform::joinNative(folder, exe("CorvaneLibrary"));
    copyProgram(programPath("CorvaneLibrary"), target);
    return target;
}

// Wine rebuilds LOCALAPPDATA and ProgramFiles for every process it starts, so
// the values a started program sees are asked of one rather than assumed.
Json LauncherHarness::childEnvironment(const std::vector<std::string>& names) const {
    // The fake writes its answer beside itself under its own name, so the probe is a separate copy
    // whose ".env" file cannot mix with the browser's records.
    const std::string probe = platform::joinNative(dir_.path(), exe("env-probe"));
    copyProgram(programPath("corvane-fake-browser"), probe);
    std::vector<std::string> args{"--print-env"};
    args.insert(args.end(), names.begin(), names.end());
    auto child = platform::spawnChild({.program = probe, .args = args});
    // A time-out gives nullopt, which also differs from 0, so a probe that hangs, fails or never
    // starts ends in the same empty object.
    if (!child || child->waitFor(std::chrono::seconds(30)) != 0) return Json::object();
    return parseJSONDocument(readText(probe + ".env")).value_or(Json::object());
}

// The launcher reads its configuration only from resources/config/app.json
// beside itself, and such a folder replaces the built-in page entirely: so the
// page is written out from the built-in copy and app.json names no outside
// service, and nothing a test starts can reach the internet.
std::string LauncherHarness::offlineInstall(const std::string& appJson) const {
    const std::string install = platform::joinNative(dir_.path(), "install");
    const std::string resources = platform::joinNative(install, "resources");
    // The page is written out once per harness, while app.json below is written on each start, so
    // a restart can use other settings.
    if (!platform::isDir(resources)) {
        for (const auto& file : embeddedFiles()) {
            std::string relative(file.path);
            // Embedded paths use forward slashes: "js/app.js" becomes "js\app.js" here.
            if (onWindows()) std::replace(relative.begin(), relative.end(), '/', '\\');
            writeText(platform::joinNative(resources, relative), file.data);
        }
    }
    writeText(platform::joinNative(resources, "config", "app.json"), appJson.empty() ? offlineAppJson() : appJson);
    return installCopy(install);
}

void LauncherHarness::start(const Options& options) {
    const std::string fakeBin = platform::joinNative(dir_.path(), "bin");
    platform::makeDirs(fakeBin);
    const char sep = onWindows() ? ';' : ':';
    platform::setEnv("LOCALAPPDATA", platform::joinNative(dir_.path(), "LocalAppData"));
    platform::setEnv("ProgramFiles", platform::joinNative(dir_.path(), "Program Files"));
    platform::setEnv("ProgramFiles(x86)", "");
    // The fakes' folder comes first, so their names win over real programs. With
    // searchPathOnlyFakes nothing else can be found at all.
    platform::setEnv("PATH", options.searchPathOnlyFakes ? fakeBin : fakeBin + sep + savedPath_);
    if (options.display) platform::setEnv("DISPLAY", ":97");
    else platform::unsetEnv("DISPLAY");
    // Cleared whatever the options say, or the desktop session running the tests would still offer
    // a display when `display` is false.
    platform::unsetEnv("WAYLAND_DISPLAY");

    // Has to follow the settings above, because the probe inherits them just as the launcher will.
    const Json seen = childEnvironment({"LOCALAPPDATA", "ProgramFiles"});
    localAppData_ = seen.value("LOCALAPPDATA", std::string());
    // Under Wine that is the prefix's own folder, shared by the tests that
    // run one after the other: each starts from an empty data folder.
    std::error_code ec;
    std::filesystem::remove_all(platform::fsPath(dataDir()), ec);
    for (const auto& [name, content] : pendingFiles_) writeText(platform::joinNative(dataDir(), name), content);
    if (options.appBrowser) {
        // Found by the launcher's search on either system: first on the search
        // path by name, or under ProgramFiles where the Windows build looks.
        browserPath_ = onWindows()
                           ? platform::joinNative(seen.value("ProgramFiles", std::string()), "Microsoft", "Edge",
                                                  "Application", "msedge.exe")
                           : platform::joinNative(fakeBin, "microsoft-edge");
        copyProgram(programPath("corvane-fake-browser"), browserPath_);
        // A record left by an earlier run would make waitForPage() return the address of a
        // launcher that is gone. The ".exit" file is removed too, so an exit code asked for
        // earlier does not carry over.
        std::filesystem::remove(platform::fsPath(browserPath_ + ".calls"), ec);
        std::filesystem::remove(platform::fsPath(browserPath_ + ".exit"), ec);
        if (options.browserExitCode != 0) writeText(browserPath_ + ".exit", std::to_string(options.browserExitCode));
    }
    openerPath_ = platform::joinNative(fakeBin, exe("xdg-open"));
    copyProgram(programPath("corvane-fake-browser"), openerPath_);

    // An executable named by the test is started as it is; appJson has no effect then.
    std::string program = options.executable.empty() ? offlineInstall(options.appJson) : options.executable;
    auto child = platform::spawnChild({.program = program,
                                       .workDir = dir_.path(),
                                       // Nothing the launcher starts (games, file managers)
                                       // may hold the test's own output open.
                                       .quiet = true,
                                       .stderrPath = platform::joinNative(dir_.path(), "launcher-stderr.txt")});
    // Restored before the result is looked at, so the test gets its own search path back even when
    // the throw below is taken.
    platform::setEnv("PATH", savedPath_);
    if (!child) throw std::runtime_error("could not start the launcher: " + child.error().message);
    process_ = std::move(*child);
}

bool LauncherHarness::readAddress(const std::string& address) {
    static const std::regex pattern(R"(^http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{48})$)");
    std::smatch m;
    if (!std::regex_match(address, m, pattern)) return false;
    pageAddress = address;
    port = std::stoi(m[1]);
    token = m[2];
    return true;
}

bool LauncherHarness::waitForPage(std::chrono::milliseconds timeout) {
    return waitUntil(
        [&] {
            // "--app=" is 6 characters long; what follows is the address.
            for (const auto& call : browserCalls())
                if (!call.empty() && call[0].starts_with("--app=") && readAddress(call[0].substr(6))) return true;
            // The opener must have been called with the address and nothing else.
            for (const auto& call : openerCalls())
                if (call.size() == 1 && readAddress(call[0])) return true;
            // The error output counts only when the address is all it holds: a warning before or
            // after it makes the match fail.
            std::string err = stderrText();
            while (!err.empty() && (err.back() == '\n' || err.back() == '\r')) err.pop_back();
            return readAddress(err);
        },
        timeout);
}

std::optional<int> LauncherHarness::waitForExit(std::chrono::milliseconds timeout) { return process_.waitFor(timeout); }

std::vector<std::vector<std::string>> LauncherHarness::browserCalls() const {
    // No path means that start() placed no app browser, so there is no record to read.
    return browserPath_.empty() ? std::vector<std::vector<std::string>>{} : readCalls(browserPath_ + ".calls");
}

std::vector<std::vector<std::string>> LauncherHarness::openerCalls() const { return readCalls(openerPath_ + ".calls"); }

std::string LauncherHarness::stderrText() const {
    return readText(platform::joinNative(dir_.path(), "launcher-stderr.txt"));
}

// Each call makes a new client, so threads can each have their own and a test can change its
// time-outs without touching the others.
httplib::Client LauncherHarness::client() const {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(std::chrono::seconds(5));
    c.set_read_timeout(std::chrono::seconds(15));
    return c;
}

Json LauncherHarness::scanToEnd(std::chrono::seconds timeout) {
    auto c = client();
    const auto h = auth();
    auto started = c.Post("/api/scan", h, "", "application/json");
    EXPECT_TRUE(started && started->status == 202);
    Json status;
    EXPECT_TRUE(waitUntil(
        [&] {
            // A failed request only means another try, until the time-out decides.
            auto res = c.Get("/api/status", h);
            if (!res) return false;
            status = parseJSONDocument(res->body).value_or(Json());
            // Both are needed: "not scanning" alone could also hold before the scan begins, and
            // 100 alone while it is still finishing. After a time-out the caller gets the last
            // status read, along with the recorded failure.
            return status["scan"]["percent"] == 100 && status["scan"]["scanning"] == false;
        },
        timeout));
    return status;
}

}  // namespace corvane::test
