/*
 * Parses the updater's options, waits for the launcher to exit, installs the package and starts
 * the launcher again. The order and the choices live in runUpdate, while the waiting, installing
 * and starting come in as Steps, so other functions can take the place of the system's. Without
 * both a package and a target, nothing is done at all.
 */
#include "updater/updater.h"

#include <cstdio>
#include <thread>

#include "platform/process.h"
#include "platform/system.h"
#include "updater/install_package.h"

namespace corvane::updater {
namespace {

constexpr std::chrono::milliseconds kWaitForLauncher{30000};
constexpr std::chrono::milliseconds kSettle{500};

struct OptionInfo {
    std::string_view name;
    std::string_view kind;
    std::string_view usage;
};
// In the order the usage text lists them.
constexpr OptionInfo kOptions[] = {
    {"package", "string", "update zip"},
    {"pid", "int", "parent pid"},
    {"restart", "string", "exe to restart"},
    {"target", "string", "install folder"},
};

std::optional<std::int64_t> wholeNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // At most 18 digits: the largest, 999999999999999999, fits std::int64_t, so the loop cannot
    // overflow and needs no check. An empty text or a lone sign is refused as well.
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

}  // namespace

std::string usageText() {
    std::string text = "Usage of CorvaneLibraryUpdater:\n";
    for (const auto& option : kOptions) {
        text += "  -" + std::string(option.name) + " " + std::string(option.kind) + "\n";
        text += "    \t" + std::string(option.usage) + "\n";
    }
    return text;
}

// Accepts "-name value", "--name value" and "-name=value". Parsing ends quietly at the first
// argument that is no option, and whatever follows is ignored; a repeated option keeps its last
// value.
Result<Options> parseOptions(std::span<const std::string> args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg.size() < 2 || arg[0] != '-') break;  // the first argument that is not an option
        if (arg == "--") break;
        arg.remove_prefix(arg[1] == '-' ? 2 : 1);
        if (arg.empty() || arg[0] == '-' || arg[0] == '=') return fail(ErrorKind::BadInput, "bad option syntax: " + args[i]);
        std::string_view name = arg, value;
        bool hasValue = false;
        // Split at the first "=", so a path with another one stays whole: "-target=/a=b" gives
        // "/a=b".
        if (auto eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        // Stays null for pid alone, the one option that needs a number; unknown names have
        // returned before the value is stored.
        std::string* text = nullptr;
        if (name == "package") text = &options.Package;
        else if (name == "target") text = &options.Target;
        else if (name == "restart") text = &options.Restart;
        else if (name != "pid") return fail(ErrorKind::BadInput, "option provided but not defined: -" + std::string(name));
        if (!hasValue) {
            if (i + 1 >= args.size()) return fail(ErrorKind::BadInput, "option needs an argument: -" + std::string(name));
            value = args[++i];
        }
        if (text) {
            *text = std::string(value);
        } else {
            auto pid = wholeNumber(value);
            if (!pid) return fail(ErrorKind::BadInput, "invalid value \"" + std::string(value) + "\" for option -pid");
            options.Pid = *pid;
        }
    }
    return options;
}

Steps systemSteps() {
    Steps steps;
    steps.waitForExit = platform::waitForProcessExit;
    steps.pause = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    steps.install = installPackage;
    steps.restart = [](const std::string& program) {
        platform::ProcessSpec launcherStart;
        launcherStart.program = program;
        launcherStart.hideFirstWindow = true;
        launcherStart.quiet = true;
        (void)platform::startProcess(launcherStart);
    };
    return steps;
}

Result<> runUpdate(const Options& options, const Steps& steps) {
    if (options.Package.empty() || options.Target.empty()) return {};
    // A pid of 0 or below names no process to wait for.
    if (options.Pid > 0) steps.waitForExit(options.Pid, kWaitForLauncher);
    steps.pause(kSettle);
    auto installed = steps.install(options.Package, options.Target);
    // Started after a failed installation too, by which time installPackage has tried to put the
    // old files back.
    if (!options.Restart.empty()) steps.restart(options.Restart);
    return installed;
}

int updaterMain(std::span<const std::string> args) {
    auto options = parseOptions(args);
    if (!options) {
        std::fprintf(stderr, "%s\n%s", options.error().message.c_str(), usageText().c_str());
        std::fflush(stderr);
        // 2 marks a command line that could not be read.
        return 2;
    }
    (void)runUpdate(*options, systemSteps());
    return 0;
}

}  // namespace corvane::updater
