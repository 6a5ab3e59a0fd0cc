/*
 * Turns key presses into edits of the text field, and corrects the word in front of the cursor
 * when a key ends it. A typed character goes either straight in, with quotes and dashes adjusted,
 * or through autocorrectThenType, which finds the last word, asks for a suggestion and replaces
 * the word unless an exclusion forbids it. Edits are followed by a refresh of the typing context,
 * and deletions also recheck the shift state. The proxy and the view model are held weakly and
 * locked at each use, so either may be gone by the time a key arrives.
 */
#include "keyboard/typing/KeyboardTyping.h"

#include "core/models/CorrectionQualityEntry.h"
#include "core/ui/KeyboardHaptics.h"
#include "keyboard/KeyboardViewModel.h"
#include "keyboard/prediction/AutoCapitalization.h"
#include "keyboard/prediction/AutocorrectHistoryService.h"
#include "keyboard/prediction/CorrectionQualityLogService.h"
#include "keyboard/prediction/SmartPunctuation.h"
#include "keyboard/typing/KeyboardSettings.h"
#include "platform/InputStageTimer.h"
#include "platform/text/Text.h"
#include "platform/text/TextDocumentProxy.h"
#include "platform/UUID.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <unicode/uchar.h>

#include <iterator>

namespace orvale::keyboard {

namespace text = platform::text;

namespace {

constexpr std::string_view kEmDash = "\u2014";

// A character here is a string that may hold several scalars, and the first one decides how it is
// classed. An empty string gives NUL, which is neither a letter nor a blank.
char32_t firstScalar(std::string_view character) {
  auto scalars = text::toScalars(character);
  return scalars.empty() ? U'\0' : scalars.front();
}

bool isBlank(std::string_view character) { return text::isWhitespaceOrNewline(firstScalar(character)); }

// A line break or a tab ends the word before it as a space does.
bool endsWord(std::string_view c) {
  return c == "." || c == "," || c == "!" || c == "?" || (text::characterCount(c) == 1 && isBlank(c));
}

bool isNumeric(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0; }


// Whether `word` stands in `text` as a whole word, spelt and capitalised as it is.
bool standsAsAWord(std::string_view text, std::string_view word) {
  const auto partOfWord = [](std::string_view character) {
    const char32_t c = firstScalar(character);
    return text::isLetter(c) || isNumeric(c) || (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0;
  };
  // The search resumes one byte after a rejected hit, so a later whole word is still found: in
  // "Annal Ann" the "Ann" at 0 fails because "a" follows it, and the one at 6 is accepted.
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    if (!text::isCharacterBoundary(text, at)) continue;
    const std::size_t end = at + word.size();
    if (const std::size_t previous = at > 0 ? text::characterOffsetBefore(text, at, 1) : at;
        previous < at && partOfWord(text.substr(previous, at - previous)))
      continue;
    if (end < text.size() && partOfWord(text.substr(end, text::characterOffsetAfter(text, end, 1) - end))) continue;
    return true;
  }
  return false;
}

std::string typedChars(std::string_view word) { return std::to_string(text::characterCount(word)) + " chars"; }

}  // namespace

KeyboardTyping::KeyboardTyping(std::weak_ptr<platform::TextDocumentProxy> proxy, std::weak_ptr<KeyboardViewModel> viewModel,
                               std::shared_ptr<const TypingServices> services)
    : proxy_(std::move(proxy)), viewModel_(std::move(viewModel)), services_(std::move(services)) {}

// Takes two characters or more, made of letters, straight apostrophes and hyphens: "don't" passes,
// while "a", "mp3" and "(teh" do not.
bool KeyboardTyping::isCandidateWord(std::string_view word) {
  auto characters = text::characters(word);
  if (characters.size() < 2) return false;
  for (auto c : characters) {
    const char32_t first = firstScalar(c);
    if (isNumeric(first)) return false;
    if (!text::isLetter(first) && c != "'" && c != "-") return false;
  }
  return true;
}

void KeyboardTyping::refreshContext() {
  if (auto vm = viewModel_.lock()) vm->updateTypingContext();
}

void KeyboardTyping::insertThenRefresh(platform::TextDocumentProxy& proxy, std::string_view s) {
  proxy.insertText(s);
  refreshContext();
}

void KeyboardTyping::typeCharacter(std::string_view c) {
  platform::InputStageScope stage(platform::InputStage::typingRules);
  auto proxy = proxy_.lock();
  if (!proxy) return;
  const auto before = proxy->documentContextBeforeInput();
  if (endsWord(c)) {
    autocorrectThenType(*proxy, c, before);
    return;
  }
  // The setting is read only for the keys it changes: a letter goes out without it.
  const bool quote = c == "\"" || c == "'";
  // The first hyphen goes out as it is. After "a-" a second one deletes it and puts a single em
  // dash in its place.
  const bool dash = c == "-" && before && before->ends_with('-');
  if ((quote || dash) && services_->smartPunctuationEnabled()) {
    if (quote) {
      proxy->insertText(SmartPunctuation::smartQuote(c, before));
    } else {
      proxy->deleteBackward();
      proxy->insertText(kEmDash);
    }
  } else {
    proxy->insertText(c);
  }
  refreshContext();
}

void KeyboardTyping::autocorrectThenType(platform::TextDocumentProxy& proxy, std::string_view c,
                                         const std::optional<std::string>& before) {
  // With no text or a blank right before the cursor, no word is being ended, as with the second of
  // two spaces. Past this check the last piece ends exactly at the cursor, which the deletions
  // below count on.
  if (!before || before->empty() || isBlank(text::suffix(*before, 1))) return insertThenRefresh(proxy, c);
  // A replacement's deletions, its word and the key's character reach the typing context once,
  // when the hold ends, not edit by edit.
  const auto vm = viewModel_.lock();
  std::optional<KeyboardViewModel::ContextHold> hold;
  if (vm) hold.emplace(*vm);
  const std::string& t = *before;
  const std::size_t n = text::characterCount(t);
  // The limit is in characters, not bytes; with a longer context the key is typed and nothing is
  // corrected.
  if (n > kCorrectionTextLimit) return insertThenRefresh(proxy, c);
  auto piece = lastPiece(t);
  if (!piece) return insertThenRefresh(proxy, c);
  const std::string word(*piece);
  // Handled before isCandidateWord, which refuses one-character words and would leave a lone "i"
  // as it is.
  if (text::characterCount(word) == 1 && text::lowercased(word) == "i") {
    proxy.deleteBackward();
    proxy.insertText("I");
    services_->playSound(KeyboardHaptics::lightSoundID);
    return insertThenRefresh(proxy, c);
  }
  if (!isCandidateWord(word)) return insertThenRefresh(proxy, c);

  const std::string language = services_->settings()->spokenLanguage;
  std::optional<std::string> suggestion;
  if (services_->correction) {
    platform::InputStageScope spell(platform::InputStage::spellCheck);
    // The piece is a view into t, so the pointer difference is the byte offset where the word
    // starts: for "say teh" it is 4, and the text before is "say ".
    const std::string before(std::string_view(t).substr(0, static_cast<std::size_t>(piece->data() - t.data())));
    const bool startsSentence = text::trimWhitespace(before).empty() || shouldAutoCapitalize(before);
    // A word with a capital inside a sentence that already stands so in the text (said, pasted,
    // or kept when a change of it was undone) is a name the user writes that way: correcting it
    // again would change it to a word the text does not mean ("Tamsin" is no "Tamsen").
    const std::string_view firstLetter = text::prefix(word, 1);
    const bool capital = text::uppercased(firstLetter) == firstLetter && text::lowercased(firstLetter) != firstLetter;
    if (!startsSentence && capital && standsAsAWord(before, word)) return insertThenRefresh(proxy, c);
    suggestion = services_->correction(word, language, startsSentence);
  }
  if (!suggestion || *suggestion == word) return insertThenRefresh(proxy, c);

  platform::InputStageScope applying(platform::InputStage::autocorrect);
  auto entry = [&](CorrectionType type, std::optional<CorrectionSkipReason> reason) {
    CorrectionQualityEntry e;
    e.id = platform::UUID::random();
    e.timestamp = services_->clock ? services_->clock->now() : platform::Clock::system().now();
    e.originalWord = word;
    e.correctedWord = *suggestion;
    e.contextBefore = CorrectionQualityLogService::contextBefore(t, word);
    e.contextAfter = "";
    e.language = language;
    e.cursorPosition = static_cast<std::int64_t>(n);
    e.type = type;
    e.skipReason = reason;
    e.rating = CorrectionQualityRating::pending;
    if (auto* quality = services_->qualityLogService()) quality->log(std::move(e));
  };
  // The log gets the words' lengths only; the quality log keeps the words, that is its job.
  auto skip = [&](CorrectionSkipReason reason, std::string_view reasonName) {
    // The key is still typed after the entry is made: a refused correction must not swallow the
    // character.
    entry(CorrectionType::skipped, reason);
    services_->logInfo("Quality log [skipped]: " + typedChars(word) + " (suggested: " + typedChars(*suggestion) +
                           ") reason: " + std::string(reasonName) + " [lang: " + language + "]",
                       "CorrectionQuality");
    insertThenRefresh(proxy, c);
  };
  // Asked for only once there is a change to make, so a word with no suggestion costs no look at
  // the exclusions.
  const auto exclusions = services_->exclusions();
  if (exclusions->isInPersonalDictionary(word))
    return skip(CorrectionSkipReason::personalDictionary, "personal_dictionary");
  if (exclusions->isIgnored(word, *suggestion))
    return skip(CorrectionSkipReason::ignoredCorrection, "ignored_correction");

  // One deletion per character: a decomposed accent or a letter beyond the basic plane is one
  // character, so the text in front of the word stays.
  for (std::size_t i = 0, count = text::characterCount(word); i < count; ++i) proxy.deleteBackward();
  proxy.insertText(*suggestion);
  // The key's own character goes out with the word; what is noted of the correction follows.
  insertThenRefresh(proxy, c);
  services_->playSound(KeyboardHaptics::lightSoundID);
  // The recording is a coroutine started on the executor and detached, so nothing here waits for
  // its result. Without a history service or an executor it is left out, and the steps below still
  // run.
  if (auto* history = services_->historyService(); history && services_->executor)
    boost::asio::co_spawn(services_->executor,
                          history->recordCorrection(word, *suggestion, static_cast<std::int64_t>(n)),
                          boost::asio::detached);
  entry(CorrectionType::autocorrected, std::nullopt);
  services_->logInfo("Quality log [autocorrected]: " + typedChars(word) + " \u2192 " + typedChars(*suggestion) + " [lang: " +
                         language + "]",
                     "CorrectionQuality");
}

void KeyboardTyping::deleteOne(ShiftState& shift) {
  platform::InputStageScope stage(platform::InputStage::typingRules);
  if (auto proxy = proxy_.lock()) {
    // Read before the deletion, since the character pushed for undo is gone from the context
    // afterwards.
    const auto before = proxy->documentContextBeforeInput();
    if (before && !before->empty())
      if (auto vm = viewModel_.lock()) vm->pushUndo(std::string(text::suffix(*before, 1)), false);
    proxy->deleteBackward();
  }
  refreshContext();
  shift = capitalisationCheck(shift);
}

// Walks back from the end twice, first over blanks and then over the word: "say teh  " gives
// "teh". Punctuation stays attached, so "(teh" is one piece. The result is a view into t and must
// not outlive it; an empty or all-blank t gives nothing.
std::optional<std::string_view> KeyboardTyping::lastPiece(std::string_view t) {
  std::size_t end = t.size();
  while (end > 0) {
    const std::size_t previous = text::characterOffsetBefore(t, end, 1);
    if (!isBlank(t.substr(previous, end - previous))) break;
    end = previous;
  }
  if (end == 0) return std::nullopt;
  std::size_t start = end;
  while (start > 0) {
    const std::size_t previous = text::characterOffsetBefore(t, start, 1);
    if (isBlank(t.substr(previous, start - previous))) break;
    start = previous;
  }
  return t.substr(start, end - start);
}

// Counts the characters to delete, walking back from the end. With both flags set, "say don't "
// gives 6: one blank, then five characters, the apostrophe included because a letter stands before
// it. In "say 'tis" the count is 3, as the quote follows a blank.
std::size_t KeyboardTyping::wordDeletionLength(std::string_view t, bool stopAtPunctuation, bool includeTrailingWhitespace) {
  auto characters = text::characters(t);
  std::size_t count = 0;
  auto it = characters.rbegin();
  if (includeTrailingWhitespace)
    for (; it != characters.rend() && text::isWhitespaceOrNewline(firstScalar(*it)); ++it) ++count;
  for (; it != characters.rend(); ++it) {
    const char32_t c = firstScalar(*it);
    if (text::isWhitespaceOrNewline(c)) break;
    if (stopAtPunctuation && text::isPunctuation(c)) {
      // An apostrophe after a letter is part of the word ("don'", "rock'n'roll"); an opening
      // quote or one alone is not.
      const auto next = std::next(it);
      const bool apostrophe = c == U'\'' || c == U'\u2019';
      if (!apostrophe || next == characters.rend()) break;
      const char32_t before = firstScalar(*next);
      if (text::isWhitespaceOrNewline(before) || text::isPunctuation(before)) break;
    }
    ++count;
  }
  return count;
}

void KeyboardTyping::deleteWords(int count, ShiftState& shift) {
  platform::InputStageScope stage(platform::InputStage::typingRules);
  auto proxy = proxy_.lock();
  if (proxy) {
    std::string deleted;
    // A count of zero or less still makes one pass. The context is read again in each pass because
    // the one before has changed it.
    for (int i = 0; i < std::max(1, count); ++i) {
      const auto before = proxy->documentContextBeforeInput();
      if (!before || before->empty()) break;
      if (!text::trimWhitespace(*before).empty()) {
        const std::size_t n = wordDeletionLength(*before);
        // Passes go from right to left, so each removed part is put in front of the earlier ones;
        // the undo text then reads in its original order and is pushed as one entry.
        deleted.insert(0, text::suffix(*before, n));
        for (std::size_t k = 0; k < n; ++k) proxy->deleteBackward();
      } else {
        deleted.insert(0, " ");
        proxy->deleteBackward();
      }
    }
    if (!deleted.empty())
      if (auto vm = viewModel_.lock()) vm->pushUndo(deleted, false);
  }
  refreshContext();
  shift = capitalisationCheck(shift);
}

void KeyboardTyping::returnKey() {
  auto vm = viewModel_.lock();
  // The line break goes through typeCharacter, so it can correct the word before it as a space
  // does. A view model that handles the key itself prevents that; the sound plays in both cases.
  if (!vm || !vm->handleReturnKey()) typeCharacter("\n");
  services_->playSound(KeyboardHaptics::firmSoundID);
}

// The variant goes in as it is, past the quote, dash and autocorrect rules.
void KeyboardTyping::insertAccent(std::string_view variant) {
  if (auto proxy = proxy_.lock()) proxy->insertText(variant);
  refreshContext();
}

// Can only raise lowercase to shift; any other state comes back unchanged, so a deletion does not
// cancel a shift that is already on.
ShiftState KeyboardTyping::capitalisationCheck(ShiftState shift) const {
  if (shift != ShiftState::lowercase) return shift;
  auto proxy = proxy_.lock();
  if (!proxy) return shift;
  return shouldAutoCapitalize(proxy->documentContextBeforeInput()) ? ShiftState::shift : shift;
}

// Unlike capitalisationCheck, this also lowers shift to lowercase when the context does not ask
// for a capital. Caps lock is left alone, and without a text field the state stays as it is.
ShiftState KeyboardTyping::followContext(ShiftState shift) const {
  if (shift == ShiftState::capsLock) return shift;
  auto proxy = proxy_.lock();
  if (!proxy) return shift;
  return shouldAutoCapitalize(proxy->documentContextBeforeInput()) ? ShiftState::shift : ShiftState::lowercase;
}

}  // namespace orvale::keyboard
