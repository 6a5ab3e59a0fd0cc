#pragma once
// The vocabulary of word replacements: the stored list by category with a search, enabling,
// deleting after a confirmation, and the editor sheet that adds or edits one entry.

#include "core/models/VocabularyEntry.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvale {

struct VocabularyView {
  ui::Node body(ui::Context& ctx) const;

  // The entries that match `searchText` (caseless substring of either word, as typed), in
  // sections by category in category order, each keeping the stored order.
  static std::vector<std::pair<VocabularyCategory, std::vector<VocabularyEntry>>> sections(const std::vector<VocabularyEntry>& entries,
                                                                                           const std::string& searchText);
};

// One entry: its enabled mark (which toggles) and the two words; the rest of the row edits.
struct VocabularyEntryRow {
  VocabularyEntry entry;
  std::function<void()> onToggle;
  std::function<void()> onEdit;

  ui::Node body(ui::Context& ctx) const;
};

// Adds an entry (none given) or edits the given one; Save hands the finished entry over.
struct VocabularyEditorSheet {
  std::optional<VocabularyEntry> entry;
  std::function<void(VocabularyEntry)> onSave;

  ui::Node body(ui::Context& ctx) const;

  // Both words hold something besides spaces and tabs.
  static bool isValid(const std::string& recognizedWord, const std::string& replacementWord);
  // The entry Save makes: trimmed words (the recognised one lower-cased), identity and
  // creation kept from `editing`, updated now.
  static VocabularyEntry build(const std::optional<VocabularyEntry>& editing, const std::string& recognizedWord,
                               const std::string& replacementWord, VocabularyCategory category, bool isEnabled, platform::Date now);
};

}  // namespace orvale
