#pragma once
// The offer to revert the last autocorrection: found from the text before the cursor and the
// autocorrect history (a correction under 30 s old that produced the last word), and, when
// taken, the typed word put back, learnt as a personal word and never corrected that way again.

#include "keyboard/typing/TypingServices.h"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace orvale::platform {
class TextDocumentProxy;
}

namespace orvale::keyboard {

class AutocorrectHistoryService;

struct AutocorrectUndoSuggestion {
  std::string originalWord;   // what the user typed
  std::string correctedWord;  // what autocorrect put in its place, now ending the text
  bool operator==(const AutocorrectUndoSuggestion&) const = default;
};

struct AutocorrectUndo {
  static constexpr std::size_t kTextLimit = 5'000;
  static constexpr std::size_t kWordLimit = 50;

  // The last word of `text` stripped of its punctuation, when it could be a corrected word.
  static std::optional<std::string> candidateWord(std::string_view text);
  static boost::asio::awaitable<std::optional<AutocorrectUndoSuggestion>> find(std::string text,
                                                                                AutocorrectHistoryService& history);
  // The same at once on the calling thread (the prediction row's refresh).
  static std::optional<AutocorrectUndoSuggestion> findNow(std::string_view text, const AutocorrectHistoryService& history);
  // Puts the typed word back; false (and nothing done) without a proxy. The history updates
  // run afterwards in their own task.
  static bool undo(const AutocorrectUndoSuggestion& suggestion, platform::TextDocumentProxy* proxy,
                   const TypingServices& services);
};

}  // namespace orvale::keyboard
