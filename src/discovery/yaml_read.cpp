/*
 * Builds one tree of nodes from libyaml's events. readYaml pulls the events one at a time and
 * passes them to the builder, which holds a stack of the collections still open, a table of
 * anchored nodes and the finished root. A collection joins its parent only when its end event
 * arrives, so its height is final by then. The first event that the parser or the builder refuses
 * ends the read with nullptr.
 */
#include "discovery/yaml_read.h"

#include <yaml.h>

#include <algorithm>
#include <unordered_map>

namespace corvane {

const YamlNode* YamlNode::find(std::string_view key) const {
    for (const auto& [k, v] : entries_)
        if (!k->isMap() && !k->isSequence() && k->text_ == key) return v.get();
    return nullptr;
}

// Events in, one tree out. A node is shared, never copied, where an alias
// repeats it, so a file of aliases of aliases costs no more than its text.
class YamlTreeBuilder {
public:
    // False when the event leaves no well-formed tree.
    bool take(const yaml_event_t& event) {
        switch (event.type) {
        case YAML_SCALAR_EVENT: {
            auto node = std::make_shared<YamlNode>();
            const auto& s = event.data.scalar;
            node->text_.assign(reinterpret_cast<const char*>(s.value), s.length);
            // Only a plain, untagged spelling counts as null: ~ becomes a Null node, while "~" in
            // quotes and !!str null stay Scalar nodes.
            node->kind_ = s.style == YAML_PLAIN_SCALAR_STYLE && s.plain_implicit && isNullText(node->text_)
                              ? YamlNode::Kind::Null
                              : YamlNode::Kind::Scalar;
            // Must come before attach, which takes the pointer away. An anchor name used again
            // replaces the earlier node for later aliases only.
            remember(anchorOf(s.anchor), node);
            return attach(std::move(node));
        }
        case YAML_SEQUENCE_START_EVENT:
            return open(YamlNode::Kind::Sequence, event.data.sequence_start.anchor);
        case YAML_MAPPING_START_EVENT:
            return open(YamlNode::Kind::Map, event.data.mapping_start.anchor);
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT: {
            if (open_.empty()) return false;
            Frame frame = std::move(open_.back());
            open_.pop_back();
            // A map whose last key has no value is not one the parser passes.
            if (frame.key) return false;
            // Registering the anchor only at the end keeps &a [*a] from finding the node it sits
            // in; such a cycle of shared pointers would never be freed.
            remember(frame.anchor, frame.node);
            return attach(std::move(frame.node));
        }
        case YAML_ALIAS_EVENT: {
            const auto it = anchors_.find(std::string(anchorOf(event.data.alias.anchor)));
            // An alias of a node still open (a node inside itself) is refused.
            if (it == anchors_.end()) return false;
            return attach(it->second);
        }
        // Stream and document events carry no node, so they pass without touching the tree.
        default:
            return true;
        }
    }

    YamlNode::Pointer root() const { return root_; }

private:
    struct Frame {
        std::shared_ptr<YamlNode> node;
        YamlNode::Pointer key;
        std::string anchor;
    };

    static bool isNullText(std::string_view text) {
        return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
    }

    // libyaml gives no anchor as a null pointer.
    static std::string_view anchorOf(const yaml_char_t* anchor) {
        return anchor ? std::string_view(reinterpret_cast<const char*>(anchor)) : std::string_view();
    }

    void remember(std::string_view anchor, YamlNode::Pointer node) {
        if (!anchor.empty()) anchors_[std::string(anchor)] = std::move(node);
    }

    bool open(YamlNode::Kind kind, const yaml_char_t* anchor) {
        if (open_.size() + 1 > kMaxYamlDepth) return false;
        auto node = std::make_shared<YamlNode>();
        node->kind_ = kind;
        open_.push_back({std::move(node), nullptr, std::string(anchorOf(anchor))});
        return true;
    }

    bool attach(YamlNode::Pointer node) {
        // Levels above plus levels within. An alias to a finished node of height 200 is refused
        // under 57 open collections, as 257 exceeds 256, although neither part is too deep by
        // itself.
        if (open_.size() + node->height_ > kMaxYamlDepth) return false;
        if (open_.empty()) {
            if (root_) return false;
            root_ = std::move(node);
            return true;
        }
        Frame& parent = open_.back();
        // A sequence holding one scalar gets height 2. Keys count as well as values, since both
        // pass through here.
        parent.node->height_ = std::max(parent.node->height_, node->height_ + 1);
        if (parent.node->kind_ == YamlNode::Kind::Sequence) {
            parent.node->items_.push_back(std::move(node));
        } else if (!parent.key) {
            // A map's nodes arrive as key, value, key, value; a waiting key tells that the next
            // node is its value.
            parent.key = std::move(node);
        } else {
            parent.node->entries_.emplace_back(std::move(parent.key), std::move(node));
            parent.key = nullptr;
        }
        return true;
    }

    std::vector<Frame> open_;
    std::unordered_map<std::string, YamlNode::Pointer> anchors_;
    YamlNode::Pointer root_;
};

YamlNode::Pointer readYaml(std::string_view text) {
    yaml_parser_t parser;
    if (!yaml_parser_initialize(&parser)) return nullptr;
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    YamlTreeBuilder builder;
    bool ok = true;
    for (bool done = false; !done;) {
        yaml_event_t event;
        if (!yaml_parser_parse(&parser, &event)) {
            ok = false;
            break;
        }
        // The first document is the file's content, as the launchers read it.
        done = event.type == YAML_DOCUMENT_END_EVENT || event.type == YAML_STREAM_END_EVENT;
        ok = builder.take(event);
        // The builder has copied the text and anchors it needs. Deleting before the test of ok
        // frees a refused event too.
        yaml_event_delete(&event);
        if (!ok) break;
    }
    yaml_parser_delete(&parser);
    if (!ok) return nullptr;
    if (auto root = builder.root()) return root;
    return std::make_shared<YamlNode>();
}

}  // namespace corvane
