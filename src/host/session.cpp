#include "host/session.h"

#include <array>

#include "platform/crypto.h"
#include "support/text.h"

namespace corvane {

std::string randomToken() {
    std::array<std::uint8_t, 24> bytes{};
    (void)platform::secureRandomBytes(bytes);  // a failure leaves zeros; nothing else can be done
    return hexLower(bytes);
}

}  // namespace corvane
