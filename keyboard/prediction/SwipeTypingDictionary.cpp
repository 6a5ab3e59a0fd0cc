/*
 * Keeps the words of a language twice, in one set and in sets by character count. The constructor
 * and the table reader both store through add, which folds a word to its key, and contains folds
 * its argument the same way. The two containers therefore hold the same keys, and words with a
 * length needs no scan of the whole store.
 */
#include "keyboard/prediction/SwipeTypingDictionary.h"

#include "keyboard/prediction/WordCase.h"
#include "platform/Bundle.h"
#include "platform/store/Containers.h"
#include "platform/text/Text.h"

namespace orvale::keyboard {

SwipeTypingDictionary::SwipeTypingDictionary(const std::vector<std::string>& words) {
  for (const auto& w : words) add(w);
}

std::shared_ptr<SwipeTypingDictionary> SwipeTypingDictionary::fromFrequencyTable(std::string_view table) {
  auto dictionary = std::make_shared<SwipeTypingDictionary>();
  std::size_t start = 0;
  while (start < table.size()) {
    // A last line without a line feed ends at the table's end; start then becomes size + 1 and the
    // loop stops.
    std::size_t end = table.find('\n', start);
    if (end == std::string_view::npos) end = table.size();
    const std::string_view line = table.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos || tab == 0) continue;
    // The count after the tab is not read, so the store knows nothing of how frequent a word is.
    dictionary->add(line.substr(0, tab));
  }
  return dictionary;
}

std::shared_ptr<SwipeTypingDictionary> SwipeTypingDictionary::forLanguage(std::string_view code) {
  const auto file = platform::Bundle::main().url(code, "tsv", "keyboard/wordfreq");
  if (!file) return nullptr;
  const auto bytes = platform::readFileBytes(*file);
  if (!bytes) return nullptr;
  // The view borrows the bytes only for this call, since add stores strings of its own.
  return fromFrequencyTable(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

void SwipeTypingDictionary::add(std::string_view word) {
  std::string key = wordKey(word);
  // Leaves before either container changes, which keeps them in step.
  if (key.empty() || words_.contains(key)) return;
  const auto length = static_cast<int>(platform::text::characterCount(key));
  // The copy must come first: after the move below, key no longer holds the word.
  wordsByLength_[length].insert(key);
  words_.insert(std::move(key));
}

bool SwipeTypingDictionary::contains(std::string_view word) const { return words_.contains(wordKey(word)); }

const SwipeTypingDictionary::WordSet& SwipeTypingDictionary::words(int length) const {
  // The result is a reference, so the empty answer needs an object that outlives the call.
  static const WordSet none;
  auto it = wordsByLength_.find(length);
  return it == wordsByLength_.end() ? none : it->second;
}

}  // namespace orvale::keyboard
