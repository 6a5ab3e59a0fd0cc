#pragma once
// The keyboard's second way into other apps: the input method of a Wayland compositor that
// offers `zwp_input_method_manager_v2` (sway, Hyprland and the other wlroots compositors), for
// the apps that type through the compositor's text-input protocol (GTK's Wayland module,
// Chromium and Electron with their Wayland IME) and never reach IBus. It drives the same
// keyboard side as the IBus engine (`IBusKeyboard`, through `IBusEngineEvents`): each text field
// the compositor activates is one input context, its surrounding text and content type arrive
// as the IBus engine's do, and the keyboard's edits come back through `apply` as commits and
// deletions of surrounding text.
//
// While a field is active it grabs the seat's keyboard and decides at once which keys the
// keyboard takes (as the IBus engine does: shortcuts, arrows and every key of a password field
// are not); the others go back to the app through a virtual keyboard with the keymap they came
// with. Over a selection the field reports, and for BackSpace at the field's start, the key is
// the field's own too. A field that answers the keyboard's commits with the text it held before
// them (Chromium does, and leaves the deletions of surrounding text it is sent) has its texts
// left unread from then on: the keyboard knows what it committed there and deletes with
// BackSpace keys. A key it takes repeats while held, at the compositor's rate.
//
// A thread of its own only reads the compositor's socket as it fills (the compositor drops a
// client that lets it fill); everything it read is dispatched on the keyboard's loop, so nothing
// else crosses threads, and of a burst of surrounding texts the keyboard hears the newest only.
// When the compositor goes away the host says so (`Options::told`) and connects again once one
// answers at the same socket, or gives up after `Options::comeBackWithin`.
//
// Predictions are shown in the input method's popup surface, which the compositor draws beside
// the field where it draws one (sway from 1.10, Hyprland; sway 1.7 takes it and draws nothing);
// the number keys type digits, as nothing says whether the popup is seen.

#include "keyboard/ibus/IBusEdit.h"
#include "keyboard/ibus/IBusEngineHost.h"

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvale::keyboard {

// The Wayland front end cannot run: no compositor answers, or it offers no input method.
class WaylandUnavailable : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// What the keyboard makes of a text-input-v3 content type, in IBus's terms (purpose, hints), so
// the keyboard's side reads one kind of field whichever front end told it.
// What the host tells of its connection, each with one line saying it.
enum class WaylandConnection { lost, back, gaveUp };

struct WaylandContentType {
  unsigned purpose = 0;
  unsigned hints = 0;
  static WaylandContentType of(unsigned waylandHint, unsigned waylandPurpose);
};

class WaylandInputMethodHost {
public:
  struct Options {
    // The compositor's socket: a name in XDG_RUNTIME_DIR or a path; empty: WAYLAND_DISPLAY's.
    std::string display;
    IBusHotKey hotKey;
    // How long a lost compositor is waited for before the host gives up.
    std::chrono::milliseconds comeBackWithin{30'000};
    // Called on the keyboard's loop when the connection is lost, back, or given up.
    std::function<void(WaylandConnection, const std::string& line)> told;
  };

  // Connects, takes the input-method role and serves on `keyboardLoop`; throws WaylandUnavailable
  // with one line saying why. `events` must outlive the host.
  static std::unique_ptr<WaylandInputMethodHost> start(Options options, std::shared_ptr<IBusEngineEvents> events,
                                                       boost::asio::any_io_executor keyboardLoop);
  ~WaylandInputMethodHost();
  WaylandInputMethodHost(const WaylandInputMethodHost&) = delete;
  WaylandInputMethodHost& operator=(const WaylandInputMethodHost&) = delete;

  void apply(std::uint64_t context, IBusEdit edit);
  // In the popup surface; none hides it.
  void showCandidates(std::uint64_t context, std::vector<std::string> candidates, bool numberKeysPick);
  // What the popup surface shows now (its buffer attached and committed); empty while hidden.
  const std::vector<std::string>& popupShows() const;
  // No auxiliary text on this route.
  void showAuxiliary(std::uint64_t, std::string) {}
  void setHotKey(IBusHotKey key);
  // Runs `then` on the keyboard's loop once the edits applied so far went to the compositor.
  void afterEdits(std::function<void()> then);
  // Gives the role back and disconnects; also done by the destructor.
  void stop();

  struct Impl;

private:
  explicit WaylandInputMethodHost(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
  boost::asio::any_io_executor loop_;
};

}  // namespace orvale::keyboard
