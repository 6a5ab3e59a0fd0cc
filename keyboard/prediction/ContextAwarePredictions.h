#pragma once
// Guesses what kind of text the user is writing from keywords in the text before the cursor
// and the active keyboard context's name, and offers a few words that suit it. Every test is
// a plain substring test on lower-cased text, so markers also match inside longer words
// ("lol" in "lollipop", "let " in "let me know"). Nothing here changes after creation, so
// the operations are plain const calls.

#include "keyboard/prediction/TypingContextType.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::keyboard {

class ContextAwarePredictions {
public:
  static const ContextAwarePredictions& shared();

  // The first matching rule decides: the context name (work, email, personal, casual,
  // creative), then e-mail, chat, code and formal markers in the text; otherwise unknown.
  TypingContextType detectContext(std::string_view text, const std::optional<std::string>& contextName) const;
  // Common words that begin with the prefix (the prefix itself included), at most seven;
  // the first seven for an empty prefix. The type and language do not change the answer.
  std::vector<std::string> completions(std::string_view prefix, std::optional<TypingContextType> context,
                                       const std::optional<std::string>& language) const;
  // The word list of the type, in the language's own form for "pl", "es", "fr" and "de" where
  // there is one, otherwise the general list.
  static std::vector<std::string> nextWords(TypingContextType context, const std::optional<std::string>& language);
};

}  // namespace orvale::keyboard
