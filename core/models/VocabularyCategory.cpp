/*
 * Looks up a category's label, symbol and colour in one static table, which the three public
 * functions share through info.
 */
#include "core/models/VocabularyCategory.h"

namespace orvale {

namespace {
struct VocabularyCategoryInfo {
  std::string_view displayName, icon;
  NamedColor color;
};
const VocabularyCategoryInfo& info(VocabularyCategory c) {
  // The enumerator's value is the row index, so rows must keep the enum's order: slang is 3 and
  // takes the fourth row.
  static const VocabularyCategoryInfo table[] = {
      {"Name", "person.fill", NamedColor::blue},        {"Company", "building.2.fill", NamedColor::purple},
      {"Acronym", "textformat.abc", NamedColor::orange}, {"Slang", "bubble.left.fill", NamedColor::pink},
      {"Technical", "wrench.fill", NamedColor::green},  {"Other", "tag.fill", NamedColor::gray},
  };
  return table[static_cast<std::size_t>(c)];
}
}  // namespace

std::string_view displayName(VocabularyCategory c) { return info(c).displayName; }
std::string_view icon(VocabularyCategory c) { return info(c).icon; }
NamedColor color(VocabularyCategory c) { return info(c).color; }

}  // namespace orvale
