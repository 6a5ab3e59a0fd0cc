#pragma once
// What a user does in an app's text field, and what the field must hold after it, as the
// end-to-end tests play it on every route (IBus under X11 and Wayland, the Wayland input method)
// and in every toolkit they start: the selections deleted whole, nothing after the cursor
// removed, the first key after the field was emptied typed, the correction's deletion applied.

#include <string>
#include <utility>
#include <vector>

namespace orvale::keyboard::testing {

// One step: text typed key by key, or one key by its keysym name with Ctrl
// or Shift held.
struct FieldPress {
  std::string text;
  std::string key;
  bool control = false, shift = false;

  // The same step for xdotool ("type --delay 40 …" or "key ctrl+a").
  std::vector<std::string> xdotoolArgs() const {
    if (key.empty()) return {"type", "--delay", "40", text};
    return {"key", "--delay", "40", std::string(control ? "ctrl+" : "") + (shift ? "shift+" : "") + key};
  }
};

inline FieldPress typed(std::string t) { return {std::move(t), {}}; }
inline FieldPress pressed(std::string key, bool control = false, bool shift = false) {
  return {{}, std::move(key), control, shift};
}

struct FieldCase {
  const char* name;
  std::vector<FieldPress> presses;
  std::string expected;
};

inline const std::vector<FieldCase>& fieldCases() {
  static const std::vector<FieldCase> cases = {
      {"a selection of all, BackSpace, typed", {typed("zebra"), pressed("a", true), pressed("BackSpace"), typed("x")}, "x"},
      {"a selection to the start, BackSpace", {typed("red fox"), pressed("Home", false, true), pressed("BackSpace")}, ""},
      {"BackSpace at the start", {typed("ab"), pressed("Home"), pressed("BackSpace")}, "ab"},
      {"emptied, then typed", {typed("ab"), pressed("BackSpace"), pressed("BackSpace"), pressed("BackSpace"), typed("x")}, "x"},
      {"a correction", {typed("teh ")}, "the "},
  };
  return cases;
}

}  // namespace orvale::keyboard::testing
