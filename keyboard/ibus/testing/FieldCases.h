#pragma once
// What a user does in an app's text field, and what the field must hold after it, as the
// end-to-end tests play it on every route (IBus under X11 and Wayland, the Wayland input method)
// and in every toolkit they start: the selections deleted whole, nothing after the cursor
// removed, the first key after the field was emptied typed, the correction's deletion applied,
// and keys sent with no gap between them (keys the keyboard takes and keys it passes to the
// field) landing in the order pressed.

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
    return {"key", "--delay", "40", xdotoolKey()};
  }
  std::string xdotoolKey() const { return std::string(control ? "ctrl+" : "") + (shift ? "shift+" : "") + key; }
  // The step's keys as xdotool names them ("ctrl+a"; a letter or digit, "space").
  std::vector<std::string> xdotoolKeys() const {
    if (!key.empty()) return {xdotoolKey()};
    std::vector<std::string> keys;
    for (char c : text) keys.push_back(c == ' ' ? std::string("space") : std::string(1, c));
    return keys;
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
  // Every key sent at once, with no gap (wtype's burst, `xdotool key --delay 0`, keys that reach
  // a keyboard busy meanwhile): the suites send them all before the keyboard's loop turns.
  bool burst = false;
};

// A burst case's keys as one xdotool command, with no delay between them.
inline std::vector<std::string> xdotoolBurst(const std::vector<FieldPress>& presses) {
  std::vector<std::string> args = {"key", "--delay", "0"};
  for (const auto& p : presses)
    for (auto& k : p.xdotoolKeys()) args.push_back(std::move(k));
  return args;
}

inline const std::vector<FieldCase>& fieldCases() {
  static const std::vector<FieldCase> cases = {
      {"a selection of all, BackSpace, typed", {typed("zebra"), pressed("a", true), pressed("BackSpace"), typed("x")}, "x"},
      {"a selection to the start, BackSpace", {typed("red fox"), pressed("Home", false, true), pressed("BackSpace")}, ""},
      {"BackSpace at the start", {typed("ab"), pressed("Home"), pressed("BackSpace")}, "ab"},
      {"emptied, then typed", {typed("ab"), pressed("BackSpace"), pressed("BackSpace"), pressed("BackSpace"), typed("x")}, "x"},
      {"a correction", {typed("teh ")}, "the "},
      {"keys typed and passed with no gap", {typed("fox"), pressed("Home"), typed("red "), pressed("End"), typed("es")},
       "red foxes", true},
      {"a selection deleted and a correction, with no gap",
       {typed("zebra"), pressed("a", true), pressed("BackSpace"), typed("teh ")}, "the ", true},
      {"BackSpace at the start, then typed, with no gap", {typed("ab"), pressed("Home"), pressed("BackSpace"), typed("x")},
       "xab", true},
  };
  return cases;
}

}  // namespace orvale::keyboard::testing
