/*
 * Replaces $NAME and ${NAME} in a trimmed text with what a lookup returns, by default the process
 * environment. It is a single pass from left to right, so inserted values are not expanded again.
 */
#include "discovery/expand_env.h"

#include "platform/env.h"
#include "support/text.h"

namespace corvane {
namespace {

bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

bool isName(std::string_view text) {
    if (text.empty() || !isNameStart(text.front())) return false;
    for (char c : text)
        if (!isNameChar(c)) return false;
    return true;
}

}  // namespace

std::string expandEnv(std::string_view text) {
    return expandEnv(text, [](std::string_view name) { return platform::getEnv(name); });
}

std::string expandEnv(std::string_view text, const std::function<std::string(std::string_view)>& lookup) {
    text = trimSpace(text);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto dollar = text.find('$', i);
        // Without a further '$' the count is huge and substr clamps it, so this appends the whole
        // remainder before the loop ends.
        out.append(text.substr(i, dollar - i));
        if (dollar == std::string_view::npos) break;
        const std::size_t next = dollar + 1;
        if (next < text.size() && text[next] == '{') {
            const auto close = text.find('}', next + 1);
            if (close != std::string_view::npos && isName(text.substr(next + 1, close - next - 1))) {
                out += lookup(text.substr(next + 1, close - next - 1));
                i = close + 1;
                continue;
            }
        } else if (next < text.size() && isNameStart(text[next])) {
            // The longest run of name characters is taken: "$HOME_x" looks up HOME_x, while
            // "${HOME}_x" looks up HOME.
            std::size_t end = next;
            while (end < text.size() && isNameChar(text[end])) ++end;
            out += lookup(text.substr(next, end - next));
            i = end;
            continue;
        }
        // A '$' that starts no valid name stays as text and scanning resumes right behind it: "$5"
        // is unchanged, and in "$$HOME" the second '$' still expands.
        out += '$';
        i = next;
    }
    return out;
}

}  // namespace corvane
