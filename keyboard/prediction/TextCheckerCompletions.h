#pragma once
// Whole words for the partial word being typed, from the platform text checker: the
// keyboard's language code mapped to one the checker has, the typed word itself left out.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::platform {
class TextChecker;
}

namespace orvale::keyboard {

class TextCheckerCompletions {
public:
  explicit TextCheckerCompletions(platform::TextChecker& checker) : checker_(checker) {}
  TextCheckerCompletions(const TextCheckerCompletions&) = delete;
  TextCheckerCompletions& operator=(const TextCheckerCompletions&) = delete;

  // Over the process's Hunspell text checker.
  static TextCheckerCompletions& shared();

  // Up to `limit` completions in the checker's order; none for a word of fewer than two
  // characters or a language without a checker language.
  std::vector<std::string> completions(std::string_view partialWord, std::string_view language, std::size_t limit);
  // The checker language of a keyboard code: its own when available, else the first available
  // one with the same two-letter prefix; nothing for a code the table lacks ("nl", "arz").
  std::optional<std::string> resolveLanguage(std::string_view code);

private:
  platform::TextChecker& checker_;
  std::once_flag languagesRead_;
  std::vector<std::string> availableLanguages_;
};

}  // namespace orvale::keyboard
