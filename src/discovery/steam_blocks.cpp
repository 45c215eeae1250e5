#include "discovery/steam_blocks.h"

#include <re2/re2.h>

#include <unordered_map>

namespace corvane {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

RE2::Options byteOptions() {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    return options;
}

// Closing braces of blocks, found by one scan per opening brace that is not
// yet known. A scan that meets a nested "{" outside quotes is, from there on,
// exactly the scan that starts at that brace (both start outside quotes and
// unescaped), so nested blocks are resolved by the same pass and an outer
// block reuses what an inner one found: the work stays linear.
class BlockEnds {
public:
    explicit BlockEnds(std::string_view text) : text_(text) {}

    // Position of the "}" that closes the block opened at `open`; kNone when
    // the text runs out first.
    std::size_t closeOf(std::size_t open) {
        if (auto it = known_.find(open); it != known_.end()) return it->second;
        std::vector<std::size_t> stack{open};
        bool inQuotes = false, escaped = false;
        std::size_t i = open + 1;
        while (i < text_.size() && !stack.empty()) {
            const char c = text_[i];
            if (inQuotes) {
                if (escaped) escaped = false;
                else if (c == '\\') escaped = true;
                else if (c == '"') inQuotes = false;
                ++i;
                continue;
            }
            if (c == '"') {
                inQuotes = true;
            } else if (c == '{') {
                if (auto it = known_.find(i); it != known_.end()) {
                    if (it->second == kNone) break;
                    i = it->second + 1;
                    continue;
                }
                stack.push_back(i);
            } else if (c == '}') {
                known_[stack.back()] = i;
                stack.pop_back();
            }
            ++i;
        }
        for (std::size_t unclosed : stack) known_[unclosed] = kNone;
        return known_[open];
    }

private:
    std::string_view text_;
    std::unordered_map<std::size_t, std::size_t> known_;
};

// White space as the patterns' \s reads it.
bool isPatternSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string escapeForPattern(std::string_view name) { return RE2::QuoteMeta(re2::StringPiece(name.data(), name.size())); }

}  // namespace

std::string_view steamNamedBlock(std::string_view text, std::string_view name) {
    const RE2 pattern("(?i)\"" + escapeForPattern(name) + "\"\\s*(\\{)", byteOptions());
    re2::StringPiece brace;
    if (!pattern.ok() || !RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), pattern, &brace)) return {};
    const std::size_t open = static_cast<std::size_t>(brace.data() - text.data());
    const std::size_t close = BlockEnds(text).closeOf(open);
    if (close == kNone) return {};
    return text.substr(open + 1, close - open - 1);
}

std::map<std::string, std::string_view> steamNumericBlocks(std::string_view text) {
    // "digits" white space "{" at every quote, by hand: a regular-expression
    // search per match costs microseconds, and a large account file holds
    // hundreds of thousands of blocks. Matches start at a quote and cannot
    // overlap, so looking at every quote finds what a search from the end of
    // each match (up to its brace, so that nested blocks are found) would.
    std::map<std::string, std::string_view> blocks;
    BlockEnds ends(text);
    for (std::size_t q = text.find('"'); q != kNone; q = text.find('"', q + 1)) {
        std::size_t i = q + 1;
        while (i < text.size() && i - q - 1 < 13 && text[i] >= '0' && text[i] <= '9') ++i;
        const std::size_t digits = i - q - 1;
        if (digits == 0 || digits > 12 || i >= text.size() || text[i] != '"') continue;
        std::size_t open = i + 1;
        while (open < text.size() && isPatternSpace(text[open])) ++open;
        if (open >= text.size() || text[open] != '{') continue;
        const std::size_t close = ends.closeOf(open);
        if (close != kNone) blocks[std::string(text.substr(q + 1, digits))] = text.substr(open + 1, close - open - 1);
        q = i;  // the closing quote of the key starts no match
    }
    return blocks;
}

std::vector<std::pair<std::string, std::string>> steamDirectPairs(std::string_view block) {
    // Quoted texts at depth 0, with a marker where a block stands between
    // them, so that a key followed by a block is not paired with what comes
    // after the block.
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string pendingKey;
    bool haveKey = false;
    int depth = 0;
    for (std::size_t i = 0; i < block.size(); ++i) {
        const char c = block[i];
        if (c == '"') {
            std::string token;
            bool escaped = false;
            std::size_t j = i + 1;
            for (; j < block.size(); ++j) {
                const char d = block[j];
                if (escaped) escaped = false;
                else if (d == '\\') escaped = true;
                else if (d == '"') break;
                token.push_back(d);
            }
            i = j;
            if (depth != 0) continue;
            if (haveKey) {
                pairs.emplace_back(std::move(pendingKey), std::move(token));
                pendingKey.clear();
                haveKey = false;
            } else {
                pendingKey = std::move(token);
                haveKey = true;
            }
        } else if (c == '{') {
            if (depth == 0) haveKey = false;
            ++depth;
        } else if (c == '}') {
            if (depth > 0) --depth;
        }
    }
    return pairs;
}

}  // namespace corvane
