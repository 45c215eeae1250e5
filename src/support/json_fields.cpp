/*
 * Fills variables owned by the caller from a JSON object. decodeFields picks a target for each key
 * of the input, assign goes by the target's pointer type and checks the JSON type before writing,
 * and readInt64 guards the integer range. A mismatch is noted in the outcome and does not end the
 * loop, so later keys still apply.
 */
#include "support/json_fields.h"

#include <limits>
#include <type_traits>

namespace corvane {
namespace {

bool readInt64(const Json& v, std::int64_t& out) {
    // is_number_integer is true for unsigned values as well; they are kept out here because they
    // need the range check below.
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        out = v.get<std::int64_t>();
        return true;
    }
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        // 9223372036854775808, one above the largest int64, is refused here and leaves out
        // untouched.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
        out = static_cast<std::int64_t>(u);
        return true;
    }
    return false;
}

// Returns false when the value has the wrong type for the target.
bool assign(const Json& v, FieldTarget target) {
    return std::visit(
        [&](auto* field) -> bool {
            using T = std::remove_pointer_t<decltype(field)>;
            if constexpr (std::is_same_v<T, std::string>) {
                if (!v.is_string()) return false;
                *field = v.get<std::string>();
                return true;
            } else if constexpr (std::is_same_v<T, bool>) {
                if (!v.is_boolean()) return false;
                *field = v.get<bool>();
                return true;
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return readInt64(v, *field);
            } else {
                if (!v.is_object()) return false;
                bool ok = true;
                // Items are merged into the map already there. A null or wrongly typed item leaves
                // its key as it was, and the others are still stored, so false can follow a
                // partial update.
                for (const auto& [key, item] : v.items()) {
                    if (item.is_null()) continue;
                    if constexpr (std::is_same_v<T, std::map<std::string, bool>>) {
                        if (item.is_boolean()) (*field)[key] = item.template get<bool>();
                        else ok = false;
                    } else {
                        std::int64_t n = 0;
                        if (readInt64(item, n)) (*field)[key] = n;
                        else ok = false;
                    }
                }
                return ok;
            }
        },
        target);
}

}  // namespace

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

DecodeOutcome decodeFields(const Json& value, std::span<const JsonField> fields) {
    DecodeOutcome outcome;
    // A value that is no object leaves typeMismatch false too, so isObject must be checked
    // separately.
    if (!value.is_object()) return outcome;
    outcome.isObject = true;
    // Input order matters: when several keys match one field, the last one wins.
    for (const auto& [key, item] : value.items()) {
        const JsonField* match = nullptr;
        for (const auto& field : fields) {
            if (field.key == key) { match = &field; break; }
        }
        if (!match) {
            // Letter case is ignored only after no field matched exactly: with fields "id" and
            // "ID", each spelling reaches its own target.
            for (const auto& field : fields) {
                if (equalsIgnoringASCIICase(field.key, key)) { match = &field; break; }
            }
        }
        if (!match || item.is_null()) continue;
        if (!assign(item, match->target)) outcome.typeMismatch = true;
    }
    return outcome;
}

}  // namespace corvane
