// The cloud's replies and the account file: the library-sync reply, the
// bootstrap/profile reply read the same way, and account.json as a user or
// another program may have left it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cloud/account.h"
#include "cloud/library_sync.h"
#include "rules/game_id.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const corvane::CloudNaming naming;
    if (auto fills = corvane::readSyncReply(text, naming)) {
        corvane::Game known{.Publisher = "Known", .Developer = "Known"};
        for (const auto& [id, names] : *fills) {
            corvane::Game lacking;
            (void)corvane::fillMissingNames(known, names);
            (void)corvane::fillMissingNames(lacking, names);
            // A filled name is never one that counts as missing.
            if (!names.Developer.empty() && lacking.Developer.empty()) __builtin_trap();
        }
        // A known name is never overwritten.
        if (known.Developer != "Known" || known.Publisher != "Known") __builtin_trap();
    }
    const corvane::LocalAccount account = corvane::decodeAccountFile(text);
    // Whatever was read survives its own save and load unchanged.
    if (corvane::decodeAccountFile(corvane::encodeAccountFile(account)) != account) __builtin_trap();
    return 0;
}
