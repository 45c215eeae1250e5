// Stands in for a browser or a desktop opener in tests: appends its arguments
// as one JSON array per line to "<its own path>.calls" and exits.
#include <fstream>

#include "platform/args.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "support/json_text.h"

int main(int argc, char** argv) {
    auto args = corvane::platform::commandLineArguments(argc, argv);
    auto self = corvane::platform::executablePath();
    if (!self) return 2;
    corvane::Json line = corvane::Json::array();
    for (std::size_t i = 1; i < args.size(); ++i) line.push_back(args[i]);
    std::ofstream out(corvane::platform::fsPath(*self + ".calls"), std::ios::app | std::ios::binary);
    out << line.dump() << "\n";
    return out ? 0 : 3;
}
