#pragma once
// Translation of the library's own texts: a catalogue per language keyed by (domain, English text).

#include <string>
#include <vector>
#include <boost/format.hpp>

namespace velk {
namespace veridane {

inline constexpr const char* kDomainAPI = "VeridaneAPI";                    // option and format names
inline constexpr const char* kDomainDetailedMsg = "VeridaneAPIDetailedMsg";  // detail lines
inline constexpr const char* kDomainSummaryMsg = "VeridaneAPISummaryMsg";    // summary texts

enum Language : int { English = 0, Japanese = 1 };

// English when the code begins with "en", Japanese for every other code (the empty one too).
int languageIndex(const std::string& code);

// One setting for the whole process, Japanese until first set; the last call wins.
void setLanguage(int index);
int language();
// Puts the process back to its load-time language.
void resetLanguageForTests();

// The text in the current language; the English text itself when the catalogue has no entry.
// Returned by value so that a temporary argument can never leave a dangling reference.
std::string translate(const std::string& domain, const std::string& english);

// A detail line in the current language, its %1%... filled with the arguments.
inline std::string detailed(const char* english) { return translate(kDomainDetailedMsg, english); }

template <class... Args>
std::string detailed(const char* english, const Args&... args) {
    boost::format format(translate(kDomainDetailedMsg, english));
    (format % ... % args);
    return format.str();
}

struct CatalogueEntry {
    const char* domain;
    const char* english;
    const char* japanese;
};

// Every entry of the Japanese catalogue, in table order (the English catalogue has none).
const std::vector<CatalogueEntry>& japaneseCatalogueEntries();

}  // namespace veridane
}  // namespace velk
