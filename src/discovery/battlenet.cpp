/*
 * Turns the Battle.net agent's product.db into game candidates. discoverBattleNet locates and
 * loads the file, readBattleNetProductDb walks its bytes with WireReader, and the nested handlers
 * readInstall and readBaseState fill one record from the inner messages. A false from any handler
 * travels up through each() and discards the whole list, so a damaged file never yields part of
 * its installs. The records are then filtered by a fixed title table, by their installed flag and
 * by whether their folder exists.
 */
#include "discovery/battlenet.h"

#include <unordered_set>

#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/case_fold.h"
#include "support/path_text.h"
#include "support/text.h"

namespace corvane {
namespace {

// Checked twice: the loader asks for one byte more than this, so that a larger file shows itself
// by its size instead of being parsed as a cut-off message, and the parser refuses anything above
// it.
constexpr std::size_t kMaxProductDbBytes = 64u << 20;
// Depth is passed by hand at each call of message(). The handlers here reach 3: record 1, settings
// or cached state 2, base state 3.
constexpr int kMaxDepth = 8;

// The fields of one message, each handed on as it is read: varints as
// numbers, length-delimited fields as their bytes; fixed-width fields are
// stepped over. False when the bytes are not a message.
class WireReader {
public:
    // Holds only a view, so the bytes must outlive the reader. The texts handed to the callback
    // point into the same bytes and must be copied if they are kept.
    explicit WireReader(std::string_view bytes) : bytes_(bytes) {}

