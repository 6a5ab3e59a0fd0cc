#pragma once
// The user's keys in the order pressed, whichever way each reaches the field. A key the keyboard
// types reaches it as the edits the input method sends (commits, deletions); a key it passes
// reaches it as the key itself, which the field handles in its own time: GTK queues a passed key
// (on IBus, one the engine answers "not mine"; on Wayland, one the virtual keyboard sends) behind
// the input method's messages that arrive meanwhile, and Qt does much the same. Keys that come
// faster than that (a burst from wtype or xdotool, keys the keyboard finds waiting after it was
// busy) would otherwise overtake one another. So each front end hands every key to one
// `IBusKeyOrder`, which runs it in its turn:
//
//   - a key passed to the field goes once the keys before it went: the edits of a key typed
//     before it have left by then (and a field applies edits as they come, before keys);
//   - a key to type goes once the field showed what the keys sent to it as pressed did: its
//     own text after one of them, GTK's IBus module resetting the input method after it handled
//     one, or what follows from how the field takes keys (`Shows`). A field
//     that shows nothing is waited for until it has been silent (it handled a key that changed
//     nothing, or it refused the character): twice as long as it took to show the keys it
//     showed lately, at least `kLeastSilence`, and at most `silence` (all of it until it showed
//     one), so that a key typed after one that changed nothing waits no longer than the field
//     needs;
//   - releases, modifiers and keys that do nothing where they land (BackSpace at the field's
//     known start) go in their turn and wait for nothing.
//
// A field that does not tell its text is waited for by no one (nothing would end the wait), and
// a field that loses focus holds no key back. Keys that arrive one at a time (a person typing)
// go as they come: the field has shown the last one long before the next. Everything runs on
// the keyboard's loop; `Go` runs at once when the key may go, else later from this object.
//
//   IBusKeyOrder order(loop, IBusKeyOrder::Shows::typedKeys);
//   order.fieldTells(true);
//   order.key(Kind::typed, "a", go);      // the keyboard types it now
//   order.key(Kind::passed, "", go);      // Home: to the field as pressed
//   order.key(Kind::typed, "b", go);      // goes to the field as pressed: nothing shows Home yet
//   order.key(Kind::typed, "c", go);      // waits
//   order.fieldText("b", IBusFieldText::news);  // the field typed "b": "c" is typed now

#include "keyboard/ibus/IBusEdit.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvale::keyboard {

class IBusKeyOrder {
public:
  enum class Kind {
    typed,   // the keyboard types it (its text: what it types, empty for Return, BackSpace and the like)
    passed,  // the field gets it as pressed
    // The field gets it as pressed, and it is sure to change the text before the field's cursor
    // (Left where there is text before it): the field is waited for until it shows it, for the
    // whole `silence` if need be, since a field that is merely slow (a loaded machine) is not
    // silent, and the key after it would otherwise overtake it.
    moves,
    along,   // a release, a modifier, a key that does nothing there: in its turn, and nothing waits for it
  };
  // What shows that the field caught up with keys it got as pressed.
  enum class Shows {
    // It types a printable key it gets as pressed (IBus's modules do, for a key the engine
    // leaves to the app or forwards): a key to type after keys sent as pressed goes as pressed
    // too, and the field's text ending with its text shows that every key before it is in.
    typedKeys,
    // It types nothing it gets as a key (GTK's Wayland module takes text only from the input
    // method): keys sent to it as pressed go one at a time, each shown by the field's own text
    // after it.
    ownTextOnly,
  };
  // Runs a key in its turn: `asPressed` when it goes to the field as the key itself (always for
  // a passed key, for a key to type while the field has not shown the keys before it); `late`
  // when its turn came after the call that brought it, which answered for it already.
  using Go = std::function<void(bool asPressed, bool late)>;

  // How long a field that shows nothing is waited for at most: it has handled a key that
  // changed nothing by then (a field that answers does so within milliseconds, even on a loaded
  // machine).
  static constexpr std::chrono::milliseconds kSilence{500};
  // And at least, however fast it showed keys before (below the time between a person's keys).
  static constexpr std::chrono::milliseconds kLeastSilence{50};

  IBusKeyOrder(boost::asio::any_io_executor loop, Shows shows, std::chrono::milliseconds silence = kSilence);
  IBusKeyOrder(const IBusKeyOrder&) = delete;
  IBusKeyOrder& operator=(const IBusKeyOrder&) = delete;

  void key(Kind kind, std::string text, Go go);
  // The keyboard's own edit went as a key (Return, an arrow, BackSpace where it deletes with
  // keys): what it does shows in a text that matches what the keyboard expects.
  void ownKeySent();
  // A text the field sent: the part before its cursor, what the keyboard made of it, and whether
  // it is the field's own (not the answer to an edit of the keyboard's, which the field sends
  // before it handles a key it got as pressed after that edit).
  void fieldText(std::string_view beforeCursor, IBusFieldText verdict, bool fieldsOwn);
  // GTK's IBus module resets the input method after it handled a key that moved the cursor or
  // deleted.
  void fieldReset();
  // Whether the field that has focus tells its text (a password field's is never read).
  void fieldTells(bool tells);
  // Another field has focus, or none: nothing sent to the last one holds a key back.
  void fieldChanged();
  // Drops the keys that wait (the connection went with their field).
  void drop();

  // A key waits its turn.
  bool holds() const { return !held_.empty(); }
  // A key went to the field as pressed to show when it caught up, and it has not yet.
  bool probing() const { return probe_.has_value(); }
  // How long the field is waited for now once it is silent.
  std::chrono::milliseconds silence() const;

private:
  enum class Way { wait, typed, asPressed };
  struct Held {
    Kind kind;
    std::string text;
    Go go;
  };
  // How the key goes now, noting what it sends the field; `wait` when it cannot go yet.
  Way way(Kind kind, const std::string& text);
  void sentAsPressed();
  // The field showed every key sent to it (`bySign`: it said so, not its silence): the keys that
  // wait go.
  void shown(bool bySign = true);
  void advance();
  void listen();

  Shows shows_;
  boost::asio::steady_timer silence_;
  std::chrono::milliseconds silenceFor_;
  std::deque<Held> held_;
  int unshown_ = 0;         // keys sent to the field as pressed that it has not shown
  bool ownUnshown_ = false; // a key of the keyboard's own edits that it has not shown
  bool sureToShow_ = false; // a key sent as pressed that it has not shown is sure to change its text
  std::optional<std::string> probe_;
  // Since when the field owes a sign, and how long it took to give its last few.
  std::chrono::steady_clock::time_point owedSince_{};
  std::array<std::chrono::steady_clock::duration, 8> took_{};
  std::size_t tookCount_ = 0;
  bool tells_ = false;
  bool advancing_ = false;
  std::shared_ptr<std::uint64_t> waits_ = std::make_shared<std::uint64_t>(0);  // the silence wait that counts
};

}  // namespace orvale::keyboard
