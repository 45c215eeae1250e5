#pragma once
// Starts the real launcher as a process with a private data folder and a
// recording stand-in for the browser, and talks HTTP to it.
#include <httplib.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/json_text.h"
#include "support/test_support.h"

namespace corvane::test {

struct LaunchOptions {
    std::string executable;            // empty: the launcher of this build
    bool appBrowser = true;            // a fake app-mode browser is installed
    bool display = true;               // a graphical display is announced (Linux)
    bool searchPathOnlyFakes = false;  // the search path holds nothing but the fakes
    int browserExitCode = 0;           // the fake app browser ends at once with this code
    // When no executable is given, a copy of the launcher runs with this
    // resources/config/app.json beside it; empty: offlineAppJson().
    std::string appJson;
};

// app.json text that points every outside service at the given base address
// (+ a path prefix per service, as tests/fakes/artwork_world.h lays them out),
// with the update check, the downloads and the cloud sync switched off.
std::string servicesAppJson(const std::string& base);
// Every outside service at a local port where nothing listens: scans make no
// request that could leave the machine.
std::string offlineAppJson();

class LauncherHarness {
public:
    using Options = LaunchOptions;

    LauncherHarness();
    ~LauncherHarness();

    TempDir& dir() { return dir_; }
    // The named variables as a program this harness starts sees them (Wine
    // sets some of them per process).
    Json childEnvironment(const std::vector<std::string>& names) const;
    // <LOCALAPPDATA>/CorvaneLibrary as the launcher sees it; known once started.
    std::string dataDir() const;
    // A file for the data folder, written when the launcher starts (after the
    // folder has been emptied).
    void putDataFile(const std::string& name, const std::string& content);

    // Starts the launcher and, when a browser takes the page, reads its address.
    void start(const Options& options = {});
    bool waitForPage(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);

    // Each call of the fake app browser or desktop opener: its arguments.
    std::vector<std::vector<std::string>> browserCalls() const;
    std::vector<std::vector<std::string>> openerCalls() const;
    std::string stderrText() const;
    std::int64_t pid() const { return process_.pid(); }

    std::string pageAddress;
    int port = 0;
    std::string token;

    httplib::Client client() const;
    httplib::Headers auth() const { return {{"X-Corvane-Token", token}}; }

    // Asks for a scan (202 expected) and polls /api/status until it reports
    // the scan ended: that last status, or what was last seen when it did not
    // end within the time (a failure is recorded).
    Json scanToEnd(std::chrono::seconds timeout = std::chrono::seconds(120));

    // The launcher copied into a folder of its own, beside the given resources.
    std::string installCopy(const std::string& folder) const;

private:
    std::string offlineInstall(const std::string& appJson) const;
    bool readAddress(const std::string& address);
    std::string localAppData_;
    std::vector<std::pair<std::string, std::string>> pendingFiles_;
    TempDir dir_;
    std::string browserPath_;
    std::string openerPath_;
    std::string savedPath_;
    platform::ChildProcess process_;
};

std::vector<std::vector<std::string>> readCalls(const std::string& recordFile);

}  // namespace corvane::test
