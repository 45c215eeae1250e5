#pragma once
// A fake server that plays every outside service of the artwork code, each
// under a path prefix of its own, with an artwork context pointed at it.
#include <string>

#include "artwork/artwork_context.h"
#include "fakes/fake_server.h"
#include "support/test_support.h"

namespace corvane::test {

// Service prefixes on the fake server.
inline constexpr const char* kSteamStore = "/steamstore";
inline constexpr const char* kSharedCdn = "/sharedcdn";
inline constexpr const char* kLegacyCdn = "/legacycdn";
inline constexpr const char* kEpicStore = "/epicstore";
inline constexpr const char* kEpicCdn = "/epiccdn";
inline constexpr const char* kEaSite = "/easite";
inline constexpr const char* kEaMedia = "/eamedia";
inline constexpr const char* kNewsEs = "/newses";
inline constexpr const char* kNewsBr = "/newsbr";
inline constexpr const char* kWikipedia = "/wikipedia";
inline constexpr const char* kWikidata = "/wikidata";

// Every service address of a context on one fake server.
ServiceAddresses fakeServices(const FakeServer& server);

// Picture bodies of at least 1,024 bytes with the real signatures.
std::string jpegBytes(std::size_t size = 2048);
std::string pngBytes(std::size_t size = 2048);

struct ArtworkWorld {
    FakeServer server;
    TempDir data;
    http::Client artworkClient;
    http::Client metadataClient;
    ArtworkContext ctx;

    ArtworkWorld();
    // A picture at a path of the fake server.
    void picture(const std::string& path, std::string body = jpegBytes());
    // An answer of a service, as the real one sends it.
    void json(const std::string& path, std::string body);
    void html(const std::string& path, std::string body);
};

}  // namespace corvane::test
