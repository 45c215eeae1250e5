/*
 * Seals a secret by having Windows encrypt it for the current user and writing the bytes as base64
 * behind a prefix; opening runs the same steps backwards. The sealed text carries the whole
 * protected secret and nothing is stored elsewhere, so the slot is not needed.
 */
#include "platform/secret_store.h"

#include <windows.h>
#include <wincrypt.h>

#include <string>

namespace corvane::platform {
namespace {

constexpr std::string_view kPrefix = "dpapi:";
constexpr std::string_view kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Base64 by hand: four lines, where the system's CryptBinaryToString would
// add line breaks and a library for it would be one more dependency.
std::string toBase64(const BYTE* data, DWORD size) {
    std::string out;
    // Each started group of three bytes takes four characters: 5 bytes give 8.
    out.reserve((size + 2) / 3 * 4);
    for (DWORD i = 0; i < size; i += 3) {
        // Packs three bytes into 24 bits, with zeros for missing ones. The single byte 0x4D gives
        // the indices 19 and 16, then padding: "TQ==".
        const std::uint32_t n = (std::uint32_t{data[i]} << 16) | (i + 1 < size ? std::uint32_t{data[i + 1]} << 8 : 0) |
                                (i + 2 < size ? std::uint32_t{data[i + 2]} : 0);
        out += kBase64[(n >> 18) & 63];
        out += kBase64[(n >> 12) & 63];
        out += i + 1 < size ? kBase64[(n >> 6) & 63] : '=';
        out += i + 2 < size ? kBase64[n & 63] : '=';
    }
    return out;
}

bool fromBase64(std::string_view text, std::string& out) {
    if (text.size() % 4 != 0) return false;
    std::uint32_t n = 0;
    int bits = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '=') {
            // The first '=' may stand only in the last two places.
            if (i + 2 < text.size()) return false;  // padding only at the end
            break;
        }
        const auto pos = kBase64.find(c);
        if (pos == std::string_view::npos) return false;
        // Bits already written out stay in the number and are shifted off its top; the mask below
        // hides them. For "TQ==" twelve bits arrive, eight become 0x4D and the last four are
        // dropped.
        n = (n << 6) | static_cast<std::uint32_t>(pos);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((n >> bits) & 0xFF);
        }
    }
    return true;
}

}  // namespace

Result<std::string> sealSecret(std::string_view secret, std::string_view) {
    // The structure has no const pointer, hence the cast; the call only reads its input.
    DATA_BLOB in{static_cast<DWORD>(secret.size()), reinterpret_cast<BYTE*>(const_cast<char*>(secret.data()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"Corvane Library device secret", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out))
        return fail("The system could not protect the device secret.");
    std::string sealed = std::string(kPrefix) + toBase64(out.pbData, out.cbData);
    // The system allocated this buffer and the caller must free it, here once its bytes are copied
    // into the text.
    LocalFree(out.pbData);
    return sealed;
}

Result<std::string> openSealedSecret(std::string_view sealed) {
    std::string bytes;
    // The prefix alone decodes to no bytes without an error, so emptiness is checked separately.
    if (!sealed.starts_with(kPrefix) || !fromBase64(sealed.substr(kPrefix.size()), bytes) || bytes.empty())
        return fail("The stored secret is not in a form this system can open.");
    DATA_BLOB in{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(bytes.data())};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return fail(ErrorKind::Forbidden, "The device secret was protected for another user or computer.");
    std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
    // Wipes the system's copy of the plain secret before its memory is given back.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return plain;
}

}  // namespace corvane::platform
