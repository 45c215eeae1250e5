// Stands in for a browser or a desktop opener in tests: appends its arguments
// as one JSON array per line to "<its own path>.calls" and exits, with the
// code written in "<its own path>.exit" when that file exists (a browser that
// refuses to start), else 0.
// With "--print-env NAME..." it instead writes the values of those variables,
// as a program started by the test sees them, to "<its own path>.env".
#include <cstdlib>
#include <fstream>

#include "platform/args.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "support/json_text.h"

int main(int argc, char** argv) {
    auto args = corvane::platform::commandLineArguments(argc, argv);
    auto self = corvane::platform::executablePath();
    if (!self) return 2;
    if (args.size() > 1 && args[1] == "--print-env") {
        corvane::Json values = corvane::Json::object();
        for (std::size_t i = 2; i < args.size(); ++i) values[args[i]] = corvane::platform::getEnv(args[i]);
        std::ofstream out(corvane::platform::fsPath(*self + ".env"), std::ios::trunc | std::ios::binary);
        out << values.dump();
        return out ? 0 : 3;
    }
    corvane::Json line = corvane::Json::array();
    for (std::size_t i = 1; i < args.size(); ++i) line.push_back(args[i]);
    std::ofstream out(corvane::platform::fsPath(*self + ".calls"), std::ios::app | std::ios::binary);
    out << line.dump() << "\n";
    if (!out) return 3;
    if (auto code = corvane::platform::readFile(*self + ".exit")) return std::atoi(code->c_str());
    return 0;
}
