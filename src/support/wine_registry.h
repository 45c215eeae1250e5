#pragma once
// Wine's registry files (system.reg, user.reg: "WINE REGISTRY Version 2")
// read into a tree in memory. Pure: the caller reads the file.
//
// The text is read the way Wine's own loader reads it: sections
// [Key\\Path] <stamp> followed by values "Name"=... or @=... (the default
// value) in the forms "text", str(N):"text", dword:XXXXXXXX, hex:.. and
// hex(N):.. (byte lists may go on over lines ending in a backslash). Escapes
// in names and texts give UTF-16 code units: \xH to \xHHHH, octal \O to \OOO,
// \a \b \e \f \n \r \t \v, and a backslash before any other character gives
// that character (so \\ \" \[ \] and also \u, which Wine has no escape for).
// Comment lines (";") and metadata lines ("#time=", "#class=", "#link",
// "#arch=") are passed over.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane {

// Value types as the registry numbers them.
inline constexpr std::uint32_t kRegNone = 0;
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegMultiSz = 7;
inline constexpr std::uint32_t kRegQword = 11;

// Bounds of what is read: a larger text is refused whole; a longer line, a
// larger value or a deeper key is passed over (with the values of a passed
// over section).
inline constexpr std::size_t kMaxWineRegistryBytes = std::size_t{64} << 20;
inline constexpr std::size_t kMaxWineRegistryLine = std::size_t{1} << 20;
inline constexpr std::size_t kMaxWineRegistryValueBytes = std::size_t{16} << 20;
inline constexpr std::size_t kMaxWineRegistryDepth = 512;

struct WineRegistryValue {
    std::string Name;  // UTF-8; empty for the default value
    std::uint32_t Type = kRegNone;
    // The bytes as the registry holds them: texts in UTF-16LE ending in a
    // NUL unit, numbers little-endian.
    std::string Data;
};

// A value's text: REG_SZ and REG_EXPAND_SZ (unexpanded) as UTF-8 up to the
// first NUL, unpaired surrogates as U+FFFD; nullopt for other types.
std::optional<std::string> wineValueText(const WineRegistryValue& value);

// REG_DWORD of exactly four bytes; nullopt otherwise.
std::optional<std::uint32_t> wineValueDword(const WineRegistryValue& value);

// REG_QWORD of exactly eight bytes; nullopt otherwise.
std::optional<std::uint64_t> wineValueQword(const WineRegistryValue& value);

// REG_MULTI_SZ's texts, up to the first empty one; empty for other types.
std::vector<std::string> wineValueTexts(const WineRegistryValue& value);

// The keys of one file. Key paths are backslash-separated below the file's
// root (HKEY_LOCAL_MACHINE for system.reg, HKEY_CURRENT_USER for user.reg);
// key and value names compare without regard to case (Unicode simple case
// folding), as the registry compares them.
class WineRegistry {
public:
    WineRegistry();

    bool hasKey(std::string_view key) const;

    // Names of the key's direct sub-keys as first written, in the order the
    // text first names them (a key named only as part of a deeper one
    // counts); empty when the key is missing.
    std::vector<std::string> subkeys(std::string_view key) const;

    // The named value of the key (the last one when the text repeats it);
    // nullptr when the key or value is missing.
    const WineRegistryValue* value(std::string_view key, std::string_view name) const;

    // wineValueText of the value; empty when missing or of another type.
    std::string text(std::string_view key, std::string_view name) const;
    // wineValueDword of the value.
    std::optional<std::uint32_t> dword(std::string_view key, std::string_view name) const;

    std::size_t keyCount() const { return keys_.size() - 1; }

    friend std::optional<WineRegistry> parseWineRegistry(std::string_view text);

private:
    struct Key {
        std::string Name;
        std::vector<std::size_t> Children;
        std::vector<WineRegistryValue> Values;
    };
    std::optional<std::size_t> find(std::string_view key) const;
    std::optional<std::size_t> findChild(std::size_t parent, std::string_view name) const;
    std::size_t child(std::size_t parent, std::string_view name);

    std::vector<Key> keys_;  // [0] is the root
    // The parent's index and the folded name -> the key.
    std::unordered_map<std::string, std::size_t> index_;
};

// The tree of a registry file's text. Nullopt when the text does not start
// with the "WINE REGISTRY Version 2" line or is larger than
// kMaxWineRegistryBytes. Damage inside the text costs only the line, value or
// section it touches: an unclosed text, a broken byte list, an unknown form
// or a text cut short in a value skips that value; a broken section line skips
// the values up to the next section.
std::optional<WineRegistry> parseWineRegistry(std::string_view text);

}  // namespace corvane
