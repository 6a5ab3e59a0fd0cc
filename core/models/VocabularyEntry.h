#pragma once
// A word or phrase that recognition tends to get wrong and the text to put in its place,
// and the replacement that every dictated transcript passes through.

#include "core/models/VocabularyCategory.h"
#include "platform/text/Dates.h"
#include "platform/UUID.h"
#include "platform/json/JSONFwd.h"

#include <string>
#include <string_view>
#include <vector>

namespace orvale {

struct VocabularyEntry {
  platform::UUID id;
  std::string recognizedWord;   // matched without regard to case
  std::string replacementWord;  // inserted exactly as stored
  VocabularyCategory category = VocabularyCategory::other;
  bool isEnabled = true;
  platform::Date createdAt;
  platform::Date updatedAt;

  bool operator==(const VocabularyEntry&) const = default;

  // Stores `recognizedWord` lower-cased (full Unicode mapping, any locale); decoding and
  // assigning the field directly keep the text as given.
  static VocabularyEntry make(platform::UUID id, std::string_view recognizedWord, std::string replacementWord,
                              VocabularyCategory category, bool isEnabled, platform::Date createdAt,
                              platform::Date updatedAt);

  // Four example entries, built once on first use.
  static const std::vector<VocabularyEntry>& samples();

  platform::json::Json toJSON() const;
  static VocabularyEntry fromJSON(const platform::json::Json& j);
};

// Applies the enabled entries in list order, each to the result of the ones before: every
// non-overlapping occurrence of the recognized word, found as a plain substring without
// regard to case, is replaced by the replacement word; inserted text is not searched again
// by the same entry.
std::string applyVocabulary(std::string_view text, const std::vector<VocabularyEntry>& entries);

}  // namespace orvale
