#pragma once
// Arabic-script text written in Arabizi: Latin letters, with digits for the sounds Latin
// lacks (3 for ain, 7 for hah), by a fixed, ordered list of replacements.

#include <string>
#include <string_view>

namespace orvale {

namespace ArabiziFormatter {
// Runs every replacement in order, then removes the short vowels, shadda, sukun, tanween,
// superscript alef and tatweel. Text without Arabic script comes back unchanged.
std::string toArabizi(std::string_view text);
// True when some scalar lies in U+0600..U+06FF or U+0750..U+077F.
bool containsArabic(std::string_view text);
}  // namespace ArabiziFormatter

// The same two, as properties of a text.
inline std::string arabizi(std::string_view text) { return ArabiziFormatter::toArabizi(text); }
inline bool containsArabic(std::string_view text) { return ArabiziFormatter::containsArabic(text); }

}  // namespace orvale
