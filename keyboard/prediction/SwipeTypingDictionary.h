#pragma once
// The word store of swipe typing: every word of a language once, and the same words grouped by
// their length in characters, the first thing a swipe's path narrows its candidates by. The
// words are the language's word-frequency table (resources/keyboard/wordfreq/<code>.tsv, the
// same words the text checker completes from), in lower case. Nothing in the keyboard makes
// one yet: it waits for the swipe-typing engine.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace orvale::keyboard {

class SwipeTypingDictionary {
public:
  using WordSet = std::unordered_set<std::string>;

  SwipeTypingDictionary() = default;
  explicit SwipeTypingDictionary(const std::vector<std::string>& words);
  // One store per language is shared by reference, never copied.
  SwipeTypingDictionary(const SwipeTypingDictionary&) = delete;
  SwipeTypingDictionary& operator=(const SwipeTypingDictionary&) = delete;

  // The words of a frequency table: "word<TAB>count" a line; "#" lines, empty lines and lines
  // without a word before the tab are skipped.
  static std::shared_ptr<SwipeTypingDictionary> fromFrequencyTable(std::string_view table);
  // The shipped table of a keyboard language ("en"); nothing when there is none.
  static std::shared_ptr<SwipeTypingDictionary> forLanguage(std::string_view code);

  // Adds a word in lower case; an empty word or one already there changes nothing.
  void add(std::string_view word);
  bool contains(std::string_view word) const;

  const WordSet& words() const { return words_; }
  const std::map<int, WordSet>& wordsByLength() const { return wordsByLength_; }
  // The words of `length` characters (an empty set when there are none).
  const WordSet& words(int length) const;

private:
  WordSet words_;
  std::map<int, WordSet> wordsByLength_;
};

}  // namespace orvale::keyboard
