#pragma once
// One change the keyboard asks of the focused field through IBus: text committed at the cursor,
// characters deleted before it (where the field offers its surrounding text), or a key handed to
// the field as if typed (BackSpace where it does not, Return, the arrows that move the cursor);
// and what the keyboard made of a text the field sent.

#include <cstdint>
#include <string>

namespace orvale::keyboard {

struct IBusEdit {
  enum class Kind { commit, deleteBefore, forwardKey };
  Kind kind = Kind::commit;
  std::string text;         // commit: the text
  unsigned characters = 0;  // deleteBefore: Unicode scalars before the cursor (IBus counts in scalars)
  unsigned keyval = 0;      // forwardKey: the X keysym

  static IBusEdit commit(std::string t) { return {Kind::commit, std::move(t), 0, 0}; }
  static IBusEdit deleteBefore(unsigned scalars) { return {Kind::deleteBefore, {}, scalars, 0}; }
  static IBusEdit forwardKey(unsigned keyval) { return {Kind::forwardKey, {}, 0, keyval}; }
  bool operator==(const IBusEdit&) const = default;
};

// A text the field sent, as the keyboard takes it: sent before the field saw the keyboard's last
// edits (passed over), what the keyboard knows already (its edits' answer), or a change of the
// field's own.
enum class IBusFieldText { stale, known, news };

// The keysyms the keyboard forwards (X11 keysymdef.h).
namespace IBusKeys {
inline constexpr unsigned backSpace = 0xff08;
inline constexpr unsigned returnKey = 0xff0d;
inline constexpr unsigned left = 0xff51;
inline constexpr unsigned right = 0xff53;
inline constexpr unsigned escape = 0xff1b;
inline constexpr unsigned kpEnter = 0xff8d;
inline constexpr unsigned space = 0x20;
}  // namespace IBusKeys

}  // namespace orvale::keyboard
