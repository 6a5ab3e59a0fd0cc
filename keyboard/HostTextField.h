#pragma once
// The text field of the app being typed into, standing above the keyboard on the keyboard's
// page. Its text and cursor live here, in the keyboard's process: the keyboard edits them
// through the text document proxy, and what the user types or where they move the cursor on
// the page comes back through `userDidEdit`, which announces `textDidChange` (the input view
// controller's cue to hand the proxy to the view model again).

#include "platform/Published.h"
#include "platform/Signal.h"
#include "platform/TextDocumentProxy.h"

#include <cstddef>
#include <string>

namespace orvale::keyboard {

class HostTextField final : public platform::TextDocumentProxy, public platform::ObservableObject {
public:
  HostTextField() = default;

  const std::string& text() const { return text_; }
  // The cursor in characters from the start.
  std::size_t cursor() const;
  // The field's text and cursor as the user left them (cursor in characters, clamped).
  void userDidEdit(std::string text, std::size_t cursorCharacters);
  // Sets the text with the cursor at its end, as a field filled before the keyboard came up.
  void setText(std::string text);
  void setReturnKeyType(std::optional<int> type);

  platform::Signal<>& textDidChange() { return textDidChange_; }

  std::optional<std::string> documentContextBeforeInput() const override;
  std::optional<std::string> documentContextAfterInput() const override;
  void insertText(std::string_view text) override;
  void deleteBackward() override;
  void adjustTextPositionByCharacterOffset(long offset) override;
  std::optional<int> returnKeyType() const override { return returnKeyType_; }

private:
  void changed();
  std::string text_;
  std::size_t cursorByte_ = 0;  // always on a character boundary
  std::optional<int> returnKeyType_ = platform::ReturnKeyType::defaultType;
  platform::Signal<> textDidChange_;
};

}  // namespace orvale::keyboard
