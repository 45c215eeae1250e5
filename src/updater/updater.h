#pragma once
// The updater program's steps: read the options, wait for the launcher to
// end, put the package in place and start the launcher again.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "support/error.h"

namespace corvane::updater {

struct Options {
    std::string Package;
    std::string Target;
    std::int64_t Pid = 0;
    std::string Restart;
};

// The four options, each with one or two leading dashes, its value as the
// next argument or after "="; reading stops at "--" or the first argument
// that is not an option. An unknown option, a missing value or a pid that is
// not a whole number is an error whose message the usage text follows.
Result<Options> parseOptions(std::span<const std::string> args);

// The options and what each one means, as printed on a usage error.
std::string usageText();

struct Steps {
    std::function<void(std::int64_t pid, std::chrono::milliseconds timeout)> waitForExit;
    std::function<void(std::chrono::milliseconds)> pause;
    std::function<Result<>(const std::string& package, const std::string& target)> install;
    std::function<void(const std::string& program)> restart;
};

// The real system calls and the real unpacking.
Steps systemSteps();

// One run with parsed options. The launcher is started again whether or not
// the package went in: a failed update leaves the old installation whole, so
// the user always ends with a working program. Returns the unpacking's result.
Result<> runUpdate(const Options& options, const Steps& steps);

// The whole program: 2 on a usage error (message and usage on stderr), else 0.
int updaterMain(std::span<const std::string> args);

}  // namespace corvane::updater
