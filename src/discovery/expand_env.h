#pragma once
// Environment references in paths read from launcher and registry records.
#include <functional>
#include <string>
#include <string_view>

namespace corvane {

// The text trimmed of white space, with every $NAME and ${NAME} replaced by the
// variable's value (empty when it is not set). A name is a letter or "_"
// followed by letters, digits and "_", as in the shell. Everything else stays
// as written: %NAME% references, a "$" that no name follows ("$", "$5", "a$"),
// and "${" forms that are not a closed, valid name ("${", "${A", "${}", "${A B}").
std::string expandEnv(std::string_view text);

// The same with the values from `lookup` instead of the environment.
std::string expandEnv(std::string_view text, const std::function<std::string(std::string_view)>& lookup);

}  // namespace corvane
