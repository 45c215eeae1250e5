/*
 * Fills buffers with random bytes and computes SHA-256 digests through the Windows CNG API. One
 * function hashes a whole string in a single call, while the hasher takes its data in pieces: the
 * constructor opens a provider and a hash object, update feeds that object and finish reads the
 * digest from it. The hash object is created without CNG's reusable flag, so a hasher yields one
 * digest and takes no more data after finish.
 */
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

#include "platform/crypto.h"

namespace corvane::platform {

Result<> secureRandomBytes(std::span<std::uint8_t> out) {
    // An empty span counts as success without asking the system for anything.
    if (out.empty()) return {};
    NTSTATUS st = BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (st < 0) return fail("The system's random source could not be read.");
    return {};
}

std::array<std::uint8_t, 32> sha256(std::string_view data) {
    std::array<std::uint8_t, 32> digest{};
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) return digest;
    if (BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) >= 0) {
        // BCryptHashData takes a ULONG length; feed large inputs in slices.
        std::size_t off = 0;
        while (off < data.size()) {
            // A slice is at most 2^30 bytes, so the cast to ULONG cannot cut the length short: 2.5
            // GiB goes in as 1, 1 and 0.5 GiB.
            ULONG n = static_cast<ULONG>(std::min<std::size_t>(data.size() - off, 1u << 30));
            BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data() + off)), n, 0);
            off += n;
        }
        BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
        BCryptDestroyHash(hash);
    }
    BCryptCloseAlgorithmProvider(alg, 0);
    return digest;
}

struct Sha256Hasher::Impl {
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // The hash object is destroyed before the provider it came from, and the null checks cover a
    // constructor that stopped part way.
    ~Impl() {
        if (hash) BCryptDestroyHash(hash);
        if (alg) BCryptCloseAlgorithmProvider(alg, 0);
    }
};

Sha256Hasher::Sha256Hasher() : impl_(std::make_unique<Impl>()) {
    if (BCryptOpenAlgorithmProvider(&impl_->alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) {
        impl_->alg = nullptr;
        return;
    }
    if (BCryptCreateHash(impl_->alg, &impl_->hash, nullptr, 0, nullptr, 0, 0) < 0) impl_->hash = nullptr;
}

Sha256Hasher::~Sha256Hasher() = default;

void Sha256Hasher::update(std::string_view data) {
    if (!impl_->hash) return;
    std::size_t off = 0;
    while (off < data.size()) {
        ULONG n = static_cast<ULONG>(std::min<std::size_t>(data.size() - off, 1u << 30));
        BCryptHashData(impl_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data() + off)), n, 0);
        off += n;
    }
}

// A provider that failed to open leaves the digest all zeros, which no
// published digest matches.
std::array<std::uint8_t, 32> Sha256Hasher::finish() {
    std::array<std::uint8_t, 32> digest{};
    if (impl_->hash) BCryptFinishHash(impl_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    return digest;
}

}  // namespace corvane::platform
