#pragma once
// The text document proxy of one IBus input context (one text field of one app). It lives on
// the keyboard's loop and keeps what the keyboard knows of the field: the client's surrounding
// text split at the cursor when the client offers it, else what this keyboard committed since
// the field got focus, else nothing. Every edit goes out as an `IBusEdit` through `send` (the
// hand-off to the IBus side) and is applied to the known text at once, so the next read in the
// same key sees it.
//
// While the field does not have focus nothing reaches it: edits wait (a dictation result that
// came back after the user moved on) and go out on the field's next focus-in, or are dropped
// with `takePending`.

#include "keyboard/ibus/IBusEdit.h"
#include "keyboard/ibus/IBusFieldKind.h"
#include "platform/text/TextDocumentProxy.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvale::keyboard {

class IBusTextDocumentProxy final : public platform::TextDocumentProxy {
public:
  // The most characters kept either side of the cursor, as the page's own field hands over.
  static constexpr std::size_t kContextCharacters = 1'000;
  using Send = std::function<void(std::uint64_t context, IBusEdit edit)>;

  IBusTextDocumentProxy(std::uint64_t context, Send send);

  std::uint64_t context() const { return context_; }
  // The app's program name, when its input context gave one.
  const std::string& client() const { return client_; }
  const IBusFieldKind& fieldKind() const { return kind_; }
  bool focused() const { return focused_; }
  bool hasPending() const { return !pending_.empty(); }
  // How many edits went out; the IBus side counts those it applied, so surrounding text that
  // predates the last edit is known for what it is.
  std::uint64_t editsSent() const { return sent_; }
  // The field's own last word on it (its surrounding text): a line break just before the
  // cursor. False for a field that does not send its text.
  bool showsLineBreakBeforeCursor() const { return surrounding_ && lineBreakBeforeCursor_; }

  // ---- from the client, through the IBus side ----
  // `cursor` in Unicode scalars (IBus's unit); `editsApplied` as counted when it arrived.
  // Invalid UTF-8 is replaced; a long text is cut to the window at character boundaries. News
  // when what is known of the field changed.
  IBusFieldText setSurroundingText(std::string_view text, std::size_t cursor, std::uint64_t editsApplied);
  void setSupportsSurroundingText(bool on);
  void setContentType(unsigned purpose, unsigned hints);
  void focusIn(std::string client);
  void focusOut();
  // A key went to the field unseen (an arrow, a shortcut): without surrounding text what this
  // keyboard committed no longer ends at the cursor, and the next BackSpace is the field's to
  // decide (the key may have selected text).
  void forgetCommitted();
  // The field's next text is what it made of a key it got as pressed, taken whatever this
  // keyboard sent before it (the text may have left the field before those edits reached it).
  void fieldDecides();
  // Edits the IBus side could not apply (the field lost focus first): they wait again, ahead of
  // any that came after them.
  void bounced(std::vector<IBusEdit> edits);
  // The waiting edits' committed text, and the edits dropped.
  std::string takePending();

  std::optional<std::string> documentContextBeforeInput() const override;
  std::optional<std::string> documentContextAfterInput() const override;
  void insertText(std::string_view text) override;
  void deleteBackward() override;
  void adjustTextPositionByCharacterOffset(long offset) override;
  std::optional<int> returnKeyType() const override { return kind_.returnKeyType; }

private:
  void emit(IBusEdit edit);
  void clipBefore();
  void clipAfter();

  std::uint64_t context_;
  Send send_;
  std::string client_;
  IBusFieldKind kind_;
  bool focused_ = false;
  bool surrounding_ = false;     // the client offers its surrounding text
  bool afterKnown_ = false;      // after_ is the client's (surrounding text arrived)
  bool lineBreakBeforeCursor_ = false;  // in the last text the client sent, stale or not
  std::string before_, after_;
  std::uint64_t sent_ = 0;
  std::uint64_t sentAtLastText_ = 0;  // sent_ when the client's text was last taken
  std::uint64_t staleSkipped_ = 0;    // texts passed over since then
  bool keyUnseen_ = false;     // a key reached the field since this keyboard's last edit
  bool fieldDecided_ = false;  // a key went as the key itself: the field's next text is taken
  std::vector<IBusEdit> pending_;
  std::size_t bouncedAhead_ = 0;  // pending_'s first edits that came back bounced, in order
};

}  // namespace orvale::keyboard
