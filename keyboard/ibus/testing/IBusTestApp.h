#pragma once
// An app's text field as IBus sees it, written with libibus: an input context on the private
// daemon that has focus, says what it can do (surrounding text or not, its purpose), sends key
// presses, and applies what the engine sends back (committed text, deleted surrounding text,
// forwarded keys) to a text of its own (one line, or several for a text view), then tells the
// engine its surrounding text as a toolkit does. The test asserts on that text and on what arrived. It runs on the test's thread, with a
// GLib context of its own that `pump` turns.

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

typedef struct _IBusBus IBusBus;
typedef struct _IBusInputContext IBusInputContext;
typedef struct _GMainContext GMainContext;

namespace orvale::keyboard::testing {

class IBusTestApp {
public:
  struct Options {
    std::string client = "orvale-test-app";
    bool surroundingText = true;
    unsigned purpose = 0;
    unsigned hints = 0;
    std::string engine = "orvale";
    // A text view: Return breaks the line. A one-line entry acts on it instead (`activations`)
    // and keeps its text as it is.
    bool multiLine = false;
    // Each press waits for the engine's answer as a toolkit in sync mode does, without turning
    // `loop`: for a keyboard that runs on another thread or in another process. Otherwise the
    // keyboard's loop (which serves the engine) turns while the answer is awaited, and when it
    // comes the app takes what the engine sent before it (so a key's edits that came first are
    // in `text()` when `press` returns, without `pump`).
    bool keyboardElsewhere = false;
  };
  // `loop` is the keyboard's loop, turned with the app's so both sides make progress.
  IBusTestApp(boost::asio::io_context& loop, Options options);
  ~IBusTestApp();
  IBusTestApp(const IBusTestApp&) = delete;
  IBusTestApp& operator=(const IBusTestApp&) = delete;

  // Turns both loops until `done` holds; false after `limit`.
  bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Turns both loops for a while (for "nothing arrives" checks).
  void settle(std::chrono::milliseconds d = std::chrono::milliseconds(150));

  // Presses and releases one key (a keysym, with IBus modifier bits); true when the engine took it.
  bool press(unsigned keyval, unsigned modifiers = 0);
  // Presses the key of each character of `text`; keys the engine passes on are typed by the app.
  void type(std::string_view text);
  void focusIn();
  void focusOut();
  void setText(std::string text);  // the field's text, cursor at its end

  std::string text() const;
  std::size_t cursor() const { return cursor_; }
  std::vector<std::string> commits;          // every committed text, in order
  std::vector<std::string> forwardedKeys;    // names of the keys forwarded ("BackSpace")
  int deletions = 0;                         // delete-surrounding-text requests
  std::vector<std::string> candidates;       // the lookup table, when shown
  bool candidatesVisible = false;
  int tableMessages = 0;                     // update-lookup-table and hide-lookup-table received
  std::string auxiliary;                     // the auxiliary text, when shown
  bool auxiliaryVisible = false;
  unsigned passedKeys = 0;                   // keys the engine did not take
  int activations = 0;                       // Return in a one-line entry
  // When the app's GLib loop last ran an edit the engine sent (steady clock), for the benchmark.
  std::chrono::steady_clock::time_point lastEditAt;

  // The app's own handlers (public for the C callbacks).
  void commit(const char* t);
  void deleteSurrounding(int offset, unsigned characters);
  void forwarded(unsigned keyval, unsigned state);
  void insertAtCursor(const std::u32string& s);
  void sendSurrounding();

  IBusInputContext* context() const { return context_; }

private:
  boost::asio::io_context& loop_;
  Options options_;
  GMainContext* glib_ = nullptr;
  IBusBus* bus_ = nullptr;
  IBusInputContext* context_ = nullptr;
  std::u32string text_;
  std::size_t cursor_ = 0;
};

}  // namespace orvale::keyboard::testing
