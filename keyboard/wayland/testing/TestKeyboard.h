#pragma once
// A keyboard of a test's compositor that stays on its seat: the compositor's virtual keyboard,
// in this process, with the default US keymap, pressing one key per character as the test
// asks. (wtype reads all its input before it types, and its keyboard joins the seat for each
// run.) For timing keys: a press is on its way to the compositor when `type` returns.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <utility>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;
struct xkb_context;
struct xkb_keymap;

namespace orvale::keyboard::testing {

class TestKeyboard {
public:
  // Throws std::runtime_error when the compositor has no virtual keyboard.
  explicit TestKeyboard(const std::filesystem::path& socket);
  ~TestKeyboard();
  TestKeyboard(const TestKeyboard&) = delete;
  TestKeyboard& operator=(const TestKeyboard&) = delete;

  // Printable ASCII and '\b' (BackSpace), each character's key pressed and released (with Shift where it needs it).
  void type(std::string_view text);
  // Holds the key of an unshifted character ('\b': BackSpace) down, and lets it go.
  void hold(char c);
  void release(char c);
  // Ctrl+Alt+`c` (the dictation shortcut with ' ').
  void controlAlt(char c);
  // A key by its keysym name ("Home", "BackSpace", "a"), with Ctrl and Shift held as asked.
  void key(std::string_view name, bool control = false, bool shift = false);
  // Presses and releases Shift: the seat takes this keyboard as its active one, which a client
  // may hear of only after the key that did it.
  void becomeActive();

  // Used by the registry's listener.
  wl_seat* seat_ = nullptr;
  zwp_virtual_keyboard_manager_v1* manager_ = nullptr;

private:
  void press(char c, std::uint32_t mods);
  // The key's evdev code and whether it needs Shift.
  std::pair<std::uint32_t, bool> keyOf(char c) const;
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  xkb_context* xkb_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  std::uint32_t time_ = 1;
};

}  // namespace orvale::keyboard::testing
