/*
 * Hashes a text key into an entry's library id. The key joins the source with the store id, or
 * with the normalised title when there is none, so equal inputs give equal ids.
 */
#include "rules/game_id.h"

#include "platform/crypto.h"
#include "rules/normalize.h"
#include "support/text.h"

namespace corvane {

std::string ensureCorvaneGameID(const Game& game) {
    constexpr std::string_view prefix = "CL-Game-ID";
    if (game.CorvaneGameID.size() > 9 && game.CorvaneGameID.starts_with(prefix)) return game.CorvaneGameID;
    std::string key = toLowerASCII(trimSpace(game.Source)) + "|";
    const std::string_view storeID = trimSpace(game.StoreAppID);
    key += storeID.empty() ? "title:" + normalizeName(game.Name) : "store:" + std::string(storeID);
    // Entries with no source, store id or usable title would share this one key, so their own ID
    // replaces it.
    if (trimSpace(key) == "|title:") key = toLowerASCII(trimSpace(game.ID));
    return corvaneGameIDOf(key);
}

std::string corvaneGameIDOf(std::string_view key) {
    constexpr std::string_view prefix = "CL-Game-ID";
    const auto digest = platform::sha256(key);
    std::uint64_t n = 0;
    for (int i = 0; i < 8; ++i) n = (n << 8) | digest[i];
    n &= ~(std::uint64_t{1} << 63);
    // Leaves at most 15 digits, so the padding below can't go negative: 42 gets thirteen zeros.
    n %= 1'000'000'000'000'000ULL;
    std::string digits = std::to_string(n);
    return std::string(prefix) + std::string(15 - digits.size(), '0') + digits;
}

}  // namespace corvane
