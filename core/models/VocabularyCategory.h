#pragma once
// The kind of a vocabulary entry, with the name, symbol and colour the vocabulary screen
// shows it under.

#include "core/models/NamedColor.h"
#include "platform/RawEnum.h"

#include <string_view>

namespace orvale {

enum class VocabularyCategory { name, company, acronym, slang, technical, other };
ORVALE_RAW_ENUM(VocabularyCategory, {VocabularyCategory::name, "name"}, {VocabularyCategory::company, "company"},
                {VocabularyCategory::acronym, "acronym"}, {VocabularyCategory::slang, "slang"},
                {VocabularyCategory::technical, "technical"}, {VocabularyCategory::other, "other"})

inline std::string_view id(VocabularyCategory c) { return platform::rawValue(c); }
std::string_view displayName(VocabularyCategory c);
// Symbol name.
std::string_view icon(VocabularyCategory c);
NamedColor color(VocabularyCategory c);

}  // namespace orvale