    // The callback gets (field, number, bytes): a varint comes with empty bytes, a
    // length-delimited field with the number 0. A known field of an unexpected wire type is
    // therefore read as 0 or as empty text, not refused. Empty input is a valid message without
    // fields. The position is not reset, so a reader serves for one pass.
    template <class Each>
    bool each(Each&& f) {
        while (at_ < bytes_.size()) {
            std::uint64_t tag = 0;
            if (!varint(tag)) return false;
            // The low three bits are the wire type and the rest is the field number: tag 26
            // (binary 11 010) is field 3, length-delimited. Field number 0 is not valid in the
            // format.
            const std::uint64_t field = tag >> 3;
            if (field == 0) return false;
            switch (tag & 7) {
                case 0: {
                    std::uint64_t v = 0;
                    if (!varint(v)) return false;
                    if (!f(field, v, std::string_view())) return false;
                    break;
                }
                case 1:
                    // Compared with the bytes left, not as at_ + 8 against the size: at_ never
                    // passes the size, so the subtraction cannot wrap.
                    if (bytes_.size() - at_ < 8) return false;
                    at_ += 8;
                    break;
                case 2: {
                    std::uint64_t n = 0;
                    // The length comes from the file and may be near 2^64. Testing it against the
                    // bytes left avoids an overflowing sum and makes the narrowing to size_t below
                    // lossless.
                    if (!varint(n) || n > bytes_.size() - at_) return false;
                    const std::string_view inner = bytes_.substr(at_, static_cast<std::size_t>(n));
                    at_ += static_cast<std::size_t>(n);
                    if (!f(field, 0, inner)) return false;
                    break;
                }
                case 5:
                    if (bytes_.size() - at_ < 4) return false;
                    at_ += 4;
                    break;
                default: return false;  // groups (3, 4) are not written any more; 6, 7 do not exist
            }
        }
        return true;
    }

private:
    // Seven bits per byte, lowest group first, with the high bit set while more bytes follow. AC
    // 02 gives 0x2C + (2 << 7) = 44 + 256 = 300.
    bool varint(std::uint64_t& out) {
        out = 0;
        for (int shift = 0; shift < 70; shift += 7) {
            if (at_ >= bytes_.size()) return false;
            const auto b = static_cast<unsigned char>(bytes_[at_++]);
            // The tenth byte lands at bit 63, where only one bit is left, so a value other than 0
            // or 1 would not fit into 64 bits.
            if (shift == 63 && b > 1) return false;
            out |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            if ((b & 0x80) == 0) return true;
        }
        return false;
    }
    std::string_view bytes_;
    std::size_t at_ = 0;
};

// The one sub-message of a field, read by `read`; fields it does not know are
// checked and passed over.
template <class Read>
bool message(std::string_view bytes, int depth, Read&& read) {
    if (depth > kMaxDepth) return false;
    return WireReader(bytes).each(read);
}

// Fields that are absent leave the flags false, and a repeated field overwrites the earlier value.
bool readBaseState(std::string_view bytes, BattleNetInstall& out) {
    return message(bytes, 3, [&](std::uint64_t field, std::uint64_t v, std::string_view) {
        if (field == 1) out.Installed = v != 0;
        if (field == 2) out.Playable = v != 0;
        return true;
    });
}

// Texts are copied out of the file's buffer as written; trimming and lower-casing the code is left
// to discoverBattleNet.
bool readInstall(std::string_view bytes, BattleNetInstall& out) {
    return message(bytes, 1, [&](std::uint64_t field, std::uint64_t, std::string_view inner) {
        switch (field) {
            case 1: out.Uid = std::string(inner); return true;
            case 2: out.ProductCode = std::string(inner); return true;
            case 3:
                return message(inner, 2, [&](std::uint64_t f, std::uint64_t, std::string_view text) {
                    if (f == 1) out.InstallPath = std::string(text);
                    return true;
                });
            case 4:
                return message(inner, 2, [&](std::uint64_t f, std::uint64_t, std::string_view base) {
                    // Other fields of the cached state pass, while a malformed base state fails
                    // the whole record.
                    return f != 1 || readBaseState(base, out);
                });
            default: return true;
        }
    });
}

struct Product {
    std::string_view code, title;
};
// Codes must be lower case here, because battleNetTitle lowers its argument before comparing. A
// product missing from this table is not discovered at all.
constexpr Product kProducts[] = {
    {"wow", "World of Warcraft"},
    {"wow_classic", "World of Warcraft Classic"},
    {"wow_classic_era", "World of Warcraft Classic Era"},
    {"wow_beta", "World of Warcraft Beta"},
    {"wow_ptr", "World of Warcraft Public Test"},
    {"d3", "Diablo III"},
    {"osi", "Diablo II: Resurrected"},
    {"fenris", "Diablo IV"},
    {"anbs", "Diablo Immortal"},
    {"hs_beta", "Hearthstone"},
    {"heroes", "Heroes of the Storm"},
    {"pro", "Overwatch 2"},
    {"s1", "StarCraft Remastered"},
    {"s2", "StarCraft II"},
    {"w3", "Warcraft III: Reforged"},
    {"gryphon", "Warcraft Rumble"},
    {"rtro", "Blizzard Arcade Collection"},
    {"wlby", "Crash Bandicoot 4: It's About Time"},
    {"viper", "Call of Duty: Black Ops 4"},
    {"odin", "Call of Duty: Modern Warfare"},
    {"lazr", "Call of Duty: Modern Warfare 2 Campaign Remastered"},
    {"zeus", "Call of Duty: Black Ops Cold War"},
    {"fore", "Call of Duty: Vanguard"},
    {"auks", "Call of Duty"},
};

}  // namespace

std::optional<std::vector<BattleNetInstall>> readBattleNetProductDb(std::string_view bytes) {
    if (bytes.size() > kMaxProductDbBytes) return std::nullopt;
    std::vector<BattleNetInstall> installs;
    const bool ok = WireReader(bytes).each([&](std::uint64_t field, std::uint64_t, std::string_view inner) {
        if (field != 1) return true;
        BattleNetInstall install;
        // A record is appended only after all of it was read, so a half-filled one never gets into
        // the list.
        if (!readInstall(inner, install)) return false;
        installs.push_back(std::move(install));
        return true;
    });
    if (!ok) return std::nullopt;
    return installs;
}

// Surrounding spaces and letter case do not matter: " WoW " is looked up as "wow".
std::string battleNetTitle(std::string_view productCode) {
    const std::string code = toLowerASCII(trimSpace(productCode));
    for (const auto& p : kProducts)
        if (p.code == code) return std::string(p.title);
    return {};
}

std::string battleNetLaunchAddress(std::string_view productCode) { return "battlenet://" + std::string(productCode); }

std::string battleNetProductDbPath(const std::string& programData) {
    return platform::joinNative(programData, "Battle.net", "Agent", "product.db");
}

std::vector<Game> discoverBattleNet(const StoreSystem& system, const LauncherMessage& message) {
    if (system.programData.empty()) return {};
    const std::string data = storeLocalPath(system, system.programData);
    if (data.empty()) return {};
    const std::string path = battleNetProductDbPath(data);
    if (!storeIsFile(system, path)) return {};
    const auto bytes = platform::readFilePrefix(path, kMaxProductDbBytes + 1);
    if (!bytes) return {};
    const auto installs = readBattleNetProductDb(*bytes);
    if (!installs || installs->empty()) return {};
    if (message) message("Reading " + std::to_string(installs->size()) + " Battle.net product record(s)");

    std::unordered_set<std::string> codes;
    std::vector<Game> games;
    for (const auto& install : *installs) {
        // One spelling serves the title, the ID, the launch address and the duplicate check, so
        // "WoW" and "wow" count as the same product.
        const std::string code = toLowerASCII(trimSpace(install.ProductCode));
        const std::string title = battleNetTitle(code);
        if (title.empty() || !install.Installed || !isAbsolutePath(install.InstallPath, PathStyle::Windows)) continue;
        const std::string folder = storeLocalPath(system, install.InstallPath);
        // The insertion must stay last in this chain. A record whose folder is gone then does not
        // use up its code, and a later record of the same product with an existing folder is still
        // taken.
        if (folder.empty() || !storeIsDir(system, folder) || !codes.insert(code).second) continue;
        Game g;
        g.ID = "battlenet:" + code;
        g.Name = title;
        g.Kind = GameKind::Game;
        g.Source = "Battle.net";
        g.InstallLocation = folder;
        if (system.clientLaunches) g.LaunchTarget = battleNetLaunchAddress(code);
        g.Owned = true;
        g.Installed = true;
        games.push_back(std::move(g));
    }
    return games;
}

}  // namespace corvane
