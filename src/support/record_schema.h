#pragma once
// One table of fields per record: its JSON key, its member and when it is
// written. The lenient decoder, the document encoder and the direct text
// encoder all walk the same table, so a field is named once and the three can
// never disagree about keys, order or omissions.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <type_traits>
#include <string>
#include <string_view>
#include <variant>

#include "support/json_fields.h"
#include "support/json_text.h"

namespace corvane {

using FlagMap = std::map<std::string, bool>;
using CountMap = std::map<std::string, std::int64_t>;

// A member held as one of a closed set of values, written as its text. The
// enum's own header gives `std::string_view jsonText(E)` and
// `E fromJsonText(std::string_view, E)` (the second argument is the value
// for a text the set does not know); enumMember<&R::M>() binds them.
template <class R>
struct EnumMember {
    std::string_view (*text)(const R&);
    void (*assign)(R&, std::string_view);
};

template <class R>
using Member =
    std::variant<std::string R::*, bool R::*, std::int64_t R::*, FlagMap R::*, CountMap R::*, EnumMember<R>>;

enum class Presence {
    Always,
    UnlessEmpty,  // left out when the text is empty or the number 0
};

template <class R>
struct Field {
    std::string_view key;
    Member<R> member;
    Presence presence = Presence::Always;
};

template <class T>
struct MemberOf;
template <class R, class V>
struct MemberOf<V R::*> {
    using Record = R;
    using Value = V;
};

template <auto M>
constexpr EnumMember<typename MemberOf<decltype(M)>::Record> enumMember() {
    using R = typename MemberOf<decltype(M)>::Record;
    using E = typename MemberOf<decltype(M)>::Value;
    return {[](const R& r) { return jsonText(r.*M); }, [](R& r, std::string_view t) { r.*M = fromJsonText(t, E{}); }};
}

namespace schema_detail {

template <class R>
bool omitted(const Field<R>& field, const R& record) {
    if (field.presence == Presence::Always) return false;
    return std::visit(
        [&](const auto& m) -> bool {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, EnumMember<R>>) return m.text(record).empty();
            else if constexpr (std::is_same_v<M, bool R::*>) return !(record.*m);
            else return (record.*m) == std::remove_cvref_t<decltype(record.*m)>{};
        },
        field.member);
}

inline void appendIndent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

// level < 0: compact; otherwise nested lines are indented one level deeper.
template <class V>
void appendMap(std::string& out, const std::map<std::string, V>& map, int level) {
    if (map.empty()) {
        out += "{}";
        return;
    }
    out += '{';
    bool first = true;
    for (const auto& [key, value] : map) {
        if (!first) out += ',';
        first = false;
        if (level >= 0) {
            out += '\n';
            appendIndent(out, level + 1);
        }
        appendJSONString(out, key);
        out += level >= 0 ? ": " : ":";
        if constexpr (std::is_same_v<V, bool>) out += value ? "true" : "false";
        else out += std::to_string(value);
    }
    if (level >= 0) {
        out += '\n';
        appendIndent(out, level);
    }
    out += '}';
}

}  // namespace schema_detail

// Lenient decoding by the rules of decodeFields (keys without regard to ASCII
// case, unknown keys ignored, null and wrong types leave the member as it is).
template <class R, std::size_t N>
DecodeOutcome decodeRecord(const Json& value, R& record, const std::array<Field<R>, N>& fields) {
    std::array<JsonField, N> targets;
    // An enum member is decoded through its text; a key that is absent leaves
    // the text it had, which reads back as the same value.
    std::array<std::string, N> texts;
    for (std::size_t i = 0; i < N; ++i) {
        targets[i].key = fields[i].key;
        std::visit(
            [&](const auto& m) {
                using M = std::decay_t<decltype(m)>;
                if constexpr (std::is_same_v<M, EnumMember<R>>) {
                    texts[i] = m.text(record);
                    targets[i].target = &texts[i];
                } else {
                    targets[i].target = &(record.*m);
                }
            },
            fields[i].member);
    }
    const DecodeOutcome outcome = decodeFields(value, targets);
    for (std::size_t i = 0; i < N; ++i)
        if (auto* e = std::get_if<EnumMember<R>>(&fields[i].member)) e->assign(record, texts[i]);
    return outcome;
}

// The record as a document, keys in table order.
template <class R, std::size_t N>
Json recordToJson(const R& record, const std::array<Field<R>, N>& fields) {
    Json j = Json::object();
    for (const auto& field : fields) {
        if (schema_detail::omitted(field, record)) continue;
        Json& slot = j[std::string(field.key)];
        std::visit(
            [&](const auto& m) {
                using M = std::decay_t<decltype(m)>;
                if constexpr (std::is_same_v<M, EnumMember<R>>) {
                    slot = m.text(record);
                } else if constexpr (std::is_same_v<M, FlagMap R::*> || std::is_same_v<M, CountMap R::*>) {
                    slot = Json::object();
                    for (const auto& [k, v] : record.*m) slot[k] = v;
                } else {
                    slot = record.*m;
                }
            },
            field.member);
    }
    return j;
}

// The record's text without building a document: exactly compactJSON
// (level < 0) or indentedJSON of recordToJson, the object's own lines at
// `level` and its keys one level deeper. Saving and polling write thousands
// of records, for which a document tree costs several times the text.
template <class R, std::size_t N>
void appendRecord(std::string& out, const R& record, const std::array<Field<R>, N>& fields, int level) {
    bool first = true;
    for (const auto& field : fields) {
        if (schema_detail::omitted(field, record)) continue;
        out += first ? "{" : ",";
        first = false;
        if (level >= 0) {
            out += '\n';
            schema_detail::appendIndent(out, level + 1);
        }
        out += '"';
        out += field.key;  // keys are plain lower-case names
        out += level >= 0 ? "\": " : "\":";
        std::visit(
            [&](const auto& m) {
                using M = std::decay_t<decltype(m)>;
                if constexpr (std::is_same_v<M, EnumMember<R>>) appendJSONString(out, m.text(record));
                else if constexpr (std::is_same_v<M, std::string R::*>) appendJSONString(out, record.*m);
                else if constexpr (std::is_same_v<M, bool R::*>) out += (record.*m) ? "true" : "false";
                else if constexpr (std::is_same_v<M, std::int64_t R::*>) out += std::to_string(record.*m);
                else schema_detail::appendMap(out, record.*m, level < 0 ? -1 : level + 1);
            },
            field.member);
    }
    if (first) {
        out += "{}";
        return;
    }
    if (level >= 0) {
        out += '\n';
        schema_detail::appendIndent(out, level);
    }
    out += '}';
}

}  // namespace corvane
