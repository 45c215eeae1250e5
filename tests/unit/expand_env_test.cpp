/*
 * Checks how expandEnv replaces $NAME and ${NAME}, trims the outer white space and leaves
 * malformed references as they are, first with a lookup of the test's own and then with the
 * process environment.
 */
#include <gtest/gtest.h>

#include <map>

#include "discovery/expand_env.h"
#include "platform/env.h"

namespace corvane {
namespace {

TEST(ExpandEnv, ReplacesDollarReferencesByShellRules) {
    const std::map<std::string, std::string, std::less<>> vars{{"HOME", "/home/u"}, {"Games", "D:\\Games"}, {"_x1", "X"}};
    // An unknown name gives an empty string, which is why "$UNSET/a" becomes "/a".
    auto lookup = [&](std::string_view name) {
        auto it = vars.find(name);
        return it == vars.end() ? std::string() : it->second;
    };
    struct Case {
        const char* in;
        const char* out;
    };
    // A name starts with a letter or underscore, so "$5" and "${1x}" stay. In "$HOME-$_x1.$HOME"
    // the "-" and "." end the names.
    const Case cases[] = {
        {"  $HOME/games \t\n", "/home/u/games"},
        {"${HOME}x", "/home/ux"},
        {"$Games\\Title\\game.exe", "D:\\Games\\Title\\game.exe"},
        {"$HOME-$_x1.$HOME", "/home/u-X./home/u"},
        {"$HOMEdir", ""},  // the name runs on: HOMEdir is not set
        {"$UNSET/a", "/a"},
        {"%HOME%\\a", "%HOME%\\a"},
        {"%Games%$Games", "%Games%D:\\Games"},
        {"$", "$"},
        {"a$", "a$"},
        {"cost $5", "cost $5"},
        {"$$HOME", "$/home/u"},
        {"${", "${"},
        {"${HOME", "${HOME"},
        {"${}", "${}"},
        {"${A B}/x", "${A B}/x"},
        {"${1x}", "${1x}"},
        {"$ {HOME}", "$ {HOME}"},
        {"  ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(expandEnv(c.in, lookup), c.out) << c.in;
}

TEST(ExpandEnv, ReadsTheProcessEnvironment) {
    // The value holds spaces and brackets, which must survive although the outer spaces are
    // trimmed.
    platform::setEnv("CORVANE_EXPAND_TEST", "C:\\Program Files (x86)");
    EXPECT_EQ(expandEnv(" ${CORVANE_EXPAND_TEST}\\Steam "), "C:\\Program Files (x86)\\Steam");
    platform::unsetEnv("CORVANE_EXPAND_TEST");
    EXPECT_EQ(expandEnv("$CORVANE_EXPAND_TEST\\Steam"), "\\Steam");
}

}  // namespace
}  // namespace corvane
