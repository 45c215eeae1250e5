// Battle.net's product.db reader over any bytes: lengths past the end, long
// varints, unknown wire types, deep nesting.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "discovery/battlenet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto installs = corvane::readBattleNetProductDb(bytes))
        for (const auto& i : *installs)
            if (i.Uid.size() > size || i.ProductCode.size() > size || i.InstallPath.size() > size) __builtin_trap();
    return 0;
}
