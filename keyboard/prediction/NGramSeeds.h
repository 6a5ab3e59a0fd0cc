#pragma once
// The built-in n-gram seeds of the keyboard's thirteen languages. Each language's rows are a
// tab-separated file compiled into the program (resources/keyboard/ngrams/<code>.tsv):
//   bigram  <word> <next> <count>
//   trigram <first> <second> <next> <count>
//   unigram <word> <count>
// in table order. A language's file is parsed once, on its first use.

#include "keyboard/prediction/NGramData.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::keyboard {

struct NGramSeedTable {
  struct Bigram {
    std::string word, next;
    std::int64_t count = 0;
  };
  struct Trigram {
    std::string first, second, next;
    std::int64_t count = 0;
  };
  struct Unigram {
    std::string word;
    std::int64_t count = 0;
  };
  std::vector<Bigram> bigrams;
  std::vector<Trigram> trigrams;
  std::vector<Unigram> unigrams;
};

// The codes that have seeds of their own.
inline constexpr std::array<std::string_view, 13> kSeedLanguages = {"en", "pl", "es", "fr", "de", "it", "pt",
                                                                    "ru", "ar", "arz", "zh", "ja", "ko"};

// The compiled-in text of a language's seed file; empty for a code without one.
std::string_view embeddedSeedText(std::string_view code);

// Rows of a seed file; a line that is not one of the three row forms is skipped.
NGramSeedTable parseSeedTable(std::string_view text);

// The parsed seeds of one of kSeedLanguages (parsed on first use, then kept); nullptr for any
// other code. Safe from any thread.
const NGramSeedTable* seedTable(std::string_view code);

// Adds the rows to `data`: a bigram row counts the pair and both of its words' unigrams, a
// trigram row only its pair's context, a unigram row its word on top of its bigram rows.
void addSeedRows(const NGramSeedTable& table, NGramData& data);

}  // namespace orvale::keyboard
