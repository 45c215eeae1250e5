// Outside input that reaches the launcher before any scan: config.json and
// app.json (both user-editable files), request bodies and request paths.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/app_config.h"
#include "host/http_date.h"
#include "host/static_files.h"
#include "library/user_config.h"
#include "support/json_fields.h"
#include "support/json_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    corvane::UserConfig cfg = corvane::decodeUserConfig(text);
    // Whatever was read must survive its own save and load unchanged.
    if (corvane::decodeUserConfig(corvane::encodeUserConfig(cfg)) != cfg) __builtin_trap();
    (void)corvane::decodeAppConfig(text);
    if (auto value = corvane::parseFirstJSONValue(text)) {
        std::string id;
        bool flag = false;
        const corvane::JsonField fields[] = {{"id", &id}, {"favorite", &flag}};
        (void)corvane::decodeFields(*value, fields);
        (void)corvane::compactJSON(*value);
    }
    if (auto rel = corvane::staticRelativePath(text)) {
        // A served path never climbs: no ".." element, no backslash, no drive.
        std::string_view rest = *rel;
        while (!rest.empty()) {
            auto slash = rest.find('/');
            auto part = rest.substr(0, slash);
            if (part == ".." || part.empty() || part.find_first_of("\\:") != std::string_view::npos) __builtin_trap();
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        }
    }
    (void)corvane::parseHTTPDate(text);
    return 0;
}
