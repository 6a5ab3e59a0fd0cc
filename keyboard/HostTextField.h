#pragma once
// The text field of the app being typed into, standing above the keyboard on the keyboard's
// page. Its text and cursor live here, in the keyboard's process: the keyboard edits them
// through the text document proxy, and what the user types or where they move the cursor on
// the page comes back through `userDidEdit`, which announces `textDidChange` (the input view
// controller's cue to hand the proxy to the view model again).
//
// A key costs the same on an empty field and on one holding a long paste: the proxy hands the
// keyboard a window of `kContextCharacters` characters either side of the cursor, as a phone's
// text document proxy does, and every edit through it works at the cursor, looking only at the
// characters it crosses. The page follows the field by those edits (`takePageUpdate`), not by
// the whole text.

#include "platform/Published.h"
#include "platform/Signal.h"
#include "platform/text/TextDocumentProxy.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvale::keyboard {

class HostTextField final : public platform::TextDocumentProxy, public platform::ObservableObject {
public:
  // The most characters the proxy's context holds on each side of the cursor: a paragraph or a
  // long message, enough for the word being typed, the sentence it ends and an edit request.
  static constexpr std::size_t kContextCharacters = 1'000;

  // One change of the text for the page's copy, in UTF-16 code units (the page's own offsets):
  // `removed` units from `at` replaced by `inserted`; it makes revision `revision`.
  struct PageEdit {
    std::uint64_t revision = 0;
    std::size_t at = 0;
    std::size_t removed = 0;
    std::string inserted;
    bool operator==(const PageEdit&) const = default;
  };
  // What the page needs to follow the field since the last update it took: the whole text when
  // the page cannot follow by edits (it was set whole, the page asked for it, or the edits grew
  // past what is worth sending), otherwise the edits in order; and the cursor in UTF-16 units.
  struct PageUpdate {
    std::uint64_t revision = 0;
    std::size_t cursorUtf16 = 0;
    std::optional<std::string> text;
    std::vector<PageEdit> edits;
    bool operator==(const PageUpdate&) const = default;
  };

  HostTextField() = default;

  // The whole text, for the page's own edits and for tests; nothing on a key's path reads it.
  const std::string& text() const { return text_; }
  // The cursor in characters from the start. It counts the text before the cursor.
  std::size_t cursor() const;
  // The field's text and cursor as the user left them (cursor in characters, clamped).
  void userDidEdit(std::string text, std::size_t cursorCharacters);
  // Sets the text with the cursor at its end, as a field filled before the keyboard came up.
  void setText(std::string text);
  void setReturnKeyType(std::optional<int> type);

  platform::Signal<>& textDidChange() { return textDidChange_; }

  // The page's next update; the edits in it are not handed out again.
  PageUpdate takePageUpdate();
  // The page lost track of the text (it connected late or missed an edit): its next update
  // carries the whole text.
  void pageNeedsText();

  std::optional<std::string> documentContextBeforeInput() const override;
  std::optional<std::string> documentContextAfterInput() const override;
  void insertText(std::string_view text) override;
  void deleteBackward() override;
  void adjustTextPositionByCharacterOffset(long offset) override;
  std::optional<int> returnKeyType() const override { return returnKeyType_; }

private:
  void changed();
  void replacedWhole();
  void leaveRoomToType();
  void recordEdit(std::size_t at, std::size_t removed, std::string_view inserted);

  std::string text_;
  std::size_t cursorByte_ = 0;   // always on a character boundary
  std::size_t cursorUtf16_ = 0;  // the same place in UTF-16 code units
  std::optional<int> returnKeyType_ = platform::ReturnKeyType::defaultType;
  platform::Signal<> textDidChange_;

  std::uint64_t revision_ = 0;
  bool pageNeedsText_ = true;
  std::vector<PageEdit> pageEdits_;
  std::size_t pageEditBytes_ = 0;
};

}  // namespace orvale::keyboard
