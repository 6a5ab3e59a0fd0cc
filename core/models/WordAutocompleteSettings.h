/*
 * Defines the completion source setting as a small value that can be compared, hashed and stored
 * as JSON. The raw values are the stored form, while the display texts are looked up separately.
 */
#pragma once
// Where the keyboard's word completions come from while a context is active.

#include "platform/RawEnum.h"
#include "platform/json/JSONFwd.h"

#include <functional>
#include <string_view>

namespace orvale {

// The order matters: the text table is indexed by these numbers.
enum class WordAutocompleteSource { system, ai, both, disabled };
// Renaming a raw value makes settings already stored under the old one unreadable.
ORVALE_RAW_ENUM(WordAutocompleteSource, {WordAutocompleteSource::system, "system"}, {WordAutocompleteSource::ai, "ai"},
                {WordAutocompleteSource::both, "both"}, {WordAutocompleteSource::disabled, "disabled"})

std::string_view displayName(WordAutocompleteSource s);
// Symbol name.
std::string_view icon(WordAutocompleteSource s);
std::string_view description(WordAutocompleteSource s);

struct WordAutocompleteSettings {
  WordAutocompleteSource source = WordAutocompleteSource::system;

  bool operator==(const WordAutocompleteSettings&) const = default;

  platform::json::Json toJSON() const;
  static WordAutocompleteSettings fromJSON(const platform::json::Json& j);
};

}  // namespace orvale

template <>
struct std::hash<orvale::WordAutocompleteSettings> {
  // Covers the one field that equality compares, so equal settings hash alike. A field added later
  // is compared automatically but would not enter the hash by itself.
  std::size_t operator()(const orvale::WordAutocompleteSettings& s) const noexcept {
    return std::hash<int>{}(static_cast<int>(s.source));
  }
};
