#pragma once
// A bounded reader of the resources of PE executables (.exe, .dll) and of the
// version resource inside them. It reads through a ByteSource, so a large
// executable is never loaded whole, and it trusts nothing it reads: every
// offset and length is checked against the source, loops are bounded and the
// resource tree is read to its fixed depth of three, never by following links.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Random access to the bytes of one file or buffer. read fills `size` bytes at
// `offset` into `out` and returns false when they are not all there.
struct ByteSource {
    std::uint64_t Size = 0;
    std::function<bool(std::uint64_t offset, std::size_t size, char* out)> Read;
};

// A source over bytes in memory; the bytes must outlive it.
ByteSource memorySource(std::string_view bytes);

inline constexpr std::uint16_t kResourceTypeIcon = 3;
inline constexpr std::uint16_t kResourceTypeGroupIcon = 14;
inline constexpr std::uint16_t kResourceTypeVersion = 16;

// One resource of the image: its numeric name (named resources are not
// listed), its language and where its bytes lie in the source.
struct PeResource {
    std::uint16_t NameID = 0;
    std::uint16_t Language = 0;
    std::uint64_t Offset = 0;
    std::uint32_t Size = 0;
};

// The resources of one type, in directory order (at most 4096). Empty when the
// source is not a PE image, has no resources or the directory is damaged.
std::vector<PeResource> peResources(const ByteSource& source, std::uint16_t type);

// The bytes of one resource, at most maxBytes of them; empty when unreadable.
std::string readPeResource(const ByteSource& source, const PeResource& resource, std::size_t maxBytes);

// The raw version information block (VS_VERSIONINFO) that Windows would load:
// resource 1 of the version type, language neutral, else US English, else the
// first. Empty when there is none.
std::string versionBlock(const ByteSource& source);

// The value of a version information path such as "\VarFileInfo\Translation"
// or "\StringFileInfo\040904b0\ProductName", found as VerQueryValueW finds it
// (keys compared without regard to ASCII case): the bytes of the stored value
// length (UTF-16 text for text values), cut short at the end of the block.
// nullopt when the path is not there.
std::optional<std::string_view> versionValue(std::string_view block, std::string_view path);

struct VersionStrings {
    std::string ProductName;
    std::string CompanyName;
};

// ProductName and CompanyName of a version information block, in the language
// and code page of its first translation (US English, Unicode when it has no
// translation table), as UTF-8 trimmed of white space.
VersionStrings versionStringsFromBlock(std::string_view block);

}  // namespace corvane
