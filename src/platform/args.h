#pragma once
// The program's command-line arguments as UTF-8, the program name first.
#include <string>
#include <vector>

namespace corvane::platform {

// argc and argv are those of main; Windows reads its UTF-16 command line instead,
// because argv there is in the ANSI code page.
std::vector<std::string> commandLineArguments(int argc, char** argv);

}  // namespace corvane::platform
