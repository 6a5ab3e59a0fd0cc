/*
 * Builds, stores and applies vocabulary entries. Entries come from make, which lower-cases the
 * recognized word, or from fromJSON, which does not; applyVocabulary works with both because its
 * search ignores case. It passes the text through the list one entry at a time, so list order
 * affects the result.
 */
#include "core/models/VocabularyEntry.h"

#include "platform/text/Text.h"
#include "platform/json/JSONCoding.h"

#include <chrono>

namespace orvale {

VocabularyEntry VocabularyEntry::make(platform::UUID id, std::string_view recognizedWord, std::string replacementWord,
                                      VocabularyCategory category, bool isEnabled, platform::Date createdAt,
                                      platform::Date updatedAt) {
  return VocabularyEntry{id,        platform::text::lowercased(recognizedWord), std::move(replacementWord), category,
                         isEnabled, createdAt,                                  updatedAt};
}

const std::vector<VocabularyEntry>& VocabularyEntry::samples() {
  // The random ids and the dates are fixed on the first call and stay the same for the rest of the
  // run.
  static const std::vector<VocabularyEntry> list = [] {
    auto now = std::chrono::system_clock::now();
    auto entry = [&](std::string_view recognized, std::string replacement, VocabularyCategory category) {
      return make(platform::UUID::random(), recognized, std::move(replacement), category, true, now, now);
    };
    return std::vector<VocabularyEntry>{
        entry("john appleseed", "John Appleseed", VocabularyCategory::name),
        entry("acme corp", "ACME Corp.", VocabularyCategory::company),
        entry("asap", "ASAP", VocabularyCategory::acronym),
        entry("gonna", "going to", VocabularyCategory::slang),
    };
  }();
  return list;
}

platform::json::Json VocabularyEntry::toJSON() const {
  return platform::json::ObjectWriter()
      .set("id", id)
      .set("recognizedWord", recognizedWord)
      .set("replacementWord", replacementWord)
      .set("category", category)
      .set("isEnabled", isEnabled)
      .set("createdAt", createdAt)
      .set("updatedAt", updatedAt)
      .take();
}

VocabularyEntry VocabularyEntry::fromJSON(const platform::json::Json& j) {
  platform::json::ObjectReader r(j);
  // The default values in the struct play no part here: a record without "isEnabled" is an error,
  // not an enabled entry.
  return VocabularyEntry{r.required<platform::UUID>("id"),
                         r.required<std::string>("recognizedWord"),
                         r.required<std::string>("replacementWord"),
                         r.required<VocabularyCategory>("category"),
                         r.required<bool>("isEnabled"),
                         r.required<platform::Date>("createdAt"),
                         r.required<platform::Date>("updatedAt")};
}

std::string applyVocabulary(std::string_view text, const std::vector<VocabularyEntry>& entries) {
  std::string current(text);
  for (const auto& entry : entries) {
    if (!entry.isEnabled || entry.recognizedWord.empty()) continue;
    std::string out;
    std::size_t from = 0;
    // Positions refer to current, which stays unchanged while out is built, so replacements of
    // another length do not shift them. With "a" to "aa", "banana" grows as "baa", "baanaa",
    // "baanaanaa".
    while (auto match = platform::text::findIgnoringCase(current, entry.recognizedWord, from)) {
      out.append(current, from, match->begin - from);
      out += entry.replacementWord;
      // The end comes from the match, not from the recognized word's size, because texts equal
      // apart from case can differ in byte length.
      from = match->end;
      if (match->end == match->begin) break;  // never loop on an empty match
    }
    // Copies what follows the last match, or the whole text when nothing matched.
    out.append(current, from, std::string::npos);
    // The next entry searches this result, including the words just inserted.
    current = std::move(out);
  }
  return current;
}

}  // namespace orvale
