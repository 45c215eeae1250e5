#pragma once
// Lenient decoding of JSON objects into plain records: keys are matched without
// regard to ASCII letter case, unknown keys are ignored, null leaves a field as it
// is, and a value of the wrong type leaves its field unchanged while the other
// keys still apply. Callers that must reject wrong types check the result.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "support/json_text.h"

namespace corvane {

using FieldTarget = std::variant<std::string*, bool*, std::int64_t*, std::map<std::string, bool>*,
                                 std::map<std::string, std::int64_t>*>;

struct JsonField {
    std::string_view key;
    FieldTarget target;
};

struct DecodeOutcome {
    bool isObject = false;     // the value was a JSON object at all
    bool typeMismatch = false; // at least one known key held a value of the wrong type
};

DecodeOutcome decodeFields(const Json& value, std::span<const JsonField> fields);

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b);

}  // namespace corvane
