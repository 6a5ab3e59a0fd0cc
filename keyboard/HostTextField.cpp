#include "keyboard/HostTextField.h"

#include "platform/Text.h"

#include <algorithm>

namespace orvale::keyboard {

namespace text = platform::text;

std::size_t HostTextField::cursor() const { return text::characterCount(std::string_view(text_).substr(0, cursorByte_)); }

void HostTextField::userDidEdit(std::string newText, std::size_t cursorCharacters) {
  text_ = std::move(newText);
  auto bounds = text::characterBoundaries(text_);
  cursorByte_ = bounds[std::min(cursorCharacters, bounds.size() - 1)];
  changed();
  textDidChange_.emit();
}

void HostTextField::setText(std::string newText) {
  text_ = std::move(newText);
  cursorByte_ = text_.size();
  changed();
}

void HostTextField::setReturnKeyType(std::optional<int> type) {
  returnKeyType_ = type;
  changed();
}

std::optional<std::string> HostTextField::documentContextBeforeInput() const { return text_.substr(0, cursorByte_); }

std::optional<std::string> HostTextField::documentContextAfterInput() const { return text_.substr(cursorByte_); }

void HostTextField::insertText(std::string_view inserted) {
  text_.insert(cursorByte_, inserted);
  cursorByte_ += inserted.size();
  // An insertion can join with its neighbours into one character (a combining mark); keep the
  // cursor on a boundary.
  auto bounds = text::characterBoundaries(text_);
  cursorByte_ = *std::lower_bound(bounds.begin(), bounds.end(), cursorByte_);
  changed();
}

void HostTextField::deleteBackward() {
  if (cursorByte_ == 0) return;
  auto bounds = text::characterBoundaries(std::string_view(text_).substr(0, cursorByte_));
  const std::size_t start = bounds[bounds.size() - 2];
  text_.erase(start, cursorByte_ - start);
  cursorByte_ = start;
  changed();
}

void HostTextField::adjustTextPositionByCharacterOffset(long offset) {
  auto bounds = text::characterBoundaries(text_);
  const long at = static_cast<long>(std::lower_bound(bounds.begin(), bounds.end(), cursorByte_) - bounds.begin());
  const long to = std::clamp(at + offset, 0L, static_cast<long>(bounds.size()) - 1);
  cursorByte_ = bounds[static_cast<std::size_t>(to)];
  changed();
}

void HostTextField::changed() { objectDidChange().emit(); }

}  // namespace orvale::keyboard
