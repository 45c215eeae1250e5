#pragma once
// Reading another program's YAML (Lutris's game files, Bottles' bottle.yml
// and data.yml): the first document as a small tree of nodes, built from
// libyaml's parser events. Only reads: nothing here writes YAML.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

// Deeper than any launcher writes; keeps a hostile file's tree (aliases of
// deep nodes included) shallow enough to walk and free without running out
// of stack.
inline constexpr std::size_t kMaxYamlDepth = 256;

class YamlNode {
public:
    // Null: a plain scalar that YAML reads as null ("", "~", "null", "Null",
    // "NULL"), a key without a value, an empty document.
    enum class Kind { Null, Scalar, Sequence, Map };
    using Pointer = std::shared_ptr<const YamlNode>;
    using Entry = std::pair<Pointer, Pointer>;

    bool isNull() const { return kind_ == Kind::Null; }
    bool isScalar() const { return kind_ == Kind::Scalar; }
    bool isSequence() const { return kind_ == Kind::Sequence; }
    bool isMap() const { return kind_ == Kind::Map; }
    // A scalar's text as written (quotes and escapes resolved); a null's own
    // text ("~", "null"), empty for the other kinds.
    const std::string& text() const { return text_; }
    // A map's value under the first key written as `key`; nullptr when this
    // is no map or has no such key.
    const YamlNode* find(std::string_view key) const;
    // A map's pairs, in file order (a key may be any node).
    const std::vector<Entry>& entries() const { return entries_; }
    // A sequence's items, in file order.
    const std::vector<Pointer>& items() const { return items_; }

private:
    friend class YamlTreeBuilder;
    Kind kind_ = Kind::Null;
    // Levels of nodes this one holds, itself included.
    std::size_t height_ = 1;
    std::string text_;
    std::vector<Entry> entries_;
    std::vector<Pointer> items_;
};

// The first document of text (UTF-8, or UTF-16 with a byte-order mark);
// nullptr when the text is not well-formed YAML up to that document's end,
// nests deeper than kMaxYamlDepth, or holds an alias of a node not yet
// complete. Text without a document reads as one null node.
YamlNode::Pointer readYaml(std::string_view text);

}  // namespace corvane
