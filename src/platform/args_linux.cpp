/*
 * Copies argv as it stands, without converting its bytes.
 */
#include "platform/args.h"

namespace corvane::platform {

std::vector<std::string> commandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace corvane::platform
