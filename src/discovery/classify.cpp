/*
 * Names the company behind a title by searching its name, publisher and source together for known
 * keywords, falling back to the publisher as given.
 */
#include "discovery/classify.h"

#include <initializer_list>

#include "discovery/identity.h"
#include "support/text.h"

namespace corvane {
namespace {

// Plain substring search with case counting, so keywords must be lower case like the text they are
// sought in.
bool containsAny(std::string_view text, std::initializer_list<std::string_view> keywords) {
    for (auto k : keywords)
        if (text.find(k) != std::string_view::npos) return true;
    return false;
}

}  // namespace

std::string manufacturerFrom(std::string_view name, std::string_view publisher, std::string_view source) {
    // Joined with spaces so that a keyword cannot arise from the end of one part and the start of
    // the next.
    const std::string text = lowerCaseText(std::string(name) + " " + std::string(publisher) + " " + std::string(source));
    struct Rule {
        std::initializer_list<std::string_view> keywords;
        std::string_view exactSource;
        std::string_view label;
    };
    static const Rule rules[] = {
        {{"electronic arts", "ea games"}, "EA", "Electronic Arts (EA)"},
        {{"xbox game studios", "microsoft studios", "microsoft corporation"}, "Xbox", "Microsoft"},
        {{"ubisoft"}, "", "Ubisoft"},
        {{"rockstar"}, "", "Rockstar Games"},
        {{"activision", "blizzard"}, "", "Activision Blizzard"},
        {{"bethesda"}, "", "Bethesda"},
        {{"2k games", "2k, inc", "take-two"}, "", "2K"},
        {{"cd projekt"}, "", "CD Projekt"},
        {{"riot games"}, "", "Riot Games"},
        {{"valve"}, "", "Valve"},
        {{"capcom"}, "", "Capcom"},
        {{"square enix"}, "", "Square Enix"},
        {{"bandai namco"}, "", "Bandai Namco"},
        {{"sega"}, "", "SEGA"},
        {{"playstation", "sony interactive entertainment"}, "", "PlayStation"},
    };
    // The first matching rule wins, so order in the table matters. The source label "EA" is
    // compared whole and with its case, since so short a keyword would match inside many words.
    for (const auto& rule : rules)
        if (containsAny(text, rule.keywords) || (!rule.exactSource.empty() && source == rule.exactSource))
            return std::string(rule.label);
    return std::string(trimSpace(publisher));
}

}  // namespace corvane
