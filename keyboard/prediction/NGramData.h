#pragma once
// The word model of one language: counts of single words, of the word seen after a word, and
// of the word seen after a pair (keyed "first_second").

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace orvale::keyboard {

struct NGramData {
  using Counts = std::map<std::string, std::int64_t, std::less<>>;
  using Table = std::map<std::string, Counts, std::less<>>;

  Table bigrams;
  Table trigrams;
  Counts unigrams;

  bool empty() const { return bigrams.empty() && trigrams.empty() && unigrams.empty(); }
  // Adds every count of `other`, key by key (a missing key counts as 0).
  void add(const NGramData& other);
  // The context key of a pair.
  static std::string pairKey(std::string_view first, std::string_view second);

  bool operator==(const NGramData&) const = default;
};

}  // namespace orvale::keyboard
