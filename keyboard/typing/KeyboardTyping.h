#pragma once
// What the QWERTY keyboard's keys do to the host text, through the text document proxy only:
// character entry (smart punctuation, and autocorrection of the word a space or a sentence
// mark ends), deleting one character or whole words (each put on the undo stack), the return
// key, a chosen accent, and the automatic shift. After every edit the view model refreshes its
// typing context. Without a proxy nothing is typed; without a view model nothing is pushed
// or refreshed. Proxy and view model are held weakly: a key that outlives them does nothing.

#include "keyboard/typing/ShiftState.h"
#include "keyboard/typing/TypingServices.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvale::platform {
class TextDocumentProxy;
}

namespace orvale::keyboard {

class KeyboardViewModel;

class KeyboardTyping {
public:
  // Beyond this many characters before the cursor no correction is tried.
  static constexpr std::size_t kCorrectionTextLimit = 10'000;

  KeyboardTyping(std::weak_ptr<platform::TextDocumentProxy> proxy, std::weak_ptr<KeyboardViewModel> viewModel,
                 std::shared_ptr<const TypingServices> services);

  // Types one character (a one-character string), possibly in its typographic form, after
  // correcting the word it ends.
  void typeCharacter(std::string_view character);
  // The delete key's tap: one character, remembered for undo; then the automatic shift.
  void deleteOne(ShiftState& shift);
  // A swipe on delete: `count` words (at least one), remembered as one deletion.
  void deleteWords(int count, ShiftState& shift);
  // The return key: the view model's own handling, else a newline.
  void returnKey();
  // A variant from the accent pop-up, inserted as it is (no smart punctuation, no correction).
  void insertAccent(std::string_view variant);
  // The automatic shift: lower case becomes shift where a sentence starts; shift is never
  // turned off and caps lock never changed.
  ShiftState capitalisationCheck(ShiftState shift) const;
  // The shift after the text before the cursor changed by something other than a key (a
  // dictation, a clipboard item, an insertion from the app): shift where a sentence starts, else
  // lower case, so a shift left on for a start that text has now filled goes off; caps lock stays.
  ShiftState followContext(ShiftState shift) const;

  // At least two characters, none numeric, each a letter, an apostrophe or a hyphen-minus.
  static bool isCandidateWord(std::string_view word);
  // The last piece of `text` between whitespace or line breaks (trailing ones skipped), or
  // nothing when there is none: the word a space, a tab or a line break typed now would end.
  static std::optional<std::string_view> lastPiece(std::string_view text);
  // The characters to delete for the word at the end of `text`: its trailing whitespace (unless
  // told not to), then the run of characters before it up to whitespace (or, when told, also
  // up to punctuation other than an apostrophe that follows a letter). Text of whitespace only
  // goes whole.
  static std::size_t wordDeletionLength(std::string_view text, bool stopAtPunctuation = false,
                                        bool includeTrailingWhitespace = true);

  const TypingServices& services() const { return *services_; }

private:
  void insertThenRefresh(platform::TextDocumentProxy& proxy, std::string_view text);
  void refreshContext();
  void autocorrectThenType(platform::TextDocumentProxy& proxy, std::string_view character,
                           const std::optional<std::string>& before);

  std::weak_ptr<platform::TextDocumentProxy> proxy_;
  std::weak_ptr<KeyboardViewModel> viewModel_;
  std::shared_ptr<const TypingServices> services_;
};

}  // namespace orvale::keyboard
