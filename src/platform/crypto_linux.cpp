/*
 * Draws random bytes and computes SHA-256 through OpenSSL, either in one call or piece by piece.
 * The hasher's constructor starts a digest context, update feeds it and finish closes it.
 */
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include "platform/crypto.h"

namespace corvane::platform {

Result<> secureRandomBytes(std::span<std::uint8_t> out) {
    if (out.empty()) return {};
    if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1)
        return fail("The system's random source could not be read.");
    return {};
}

std::array<std::uint8_t, 32> sha256(std::string_view data) {
    std::array<std::uint8_t, 32> digest{};
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), digest.data(), &len, EVP_sha256(), nullptr);
    return digest;
}

// Defined here so that the header needs no OpenSSL types; it owns the context and frees it.
struct Sha256Hasher::Impl {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Impl() { EVP_MD_CTX_free(ctx); }
};

Sha256Hasher::Sha256Hasher() : impl_(std::make_unique<Impl>()) {
    EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr);
}

// Defaulted here, where Impl is complete, because unique_ptr must be able to delete it.
Sha256Hasher::~Sha256Hasher() = default;

void Sha256Hasher::update(std::string_view data) { EVP_DigestUpdate(impl_->ctx, data.data(), data.size()); }

std::array<std::uint8_t, 32> Sha256Hasher::finish() {
    std::array<std::uint8_t, 32> digest{};
    unsigned int len = 0;
    // Finalising ends the context's digest; it takes no more data without a new init, which this
    // class does only when constructed.
    EVP_DigestFinal_ex(impl_->ctx, digest.data(), &len);
    return digest;
}

}  // namespace corvane::platform
