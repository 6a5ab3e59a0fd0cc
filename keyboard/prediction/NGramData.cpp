/*
 * Merges word models by summing their counts, and builds the context key for trigram look-ups.
 */
#include "keyboard/prediction/NGramData.h"

namespace orvale::keyboard {

namespace {
void addCounts(NGramData::Counts& into, const NGramData::Counts& from) {
  for (const auto& [word, count] : from) into[word] += count;
}
void addTable(NGramData::Table& into, const NGramData::Table& from) {
  for (const auto& [context, counts] : from) addCounts(into[context], counts);
}
}  // namespace

void NGramData::add(const NGramData& other) {
  addTable(bigrams, other.bigrams);
  addTable(trigrams, other.trigrams);
  addCounts(unigrams, other.unigrams);
}

// "see" and "you" give "see_you"; the predictor's tokenizer yields only letters and apostrophes,
// so learned words cannot contain the separator.
std::string NGramData::pairKey(std::string_view first, std::string_view second) {
  std::string key;
  key.reserve(first.size() + 1 + second.size());
  key.append(first).append("_").append(second);
  return key;
}

}  // namespace orvale::keyboard
