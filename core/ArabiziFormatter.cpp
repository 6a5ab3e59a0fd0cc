#include "core/ArabiziFormatter.h"

#include "platform/text/Text.h"

#include <array>
#include <utility>

namespace orvale::ArabiziFormatter {

namespace {

// In this order: the two whole words first, the hamza-carrying alef forms before the bare alef.
constexpr std::array<std::pair<std::string_view, std::string_view>, 51> replacements = {{
    {"\u0627\u0644\u0644\u0647", "allah"},
    {"\u0644\u0644\u0647", "lillah"},
    {"\u0639", "3"},
    {"\u062D", "7"},
    {"\u0621", "2"},
    {"\u0626", "2"},
    {"\u0624", "2"},
    {"\u0623", "2a"},
    {"\u0625", "2e"},
    {"\u0622", "2a"},
    {"\u062E", "5"},
    {"\u0642", "2"},
    {"\u0635", "9"},
    {"\u0637", "6"},
    {"\u0636", "9'"},
    {"\u0630", "4"},
    {"\u063A", "3'"},
    {"\u0638", "6'"},
    {"\u062B", "th"},
    {"\u0634", "sh"},
    {"\u062C", "g"},
    {"\u0627", "a"},
    {"\u0628", "b"},
    {"\u062A", "t"},
    {"\u0646", "n"},
    {"\u064A", "y"},
    {"\u0649", "a"},
    {"\u0629", "a"},
    {"\u062F", "d"},
    {"\u0631", "r"},
    {"\u0632", "z"},
    {"\u0633", "s"},
    {"\u0641", "f"},
    {"\u0643", "k"},
    {"\u0644", "l"},
    {"\u0645", "m"},
    {"\u0647", "h"},
    {"\u0648", "w"},
    {"\u0660", "0"},
    {"\u0661", "1"},
    {"\u0662", "2"},
    {"\u0663", "3"},
    {"\u0664", "4"},
    {"\u0665", "5"},
    {"\u0666", "6"},
    {"\u0667", "7"},
    {"\u0668", "8"},
    {"\u0669", "9"},
    {"\u060C", ","},
    {"\u061B", ";"},
    {"\u061F", "?"},
}};

// Fatha, damma, kasra, shadda, sukun, fathatan, dammatan, kasratan, superscript alef, tatweel.
constexpr std::array<std::string_view, 10> removedMarks = {
    "\u064E", "\u064F", "\u0650", "\u0651", "\u0652", "\u064B", "\u064C", "\u064D", "\u0670", "\u0640"};

// Replaces every occurrence, scanning on from after each replacement. UTF-8 is
// self-synchronising, so a byte match is a match of whole scalars.
void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = s.find(from, at)) != std::string::npos) {
    s.replace(at, from.size(), to);
    at += to.size();
  }
}

}  // namespace

std::string toArabizi(std::string_view text) {
  std::string out(text);
  for (const auto& [arabic, latin] : replacements) replaceAll(out, arabic, latin);
  for (auto mark : removedMarks) replaceAll(out, mark, "");
  return out;
}

bool containsArabic(std::string_view text) {
  for (char32_t c : platform::text::toScalars(text))
    if ((c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F)) return true;
  return false;
}

}  // namespace orvale::ArabiziFormatter
