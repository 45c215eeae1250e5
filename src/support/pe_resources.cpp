#include "support/pe_resources.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "support/text.h"

// Written by hand: no Debian library reads PE resources, and this reader runs
// on every candidate executable of a scan, so it stays small, reads only the
// few hundred bytes it needs and checks every number it takes from the file.
namespace corvane {
namespace {

// Windows refuses images with more sections than this.
constexpr std::uint32_t kMaxSections = 96;
constexpr std::size_t kMaxResources = 4096;
// Directory entries read in one listing. A damaged or hostile directory whose
// entries all point at one huge directory would otherwise cost billions of steps.
constexpr std::size_t kMaxDirectoryEntries = 1 << 16;
// wLength of a version block is 16 bits wide.
constexpr std::size_t kMaxVersionBlock = 0xFFFF;
// VS_VERSIONINFO > StringFileInfo > StringTable > String is four levels.
constexpr int kMaxVersionPathDepth = 8;

std::uint16_t le16(const char* p) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
}

std::uint32_t le32(const char* p) { return le16(p) | static_cast<std::uint32_t>(le16(p + 2)) << 16; }

bool readAt(const ByteSource& source, std::uint64_t offset, std::size_t size, char* out) {
    if (offset > source.Size || size > source.Size - offset) return false;
    return source.Read(offset, size, out);
}

struct Section {
    std::uint32_t VirtualAddress;
    std::uint32_t RawSize;
    std::uint32_t RawOffset;
};

struct Image {
    std::vector<Section> Sections;
    std::uint32_t ResourceRVA = 0;
};

std::optional<Image> readImage(const ByteSource& source) {
    char dos[64];
    if (!readAt(source, 0, sizeof dos, dos) || dos[0] != 'M' || dos[1] != 'Z') return std::nullopt;
    const std::uint64_t pe = le32(dos + 0x3C);
    char head[24];
    if (!readAt(source, pe, sizeof head, head) || std::string_view(head, 4) != std::string_view("PE\0\0", 4))
        return std::nullopt;
    const std::uint32_t sectionCount = std::min<std::uint32_t>(le16(head + 6), kMaxSections);
    const std::uint16_t optionalSize = le16(head + 20);
    const std::uint64_t optional = pe + sizeof head;

    std::string opt(optionalSize, '\0');
    if (!readAt(source, optional, opt.size(), opt.data()) || opt.size() < 2) return std::nullopt;
    std::size_t countAt = 0;
    switch (le16(opt.data())) {
        case 0x10B: countAt = 92; break;   // PE32
        case 0x20B: countAt = 108; break;  // PE32+
        default: return std::nullopt;
    }
    const std::size_t dirsAt = countAt + 4;
    constexpr std::uint32_t resourceIndex = 2;
    if (opt.size() < dirsAt + (resourceIndex + 1) * 8) return std::nullopt;
    if (le32(opt.data() + countAt) <= resourceIndex) return std::nullopt;

    Image image;
    image.ResourceRVA = le32(opt.data() + dirsAt + resourceIndex * 8);
    if (image.ResourceRVA == 0) return std::nullopt;

    std::string table(std::size_t{sectionCount} * 40, '\0');
    if (!readAt(source, optional + optionalSize, table.size(), table.data())) return std::nullopt;
    for (std::uint32_t i = 0; i < sectionCount; ++i) {
        const char* s = table.data() + std::size_t{i} * 40;
        image.Sections.push_back({le32(s + 12), le32(s + 16), le32(s + 20)});
    }
    return image;
}

// The file offset of `size` bytes at a relative virtual address, when they lie
// whole inside one section's data in the file.
std::optional<std::uint64_t> fileOffset(const Image& image, std::uint64_t rva, std::uint64_t size) {
    for (const auto& s : image.Sections) {
        if (rva < s.VirtualAddress) continue;
        const std::uint64_t into = rva - s.VirtualAddress;
        if (into >= s.RawSize || size > s.RawSize - into) continue;
        return std::uint64_t{s.RawOffset} + into;
    }
    return std::nullopt;
}

bool readRVA(const ByteSource& source, const Image& image, std::uint64_t rva, std::size_t size, char* out) {
    auto at = fileOffset(image, rva, size);
    return at && readAt(source, *at, size, out);
}

struct DirEntry {
    std::uint32_t Name;    // high bit: a named entry
    std::uint32_t Target;  // high bit: a sub-directory; offsets from the resource root
};

// The entries of the resource directory at `offset` from the root. A directory
// that points back at itself or an ancestor is harmless: the tree is read to
// its fixed three levels, never by following such links further.
std::vector<DirEntry> readDirectory(const ByteSource& source, const Image& image, std::uint32_t offset,
                                    std::size_t& budget) {
    const std::uint64_t at = std::uint64_t{image.ResourceRVA} + offset;
    char head[16];
    if (!readRVA(source, image, at, sizeof head, head)) return {};
    const std::size_t count = std::min(budget, std::size_t{le16(head + 12)} + le16(head + 14));
    budget -= count;
    std::string raw(count * 8, '\0');
    if (!readRVA(source, image, at + sizeof head, raw.size(), raw.data())) return {};
    std::vector<DirEntry> entries(count);
    for (std::size_t i = 0; i < count; ++i) entries[i] = {le32(raw.data() + i * 8), le32(raw.data() + i * 8 + 4)};
    return entries;
}

constexpr std::uint32_t kHighBit = 0x80000000u;

bool isID(const DirEntry& e, std::uint32_t id) { return !(e.Name & kHighBit) && e.Name == id; }

// Cuts UTF-16LE bytes at the first NUL and converts them to UTF-8; unpaired
// surrogates become U+FFFD, as the Windows conversion makes them.
std::string utf8FromUTF16(std::string_view bytes) {
    std::string out;
    const std::size_t units = bytes.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        char32_t cp = le16(bytes.data() + 2 * i);
        if (cp == 0) break;
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units) {
            const char32_t low = le16(bytes.data() + 2 * i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | cp >> 18);
            out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// One node of a version information block, with its bounds already checked.
struct VersionNode {
    std::size_t Begin = 0;
    std::size_t End = 0;  // never past the enclosing node
    std::string_view Key;  // UTF-16LE, without the NUL
    std::string_view Value;
    std::size_t Children = 0;
};

constexpr std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// wLength, wValueLength, wType, then the NUL-terminated key, the value and the
// children, each started at a four-byte boundary of the block.
std::optional<VersionNode> versionNode(std::string_view block, std::size_t begin, std::size_t limit) {
    constexpr std::size_t header = 6;
    if (begin > limit || limit - begin < header) return std::nullopt;
    const std::size_t length = le16(block.data() + begin);
    if (length < header) return std::nullopt;
    VersionNode node;
    node.Begin = begin;
    node.End = std::min(limit, begin + length);
    const std::size_t valueLength = le16(block.data() + begin + 2);
    const bool text = le16(block.data() + begin + 4) == 1;

    std::size_t keyEnd = begin + header;
    while (keyEnd + 2 <= node.End && le16(block.data() + keyEnd) != 0) keyEnd += 2;
    if (keyEnd + 2 > node.End) return std::nullopt;
    node.Key = block.substr(begin + header, keyEnd - begin - header);

    const std::size_t valueBegin = std::min(align4(keyEnd + 2), node.End);
    const std::size_t valueBytes = text ? valueLength * 2 : valueLength;
    node.Value = block.substr(valueBegin, std::min(valueBytes, node.End - valueBegin));
    node.Children = std::min(align4(valueBegin + valueBytes), node.End);
    return node;
}

constexpr std::uint16_t lowerASCII(std::uint16_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// The key is UTF-16LE; the name is ASCII.
bool keyMatches(std::string_view key16, std::string_view name) {
    if (key16.size() != name.size() * 2) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto want = static_cast<std::uint16_t>(static_cast<unsigned char>(name[i]));
        if (lowerASCII(le16(key16.data() + 2 * i)) != lowerASCII(want)) return false;
    }
    return true;
}

std::optional<VersionNode> versionChild(std::string_view block, const VersionNode& parent, std::string_view name) {
    std::size_t at = parent.Children;
    // Every node is at least six bytes long, so this ends within the parent.
    while (at < parent.End) {
        auto child = versionNode(block, at, parent.End);
        if (!child) return std::nullopt;
        if (keyMatches(child->Key, name)) return child;
        at = align4(child->End);
    }
    return std::nullopt;
}

}  // namespace

ByteSource memorySource(std::string_view bytes) {
    return {bytes.size(), [bytes](std::uint64_t offset, std::size_t size, char* out) {
                if (offset > bytes.size() || size > bytes.size() - offset) return false;
                std::copy_n(bytes.data() + offset, size, out);
                return true;
            }};
}

std::vector<PeResource> peResources(const ByteSource& source, std::uint16_t type) {
    std::vector<PeResource> found;
    auto image = readImage(source);
    if (!image) return found;
    std::size_t budget = kMaxDirectoryEntries;
    for (const auto& typeEntry : readDirectory(source, *image, 0, budget)) {
        if (!isID(typeEntry, type) || !(typeEntry.Target & kHighBit)) continue;
        for (const auto& nameEntry : readDirectory(source, *image, typeEntry.Target & ~kHighBit, budget)) {
            if ((nameEntry.Name & kHighBit) || !(nameEntry.Target & kHighBit) || nameEntry.Name > 0xFFFF) continue;
            for (const auto& langEntry : readDirectory(source, *image, nameEntry.Target & ~kHighBit, budget)) {
                if ((langEntry.Name & kHighBit) || (langEntry.Target & kHighBit) || langEntry.Name > 0xFFFF) continue;
                char data[16];
                if (!readRVA(source, *image, std::uint64_t{image->ResourceRVA} + langEntry.Target, sizeof data, data))
                    continue;
                const std::uint32_t size = le32(data + 4);
                auto at = fileOffset(*image, le32(data), size);
                // The section table may promise more than a cut-off file holds.
                if (!at || *at > source.Size || size > source.Size - *at) continue;
                found.push_back({static_cast<std::uint16_t>(nameEntry.Name), static_cast<std::uint16_t>(langEntry.Name),
                                 *at, size});
                if (found.size() == kMaxResources) return found;
            }
        }
        break;  // a well-formed directory holds each type once
    }
    return found;
}

std::string readPeResource(const ByteSource& source, const PeResource& resource, std::size_t maxBytes) {
    std::string bytes(std::min<std::size_t>(resource.Size, maxBytes), '\0');
    if (!readAt(source, resource.Offset, bytes.size(), bytes.data())) return {};
    return bytes;
}

std::string versionBlock(const ByteSource& source) {
    constexpr std::uint16_t kVersionInfoID = 1;
    const PeResource* chosen = nullptr;
    auto all = peResources(source, kResourceTypeVersion);
    for (const int language : {0x0000, 0x0409, -1}) {
        for (const auto& r : all) {
            if (r.NameID == kVersionInfoID && (language < 0 || r.Language == language)) {
                chosen = &r;
                break;
            }
        }
        if (chosen) break;
    }
    return chosen ? readPeResource(source, *chosen, kMaxVersionBlock) : std::string();
}

std::optional<std::string_view> versionValue(std::string_view block, std::string_view path) {
    auto node = versionNode(block, 0, block.size());
    int depth = 0;
    while (node && !path.empty()) {
        while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
        if (path.empty()) break;
        if (++depth > kMaxVersionPathDepth) return std::nullopt;
        const auto slash = path.find('\\');
        node = versionChild(block, *node, path.substr(0, slash));
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    }
    if (!node) return std::nullopt;
    return node->Value;
}

VersionStrings versionStringsFromBlock(std::string_view block) {
    std::uint16_t language = 0x0409, codePage = 0x04B0;
    if (auto translation = versionValue(block, "\\VarFileInfo\\Translation"); translation && translation->size() >= 4) {
        language = le16(translation->data());
        codePage = le16(translation->data() + 2);
    }
    auto read = [&](const char* name) {
        char path[64];
        std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", language, codePage, name);
        auto value = versionValue(block, path);
        return value ? std::string(trimSpace(utf8FromUTF16(*value))) : std::string();
    };
    return {read("ProductName"), read("CompanyName")};
}

}  // namespace corvane
