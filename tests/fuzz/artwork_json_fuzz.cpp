// Answers of the store, the encyclopedia and the knowledge base, of any shape.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "artwork/metadata.h"
#include "artwork/page_sources.h"
#include "artwork/steam_sources.h"

// Hands the same bytes to each parser of a service's JSON answer, with fixed names and ids to
// match against. The results are dropped, so a run fails only by crashing, hanging, an escaping
// exception or a sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view json(reinterpret_cast<const char*>(data), size);
    (void)corvane::appIDFromStoreSearch(json, "Far Lands");
    (void)corvane::steamMetadataFromAnswer(json, "5", "Far Lands");
    (void)corvane::steamMetadataFromAnswer(json, "5", "");
    (void)corvane::wikidataEntityFromSearch(json, "Far Lands");
    (void)corvane::wikidataClaimIDs(json, "Q1");
    (void)corvane::wikidataLabelsFromAnswer(json);
    (void)corvane::wikipediaPicture(json, "Far Lands");
    return 0;
}
