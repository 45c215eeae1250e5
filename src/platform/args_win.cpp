/*
 * Splits the process's UTF-16 command line and narrows each argument.
 */
#include <windows.h>
#include <shellapi.h>

#include "platform/args.h"
#include "platform/win_text.h"

namespace corvane::platform {

std::vector<std::string> commandLineArguments(int, char**) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> out;
    for (int i = 0; wide && i < count; ++i) out.push_back(detail::narrow(wide[i]));
    // The array came from CommandLineToArgvW and must be released with LocalFree; a null one
    // leaves the result empty.
    if (wide) LocalFree(wide);
    return out;
}

}  // namespace corvane::platform
