/*
 * Passes the command line to updaterMain without the program name, if there is one.
 */
#include <span>

#include "platform/args.h"
#include "updater/updater.h"

int main(int argc, char** argv) {
    const auto args = corvane::platform::commandLineArguments(argc, argv);
    return corvane::updater::updaterMain(std::span(args).subspan(args.empty() ? 0 : 1));
}
