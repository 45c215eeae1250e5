#pragma once
// One table of fields per record: its JSON key, its member and when it is
// written. The lenient decoder, the document encoder and the direct text
// encoder all walk the same table, so a field is named once and the three can
// never disagree about keys, order or omissions.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <type_traits>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/json_fields.h"
#include "support/json_text.h"

namespace corvane {

using FlagMap = std::map<std::string, bool>;
using CountMap = std::map<std::string, std::int64_t>;

// A member held as one of a closed set of values, written as its text (or
// any text reached through the two functions, such as one held in a box). The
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

namespace schema_detail {

// Builds records straight from the parser's events, by the rules of
// decodeRecord: no document tree is made for any of them. Each record is
// built in the place the sink gives (see decodeRecordArrayInto).
template <class R, std::size_t N, class Sink>
class RecordArrayReader : public nlohmann::json_sax<Json> {
public:
    RecordArrayReader(const std::array<Field<R>, N>& fields, Sink& sink) : fields_(fields), sink_(sink) {}

    bool isArray = false;

    bool null() override { return value(); }
    bool boolean(bool v) override { return value(v); }
    bool number_integer(number_integer_t v) override { return value(std::int64_t{v}); }
    bool number_unsigned(number_unsigned_t v) override {
        if (v > static_cast<number_unsigned_t>(INT64_MAX)) return value(Mismatch{});
        return value(static_cast<std::int64_t>(v));
    }
    bool number_float(number_float_t, const string_t&) override { return value(Mismatch{}); }
    bool string(string_t& v) override { return value(std::move(v)); }
    bool binary(binary_t&) override { return value(Mismatch{}); }

    bool start_object(std::size_t) override {
        if (skipping_ > 0 || depth_ == 0 || depth_ >= 3 || (depth_ == 2 && !mapField())) return enterSkipped();
        if (depth_ == 1) {
            current_ = &sink_.begin();
            field_ = nullptr;
        }
        ++depth_;
        return true;
    }
    bool end_object() override {
        if (skipping_ > 0) return leaveSkipped();
        --depth_;
        if (depth_ == 1) sink_.end(*current_);
        if (depth_ == 2) field_ = nullptr;
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth_ == 0 && skipping_ == 0) {
            isArray = true;
            depth_ = 1;
            return true;
        }
        return enterSkipped();
    }
    bool end_array() override {
        if (skipping_ > 0) return leaveSkipped();
        depth_ = 0;
        return true;
    }
    bool key(string_t& k) override {
        if (skipping_ > 0) return true;
        if (depth_ == 2) field_ = match(k);
        else if (depth_ == 3) mapKey_ = std::move(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    struct Mismatch {};
    using Value = std::variant<std::monostate, bool, std::int64_t, std::string, Mismatch>;

    // Only an array at the top is a library; anything else ends the parse.
    bool enterSkipped() {
        if (depth_ == 0 && skipping_ == 0) return false;
        ++skipping_;
        return true;
    }
    bool leaveSkipped() {
        --skipping_;
        return true;
    }

    const Field<R>* match(std::string_view key) const {
        for (const auto& field : fields_)
            if (field.key == key) return &field;
        for (const auto& field : fields_)
            if (equalsIgnoringASCIICase(field.key, key)) return &field;
        return nullptr;
    }
    bool mapField() const {
        return field_ && (std::holds_alternative<FlagMap R::*>(field_->member) ||
                          std::holds_alternative<CountMap R::*>(field_->member));
    }

    bool value(Value v = std::monostate{}) {
        if (skipping_ > 0 || std::holds_alternative<std::monostate>(v)) return true;
        if (depth_ == 3) {
            if (auto* flags = std::get_if<FlagMap R::*>(&field_->member)) {
                if (auto* b = std::get_if<bool>(&v)) (current_->**flags)[mapKey_] = *b;
            } else if (auto* counts = std::get_if<CountMap R::*>(&field_->member)) {
                if (auto* n = std::get_if<std::int64_t>(&v)) (current_->**counts)[mapKey_] = *n;
            }
            return true;
        }
        if (depth_ != 2 || !field_) return true;
        std::visit(
            [&](const auto& m) {
                using M = std::decay_t<decltype(m)>;
                if constexpr (std::is_same_v<M, EnumMember<R>>) {
                    if (auto* t = std::get_if<std::string>(&v)) m.assign(*current_, *t);
                } else if constexpr (std::is_same_v<M, std::string R::*>) {
                    if (auto* t = std::get_if<std::string>(&v)) current_->*m = std::move(*t);
                } else if constexpr (std::is_same_v<M, bool R::*>) {
                    if (auto* b = std::get_if<bool>(&v)) current_->*m = *b;
                } else if constexpr (std::is_same_v<M, std::int64_t R::*>) {
                    if (auto* n = std::get_if<std::int64_t>(&v)) current_->*m = *n;
                }
            },
            field_->member);
        return true;
    }

    const std::array<Field<R>, N>& fields_;
    int depth_ = 0;    // 1 inside the array, 2 inside a record, 3 inside a map member
    int skipping_ = 0; // depth inside a value that is passed over
    const Field<R>* field_ = nullptr;
    std::string mapKey_;
    Sink& sink_;
    R* current_ = nullptr;  // the record being read, in the sink's place
};

template <class R>
struct VectorSink {
    std::vector<R>& records;
    void reserve(std::size_t n) { records.reserve(n); }
    R& begin() { return records.emplace_back(); }
    void end(R&) {}
};

}  // namespace schema_detail

// A JSON array of records, each element decoded by the rules of decodeRecord
// as the parser reads it, in the place the sink gives: sink.reserve(n) is
// told first how many records the text probably holds, sink.begin() gives a
// default record to fill for each element that is an object, and
// sink.end(record) is told when it is complete; other elements are dropped.
// False when the text is not exactly one JSON array; the records handed over
// before the fault are then to be dropped. Libraries of thousands of entries
// are read this way at every start, where a document tree per entry, or a
// list built and then moved into its final place, costs more than the
// records themselves.
template <class R, std::size_t N, class Sink>
bool decodeRecordArrayInto(std::string_view text, const std::array<Field<R>, N>& fields, Sink& sink) {
    schema_detail::RecordArrayReader<R, N, Sink> reader(fields, sink);
    // A library entry takes about 500 bytes; bounded, since a text of tiny
    // records could claim far more.
    sink.reserve(std::min<std::size_t>(text.size() / 512 + 1, 20'000));
    return Json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json, true) &&
           reader.isArray;
}

// The records of a JSON array as a list; nullopt when the text is not
// exactly one JSON array.
template <class R, std::size_t N>
std::optional<std::vector<R>> decodeRecordArray(std::string_view text, const std::array<Field<R>, N>& fields) {
    std::vector<R> records;
    schema_detail::VectorSink<R> sink{records};
    if (!decodeRecordArrayInto(text, fields, sink)) return std::nullopt;
    return records;
}

}  // namespace corvane
