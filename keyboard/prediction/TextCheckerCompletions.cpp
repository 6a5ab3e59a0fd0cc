/*
 * Completes a partial word by way of a text checker. A request is first tested for its limit and
 * length, then its keyboard code is mapped to a language the checker has, and only then is the
 * checker asked and its answer filtered. The available languages are read once per object, so a
 * dictionary added later is not noticed.
 */
#include "keyboard/prediction/TextCheckerCompletions.h"

#include "platform/text/Text.h"
#include "platform/spelling/TextChecker.h"

#include <limits>
#include <unordered_map>

namespace orvale::keyboard {

namespace {

// Egyptian Arabic has no row: its words are not completed from the platform.
const std::unordered_map<std::string_view, std::string_view>& languageMap() {
  // Codes must match a row exactly: "en" is found, "en_US" is not.
  static const std::unordered_map<std::string_view, std::string_view> map = {
      {"en", "en_US"}, {"es", "es_ES"}, {"fr", "fr_FR"}, {"de", "de_DE"}, {"it", "it_IT"}, {"pt", "pt_PT"},
      {"pl", "pl_PL"}, {"ru", "ru_RU"}, {"ar", "ar_SA"}, {"zh", "zh_Hans"}, {"ja", "ja_JP"}, {"ko", "ko_KR"}};
  return map;
}

}  // namespace

TextCheckerCompletions& TextCheckerCompletions::shared() {
  static TextCheckerCompletions completions(platform::HunspellTextChecker::shared());
  return completions;
}

std::optional<std::string> TextCheckerCompletions::resolveLanguage(std::string_view code) {
  const auto& map = languageMap();
  const auto it = map.find(code);
  if (it == map.end()) return std::nullopt;
  // An unknown code has already left, so it never causes this read. Threads that arrive together
  // wait here, and afterwards the list is only read, which needs no lock.
  std::call_once(languagesRead_, [this] { availableLanguages_ = checker_.availableLanguages(); });
  return platform::resolveLanguage(availableLanguages_, it->second);
}

std::vector<std::string> TextCheckerCompletions::completions(std::string_view partialWord, std::string_view language,
                                                             std::size_t limit) {
  if (limit == 0 || platform::text::characterCount(partialWord) < 2) return {};
  const auto resolved = resolveLanguage(language);
  if (!resolved) return {};
  // The range counts UTF-16 units, not bytes: "été" with composed letters gives 3, though it has
  // five bytes.
  const platform::TextRange all{0, platform::utf16Length(partialWord)};
  const std::string typed = platform::text::lowercased(partialWord);
  std::vector<std::string> out;
  // The typed word itself may be one of them and is left out, so one more is asked for.
  const std::size_t asked = limit < std::numeric_limits<std::size_t>::max() ? limit + 1 : limit;
  for (auto& word : checker_.completions(all, partialWord, *resolved, asked)) {
    // With "the" and a limit of 2, three words are asked for: "The" is dropped, "they" and "then"
    // remain. When the typed word is not among them, this stops the extra one.
    if (out.size() >= limit) break;
    if (platform::text::lowercased(word) == typed) continue;
    out.push_back(std::move(word));
  }
  return out;
}

}  // namespace orvale::keyboard
