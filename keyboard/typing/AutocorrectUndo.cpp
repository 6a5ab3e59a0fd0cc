/*
 * Finds an autocorrection that can be reverted and reverts it. The text before the cursor yields a
 * candidate word, which the history maps back to what was typed; undo then swaps the words in the
 * document at once and leaves the history changes to a detached coroutine.
 */
#include "keyboard/typing/AutocorrectUndo.h"

#include "core/ui/KeyboardHaptics.h"
#include "keyboard/prediction/AutocorrectHistoryService.h"
#include "keyboard/typing/KeyboardTyping.h"
#include "platform/text/Text.h"
#include "platform/text/TextDocumentProxy.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace orvale::keyboard {

namespace text = platform::text;

std::optional<std::string> AutocorrectUndo::candidateWord(std::string_view t) {
  if (t.empty() || text::characterCount(t) > kTextLimit) return std::nullopt;
  auto piece = KeyboardTyping::lastPiece(t);
  // The piece and the trimmed word are views into the caller's text, so only the final return
  // makes a copy.
  if (!piece) return std::nullopt;
  auto word = text::trimPunctuation(*piece);
  if (word.empty() || text::characterCount(word) > kWordLimit) return std::nullopt;
  // Only letters, apostrophes and hyphens pass, so "don't" is accepted and "abc1" is not. A
  // character is judged by its first scalar, which lets a letter carry combining marks.
  for (auto c : text::characters(word)) {
    auto scalars = text::toScalars(c);
    if (c != "'" && c != "-" && (scalars.empty() || !text::isLetter(scalars.front()))) return std::nullopt;
  }
  return std::string(word);
}

std::optional<AutocorrectUndoSuggestion> AutocorrectUndo::findNow(std::string_view t, const AutocorrectHistoryService& history) {
  auto word = candidateWord(t);
  if (!word) return std::nullopt;
  auto original = history.originalWordNow(*word);
  // A pair that differs only in case is no offer.
  if (!original || original->empty() || text::characterCount(*original) > kWordLimit ||
      text::equalsIgnoringCase(*original, *word))
    return std::nullopt;
  return AutocorrectUndoSuggestion{*original, *word};
}

boost::asio::awaitable<std::optional<AutocorrectUndoSuggestion>> AutocorrectUndo::find(std::string t,
                                                                                        AutocorrectHistoryService& history) {
  co_return findNow(t, history);
}

namespace {
// The suggestion is taken by value because undo returns before this finishes. The history is a
// bare pointer and must outlive the coroutine.
boost::asio::awaitable<void> forgetCorrection(AutocorrectHistoryService* history, AutocorrectUndoSuggestion s) {
  co_await history->addToPersonalDictionary(s.originalWord);
  co_await history->ignoreCorrection(s.originalWord, s.correctedWord);
  std::function<void(std::vector<AutocorrectEntry>&)> dropUndone = [original = s.originalWord](auto& entries) {
    std::erase_if(entries, [&](const AutocorrectEntry& e) { return text::equalsIgnoringCase(e.originalWord, original); });
  };
  co_await history->changeRecentCorrections(dropUndone);
}
}  // namespace

bool AutocorrectUndo::undo(const AutocorrectUndoSuggestion& s, platform::TextDocumentProxy* proxy,
                           const TypingServices& services) {
  if (!proxy) return false;
  services.playSound(KeyboardHaptics::firmSoundID);
  // The lengths only: the shared log never holds what the user typed.
  services.logInfo("Autocorrect undo: " + std::to_string(text::characterCount(s.correctedWord)) + " chars \u2192 " +
                       std::to_string(text::characterCount(s.originalWord)) + " chars",
                   "Autocorrect");
  // The line break or tab that ended the word stays what it was; a mark becomes a space.
  std::string ending = " ";
  if (auto before = proxy->documentContextBeforeInput()) {
    if (const auto word = KeyboardTyping::lastPiece(*before)) {
      // The piece is a view into the text, so pointer distance gives its end. For the piece "the"
      // in "the\n", wordEnd is 3 and the ending is the line break.
      const std::size_t wordEnd = static_cast<std::size_t>(word->data() - before->data()) + word->size();
      if (wordEnd < before->size()) ending = before->substr(wordEnd);
    }
    // The count is taken once, from the text as it was before the first deletion.
    for (std::size_t i = 0, n = KeyboardTyping::wordDeletionLength(*before); i < n; ++i) proxy->deleteBackward();
  }
  proxy->insertText(s.originalWord + ending);
  if (auto* history = services.historyService(); history && services.executor)
    boost::asio::co_spawn(services.executor, forgetCorrection(history, s), boost::asio::detached);
  return true;
}

}  // namespace orvale::keyboard
