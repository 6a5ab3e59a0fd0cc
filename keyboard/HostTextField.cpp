#include "keyboard/HostTextField.h"

#include "platform/InputStageTimer.h"
#include "platform/text/Text.h"

#include <algorithm>

namespace orvale::keyboard {

namespace text = platform::text;

namespace {

// Past these the page takes the whole text again: a burst of edits with no render between them
// (a whole field deleted character by character) is cheaper to send as its result.
constexpr std::size_t kHostFieldPageEditLimit = 512;
constexpr std::size_t kHostFieldPageEditBytes = 64 * 1024;

// UTF-16 code units of a UTF-8 text: one per scalar, two for a scalar beyond the basic plane.
std::size_t hostFieldUtf16Length(std::string_view utf8) {
  std::size_t n = 0;
  for (char ch : utf8) {
    const auto b = static_cast<unsigned char>(ch);
    if ((b & 0xC0) != 0x80) n += b >= 0xF0 ? 2 : 1;
  }
  return n;
}

}  // namespace

std::size_t HostTextField::cursor() const { return text::characterCount(std::string_view(text_).substr(0, cursorByte_)); }

void HostTextField::userDidEdit(std::string newText, std::size_t cursorCharacters) {
  // The page reports a cursor move with the text it shows: the same text only moves the cursor,
  // and the page is not sent the whole text back (an answer it would take for a change of the
  // app's, over keys typed since).
  const bool sameText = newText == text_;
  if (!sameText) {
    text_ = std::move(newText);
    leaveRoomToType();
  }
  cursorByte_ = text::prefix(text_, cursorCharacters).size();
  cursorUtf16_ = hostFieldUtf16Length(std::string_view(text_).substr(0, cursorByte_));
  if (!sameText) replacedWhole();
  changed();
  textDidChange_.emit();
}

// A text taken whole (a paste) comes in a buffer of its own size: the first key after it would
// copy the whole text to grow it. Room for a few pages of typing is made now, with the paste.
void HostTextField::leaveRoomToType() {
  constexpr std::size_t kRoom = 16 * 1024;
  if (text_.capacity() < text_.size() + kRoom / 2) text_.reserve(text_.size() + kRoom);
}

void HostTextField::setText(std::string newText) {
  text_ = std::move(newText);
  leaveRoomToType();
  cursorByte_ = text_.size();
  cursorUtf16_ = hostFieldUtf16Length(text_);
  replacedWhole();
  changed();
}

void HostTextField::setReturnKeyType(std::optional<int> type) {
  returnKeyType_ = type;
  changed();
}

HostTextField::PageUpdate HostTextField::takePageUpdate() {
  PageUpdate update;
  update.revision = revision_;
  update.cursorUtf16 = cursorUtf16_;
  if (pageNeedsText_) update.text = text_;
  else update.edits = std::move(pageEdits_);
  pageNeedsText_ = false;
  pageEdits_.clear();
  pageEditBytes_ = 0;
  return update;
}

void HostTextField::pageNeedsText() {
  pageNeedsText_ = true;
  pageEdits_.clear();
  pageEditBytes_ = 0;
  changed();
}

std::optional<std::string> HostTextField::documentContextBeforeInput() const {
  platform::InputStageScope stage(platform::InputStage::proxyRead);
  const std::size_t start = text::characterOffsetBefore(text_, cursorByte_, kContextCharacters);
  return text_.substr(start, cursorByte_ - start);
}

std::optional<std::string> HostTextField::documentContextAfterInput() const {
  platform::InputStageScope stage(platform::InputStage::proxyRead);
  const std::size_t end = text::characterOffsetAfter(text_, cursorByte_, kContextCharacters);
  return text_.substr(cursorByte_, end - cursorByte_);
}

void HostTextField::insertText(std::string_view inserted) {
  if (inserted.empty()) return;
  const std::size_t at = cursorUtf16_;
  text_.insert(cursorByte_, inserted);
  // An insertion can join with the character after it into one (a letter before a combining
  // mark): the cursor goes behind the joined character, on a boundary.
  std::size_t end = cursorByte_ + inserted.size();
  if (!text::isCharacterBoundary(text_, end)) end = text::characterOffsetAfter(text_, end, 1);
  cursorUtf16_ += hostFieldUtf16Length(std::string_view(text_).substr(cursorByte_, end - cursorByte_));
  cursorByte_ = end;
  recordEdit(at, 0, inserted);
  changed();
}

void HostTextField::deleteBackward() {
  if (cursorByte_ == 0) return;
  const std::size_t start = text::characterOffsetBefore(text_, cursorByte_, 1);
  const std::size_t removed = hostFieldUtf16Length(std::string_view(text_).substr(start, cursorByte_ - start));
  text_.erase(start, cursorByte_ - start);
  cursorByte_ = start;
  cursorUtf16_ -= removed;
  recordEdit(cursorUtf16_, removed, {});
  // The characters either side of the gap can join into one (jamo of a Hangul syllable): the
  // cursor goes behind it, as after an insertion.
  if (!text::isCharacterBoundary(text_, cursorByte_)) {
    const std::size_t end = text::characterOffsetAfter(text_, cursorByte_, 1);
    cursorUtf16_ += hostFieldUtf16Length(std::string_view(text_).substr(cursorByte_, end - cursorByte_));
    cursorByte_ = end;
  }
  changed();
}

void HostTextField::adjustTextPositionByCharacterOffset(long offset) {
  if (offset < 0) {
    const std::size_t to = text::characterOffsetBefore(text_, cursorByte_, static_cast<std::size_t>(-offset));
    cursorUtf16_ -= hostFieldUtf16Length(std::string_view(text_).substr(to, cursorByte_ - to));
    cursorByte_ = to;
  } else if (offset > 0) {
    const std::size_t to = text::characterOffsetAfter(text_, cursorByte_, static_cast<std::size_t>(offset));
    cursorUtf16_ += hostFieldUtf16Length(std::string_view(text_).substr(cursorByte_, to - cursorByte_));
    cursorByte_ = to;
  }
  changed();
}

void HostTextField::replacedWhole() {
  ++revision_;
  pageNeedsText_ = true;
  pageEdits_.clear();
  pageEditBytes_ = 0;
}

void HostTextField::recordEdit(std::size_t at, std::size_t removed, std::string_view inserted) {
  ++revision_;
  if (pageNeedsText_) return;  // the whole text goes anyway
  pageEditBytes_ += inserted.size();
  if (pageEdits_.size() >= kHostFieldPageEditLimit || pageEditBytes_ > kHostFieldPageEditBytes) {
    pageNeedsText_ = true;
    pageEdits_.clear();
    pageEditBytes_ = 0;
    return;
  }
  pageEdits_.push_back(PageEdit{revision_, at, removed, std::string(inserted)});
}

void HostTextField::changed() { objectDidChange().emit(); }

}  // namespace orvale::keyboard
