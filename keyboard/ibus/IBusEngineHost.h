#pragma once
// The IBus side of the keyboard: the connection to the IBus daemon, the engine factory and one
// engine per input context (one text field of one app), on a GLib context of their own that is
// turned on the keyboard's loop. It decides at once which keys the keyboard takes (the rest reach
// the app untouched: shortcuts, arrows, every key of a password field) and tells each event to
// `Events` as it comes, so a key is typed while IBus waits for the engine's answer to it; the
// keyboard's edits and what the candidate window and auxiliary text show come back through
// `apply`/`show…`, queued and sent together when the key is handled (or in one turn of the loop,
// for what comes outside a key). Nothing here runs on another thread.

#include "keyboard/ibus/IBusEdit.h"

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::keyboard {

// IBus cannot be used: not installed, or no daemon answers.
class IBusUnavailable : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A key press the keyboard took: its keysym, the Unicode text it types (empty for BackSpace,
// Return and the like), and whether it is the dictation shortcut or picks a candidate.
struct IBusKeyPress {
  unsigned keyval = 0;
  std::string text;
  bool dictationShortcut = false;
  int candidate = -1;  // 0-based, from a number key while the candidate window shows
  bool escape = false; // Escape closing the candidate window

  // A space or a mark that ends the word being typed, or Return: the candidate window has
  // nothing left to offer for that word.
  bool endsWord() const {
    return keyval == IBusKeys::returnKey || text == " " || text == "." || text == "," || text == "!" || text == "?";
  }

  static IBusKeyPress of(unsigned keyval, std::string text = {}) {
    IBusKeyPress k;
    k.keyval = keyval;
    k.text = std::move(text);
    return k;
  }
};

// The dictation shortcut: a keysym and the modifier mask (IBus's Control 1<<2, Mod1/Alt 1<<3).
struct IBusHotKey {
  unsigned keyval = IBusKeys::space;
  unsigned modifiers = (1u << 2) | (1u << 3);
  // "Ctrl+Alt+Space"-style text: the modifiers Ctrl, Alt, Shift, Super and a key name.
  static std::optional<IBusHotKey> parse(std::string_view text);
};

class IBusEngineEvents {
public:
  virtual ~IBusEngineEvents() = default;
  virtual void focusIn(std::uint64_t context, std::string client) = 0;
  virtual void focusOut(std::uint64_t context) = 0;
  virtual void contextGone(std::uint64_t context) = 0;
  virtual void capabilities(std::uint64_t context, bool surroundingText) = 0;
  virtual void contentType(std::uint64_t context, unsigned purpose, unsigned hints) = 0;
  // What the keyboard made of the text (the front end waits on the field's changes of its own).
  virtual IBusFieldText surroundingText(std::uint64_t context, std::string text, std::size_t cursor,
                                        std::uint64_t editsApplied) = 0;
  // Handled before it returns: the key's edits are applied by then.
  virtual void key(std::uint64_t context, IBusKeyPress key) = 0;
  // A key went to the app without the keyboard (the cursor may have moved). With `nextTextSays`
  // the app's next text is what it made of the key, whatever the keyboard sent before it: the
  // front end leaves out the texts that answer the keyboard's edits, or the key is one the
  // keyboard would have typed, sent as pressed to show when the app caught up (`IBusKeyOrder`).
  virtual void keyPassed(std::uint64_t context, bool nextTextSays) = 0;
  virtual void candidateClicked(std::uint64_t context, unsigned index) = 0;
  virtual void bounced(std::uint64_t context, std::vector<IBusEdit> edits) = 0;
  // The daemon went away (every context with it) or came back.
  virtual void connectionChanged(bool connected) = 0;
};

class IBusEngineHost {
public:
  struct Options {
    std::string engineName = "orvale";
    std::string busName = "org.freedesktop.IBus.Orvale";
    IBusHotKey hotKey;
    // How long a start waits for the daemon.
    int connectTimeoutMs = 3'000;
  };

  // Connects and serves; throws IBusUnavailable with one line saying why. `events` is called on
  // `keyboardLoop` only, and must outlive the host. Everything below is called on that loop (or,
  // for `stop`, once it no longer runs).
  static std::unique_ptr<IBusEngineHost> start(Options options, std::shared_ptr<IBusEngineEvents> events,
                                               boost::asio::any_io_executor keyboardLoop);
  ~IBusEngineHost();
  IBusEngineHost(const IBusEngineHost&) = delete;
  IBusEngineHost& operator=(const IBusEngineHost&) = delete;

  // Queued, and sent to IBus at the end of the key being handled or in the loop's next turn.
  void apply(std::uint64_t context, IBusEdit edit);
  // Up to nine candidates in IBus's candidate window; none hides it. With `numberKeysPick` the
  // keys 1 to 9 choose one (a word is being typed); otherwise they type digits.
  void showCandidates(std::uint64_t context, std::vector<std::string> candidates, bool numberKeysPick);
  // The auxiliary text (dictation status); empty hides it.
  void showAuxiliary(std::uint64_t context, std::string text);
  void setHotKey(IBusHotKey key);
  // Posts `then` back to the keyboard's loop once every edit applied before it went to IBus (at
  // once when the host stopped): what follows a key waits for its edits, not they for it.
  void afterEdits(std::function<void()> then);
  // Disconnects and stops turning the engine's context; also done by the destructor.
  void stop();

  struct Impl;

private:
  explicit IBusEngineHost(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvale::keyboard
