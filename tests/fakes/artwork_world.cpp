/*
 * Builds a small world for artwork tests in which one local server plays all the services. Each
 * service address becomes the server's base plus a prefix of its own, so a test registers an
 * answer under that prefix and the code under test fetches it over real HTTP. The route helpers
 * differ only in the content type they send.
 */
#include "fakes/artwork_world.h"

namespace corvane::test {

ServiceAddresses fakeServices(const FakeServer& server) {
    const std::string b = server.base();
    ServiceAddresses s;
    s.SteamStore = b + kSteamStore;
    s.SteamSharedCdn = b + kSharedCdn;
    s.SteamLegacyCdn = b + kLegacyCdn;
    s.EpicStore = b + kEpicStore;
    s.EpicOfferCdn = b + kEpicCdn;
    s.EaSite = b + kEaSite;
    s.EaMedia = b + kEaMedia;
    s.NewsSiteEs = b + kNewsEs;
    s.NewsSiteBr = b + kNewsBr;
    s.Wikipedia = b + kWikipedia;
    s.Wikidata = b + kWikidata;
    // Not on the fake server: the ".test" domain is reserved and leads to no real site.
    s.MakerHome = "https://maker.test/";
    return s;
}

std::string jpegBytes(std::size_t size) {
    std::string s = "\xFF\xD8\xFF\xE0";
    // A size below 4 would cut into the signature just written.
    s.resize(size, 'j');
    return s;
}

std::string pngBytes(std::size_t size) {
    std::string s("\x89PNG\r\n\x1A\n", 8);
    s.resize(size, 'p');
    return s;
}

ArtworkWorld::ArtworkWorld() {
    ctx.DataDir = data.path();
    ctx.Services = fakeServices(server);
    // The context only borrows the clients, which are declared before it and so outlive it.
    ctx.ArtworkClient = &artworkClient;
    ctx.MetadataClient = &metadataClient;
}

void ArtworkWorld::picture(const std::string& path, std::string body) {
    server.route(path, FakeServer::bytes(std::move(body), "image/jpeg"));
}

void ArtworkWorld::json(const std::string& path, std::string body) {
    server.route(path, FakeServer::bytes(std::move(body), "application/json"));
}

void ArtworkWorld::html(const std::string& path, std::string body) {
    server.route(path, FakeServer::bytes(std::move(body), "text/html; charset=UTF-8"));
}

}  // namespace corvane::test
