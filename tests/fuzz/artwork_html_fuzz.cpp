// Web pages are hostile input: every extraction over page text must end
// quickly and never read outside the text, whatever the markup.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "artwork/html_text.h"
#include "artwork/page_sources.h"
#include "artwork/steam_sources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string prepared = corvane::preparePageText(text);
    (void)corvane::declaredPageImages(prepared);
    for (const auto& url : corvane::pageImageCandidates(prepared))
        if (url.rfind("https://", 0) != 0) __builtin_trap();
    (void)corvane::epicProductLinks(text, "https://store.test");
    (void)corvane::appIDFromSuggestions(text, "Far Lands");
    (void)corvane::appIDFromSearchPage(text, "Far Lands");
    (void)corvane::stripTags(text);
    (void)corvane::metaContent(text, "og:title", false);
    return 0;
}
