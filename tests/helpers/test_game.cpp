// A stand-in game for the runtime tests; fixtures copy it into install folders
// under the names that the tests need. Every start appends one JSON line
// {"pid", "args", "cwd"} to "test-game.log" in its working folder.
//   run [seconds]                 stay up (120 s unless told), then exit
//   exit                          exit at once
//   handoff <program> [args...]   start the program from the working folder and exit (a launcher stub)
//   tree [seconds]                start "<itself> run <seconds>" as a child, then stay up as well
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "platform/args.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "support/json_text.h"

namespace {

long long ownPid() {
#ifdef _WIN32
    return static_cast<long long>(GetCurrentProcessId());
#else
    return static_cast<long long>(getpid());
#endif
}

int stayUp(const std::vector<std::string>& args, std::size_t at) {
    int seconds = 120;
    if (args.size() > at) seconds = std::stoi(args[at]);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    auto args = corvane::platform::commandLineArguments(argc, argv);
    std::error_code ec;
    const std::string cwd = corvane::platform::pathText(std::filesystem::current_path(ec));
    {
        corvane::Json line = {{"pid", ownPid()},
                              {"args", std::vector<std::string>(args.begin() + 1, args.end())},
                              {"cwd", cwd}};
        std::ofstream out(std::filesystem::current_path(ec) / "test-game.log", std::ios::app | std::ios::binary);
        out << line.dump() << "\n";
    }
    const std::string mode = args.size() > 1 ? args[1] : "run";
    if (mode == "exit") return 0;
    if (mode == "handoff" && args.size() > 2) {
        corvane::platform::ProcessSpec cmd{.program = args[2], .args = {args.begin() + 3, args.end()}, .workDir = cwd};
        return corvane::platform::startProcess(cmd) ? 0 : 4;
    }
    if (mode == "tree") {
        auto self = corvane::platform::executablePath();
        if (!self) return 5;
        std::string seconds = args.size() > 2 ? args[2] : "120";
        if (!corvane::platform::startProcess({.program = *self, .args = {"run", seconds}, .workDir = cwd})) return 6;
        return stayUp(args, 2);
    }
    return stayUp(args, 2);
}
