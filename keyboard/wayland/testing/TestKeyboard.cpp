/*
 * Turns characters and key names into requests on a Wayland virtual keyboard. The constructor
 * connects, binds the seat and the keyboard manager through the registry listener, and hands the
 * compositor an xkb keymap; the same keymap is then searched for the key of each keysym, so both
 * ends agree on the codes. Modifier state goes out as its own request beside the key events, so
 * each method that presses a modifier also sends the mask and clears it afterwards. Requests are
 * queued by libwayland until a flush or a roundtrip ends the public method.
 */
#include "keyboard/wayland/testing/TestKeyboard.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace orvale::keyboard::testing {

namespace {

// Its callbacks run inside the constructor's first roundtrip, which is what fills `seat_` and
// `manager_`. The first seat announced is kept; without the null test a second seat would replace
// it and its proxy would be lost.
const wl_registry_listener testRegistryListener = {
    [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
      auto* k = static_cast<TestKeyboard*>(data);
      if (std::strcmp(interface, wl_seat_interface.name) == 0 && !k->seat_)
        k->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
      else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        k->manager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    },
    [](void*, wl_registry*, std::uint32_t) {},
};

// evdev codes of the modifier keys.
constexpr std::uint32_t kLeftShift = 42, kLeftControl = 29, kLeftAlt = 56;

}  // namespace

TestKeyboard::TestKeyboard(const std::filesystem::path& socket) {
  display_ = wl_display_connect(socket.c_str());
  if (!display_) throw std::runtime_error("no compositor at " + socket.string());
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &testRegistryListener, this);
  // The registry's globals arrive as events, so both pointers are still null until this roundtrip
  // has dispatched them.
  wl_display_roundtrip(display_);
  if (!seat_ || !manager_) throw std::runtime_error("the compositor has no virtual keyboard");
  xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  keymap_ = xkb_keymap_new_from_names(xkb_, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap_) throw std::runtime_error("xkbcommon has no default keymap");
  char* text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
  // The keymap is passed as a string with its terminating NUL, and the size told to the compositor
  // counts it.
  const std::size_t size = std::strlen(text) + 1;
  const int fd = memfd_create("test-keymap", MFD_CLOEXEC);
  const bool written = fd >= 0 && ::write(fd, text, size) == static_cast<ssize_t>(size);
  std::free(text);
  if (!written) throw std::runtime_error("cannot hand the keymap over");
  keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager_, seat_);
  // libwayland duplicates the descriptor when it queues the request, so closing this one
  // afterwards does not take the keymap from the compositor. The keymap must go before the first
  // key: the protocol makes a key without one an error.
  zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<std::uint32_t>(size));
  ::close(fd);
  // Returns once the compositor has handled the new keyboard and its keymap, so a test can type
  // straight away.
  wl_display_roundtrip(display_);
}

TestKeyboard::~TestKeyboard() {
  if (keyboard_) zwp_virtual_keyboard_v1_destroy(keyboard_);
  // Frees the client's proxy alone; no request is sent for the manager.
  if (manager_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager_));
  if (seat_) wl_seat_destroy(seat_);
  if (registry_) wl_registry_destroy(registry_);
  if (keymap_) xkb_keymap_unref(keymap_);
  if (xkb_) xkb_context_unref(xkb_);
  if (display_) {
    // Waits until the compositor has handled the keyboard's destroy request, so the keyboard has
    // left before the connection closes. The proxies go before the display they belong to.
    wl_display_roundtrip(display_);
    wl_display_disconnect(display_);
  }
}

void TestKeyboard::type(std::string_view text) {
  // No modifiers are held around the text, so a shifted character returns the mask to 0 before the
  // next one.
  for (char c : text) press(c, 0);
  wl_display_flush(display_);
}

void TestKeyboard::controlAlt(char c) {
  // A modifier's mask bit is 1 shifted by its index in the keymap: with Control at 2 and Alt at 3,
  // the masks are 4 and 8, and both together 12.
  const auto ctrl = 1u << xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_CTRL);
  const auto alt = 1u << xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_ALT);
  zwp_virtual_keyboard_v1_key(keyboard_, time_++, kLeftControl, WL_KEYBOARD_KEY_STATE_PRESSED);
  zwp_virtual_keyboard_v1_modifiers(keyboard_, ctrl, 0, 0, 0);
  zwp_virtual_keyboard_v1_key(keyboard_, time_++, kLeftAlt, WL_KEYBOARD_KEY_STATE_PRESSED);
  zwp_virtual_keyboard_v1_modifiers(keyboard_, ctrl | alt, 0, 0, 0);
  // The held mask goes along so that a character needing Shift adds its bit to Ctrl and Alt and
  // then returns to them, not to 0.
  press(c, ctrl | alt);
  zwp_virtual_keyboard_v1_key(keyboard_, time_++, kLeftAlt, WL_KEYBOARD_KEY_STATE_RELEASED);
  zwp_virtual_keyboard_v1_modifiers(keyboard_, ctrl, 0, 0, 0);
  zwp_virtual_keyboard_v1_key(keyboard_, time_++, kLeftControl, WL_KEYBOARD_KEY_STATE_RELEASED);
  zwp_virtual_keyboard_v1_modifiers(keyboard_, 0, 0, 0, 0);
  wl_display_flush(display_);
}

// Searches the unshifted level of the first layout only, so "a" is found but "A" throws; ask for
// `shift` instead. The search comes before any request, so an unknown name leaves no modifier held
// down.
void TestKeyboard::key(std::string_view name, bool control, bool shift) {
  const xkb_keysym_t sym = xkb_keysym_from_name(std::string(name).c_str(), XKB_KEYSYM_NO_FLAGS);
  std::uint32_t code = 0;
  for (xkb_keycode_t k = xkb_keymap_min_keycode(keymap_); k <= xkb_keymap_max_keycode(keymap_) && code == 0; ++k) {
    const xkb_keysym_t* syms = nullptr;
    // xkb keycodes are the evdev codes plus 8, while the protocol takes evdev codes: the A key is
    // 38 in the keymap and 30 on the wire.
    if (xkb_keymap_key_get_syms_by_level(keymap_, k, 0, 0, &syms) > 0 && syms[0] == sym) code = k - 8;
  }
  if (code == 0) throw std::runtime_error("no key " + std::string(name));
  std::uint32_t mods = 0;
  if (control) {
    mods |= 1u << xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_CTRL);
    zwp_virtual_keyboard_v1_key(keyboard_, time_++, kLeftControl, WL_KEYBOARD_KEY_STATE_PRESSED);
    zwp_virtual_keyboard_v1_modifiers(keyboard_, mods, 0, 0, 0);
  }
  if (shift) {
    mods |= 1u << xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_SHIFT);
    zwp_virtual_keyboard_v1_key(keyboard_, time_++, kLeftShift, WL_KEYBOARD_KEY_STATE_PRESSED);
    zwp_virtual_keyboard_v1_modifiers(keyboard_, mods, 0, 0, 0);
  }
  zwp_virtual_keyboard_v1_key(keyboard_, time_++, code, WL_KEYBOARD_KEY_STATE_PRESSED);
  zwp_virtual_keyboard_v1_key(keyboard_, time_++, code, WL_KEYBOARD_KEY_STATE_RELEASED);
  if (shift) zwp_virtual_keyboard_v1_key(keyboard_, time_++, kLeftShift, WL_KEYBOARD_KEY_STATE_RELEASED);
  if (control) zwp_virtual_keyboard_v1_key(keyboard_, time_++, kLeftControl, WL_KEYBOARD_KEY_STATE_RELEASED);
  // One request clears Ctrl and Shift together, after both keys are up; a plain key never changed
  // the mask and needs none.
  if (mods) zwp_virtual_keyboard_v1_modifiers(keyboard_, 0, 0, 0, 0);
  wl_display_flush(display_);
}

void TestKeyboard::becomeActive() {
  const auto shift = 1u << xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_SHIFT);
  zwp_virtual_keyboard_v1_key(keyboard_, time_++, kLeftShift, WL_KEYBOARD_KEY_STATE_PRESSED);
  zwp_virtual_keyboard_v1_modifiers(keyboard_, shift, 0, 0, 0);
  zwp_virtual_keyboard_v1_key(keyboard_, time_++, kLeftShift, WL_KEYBOARD_KEY_STATE_RELEASED);
  zwp_virtual_keyboard_v1_modifiers(keyboard_, 0, 0, 0, 0);
  // A roundtrip, not just a flush: the compositor has handled the Shift press and release when
  // this returns.
  wl_display_roundtrip(display_);
}

// Tries the plain level and then the Shift level of each key, in keycode order, and takes the
// first match: 'a' gives {30, false} and 'A' gives {30, true}. A character on neither level
// throws.
std::pair<std::uint32_t, bool> TestKeyboard::keyOf(char c) const {
  const xkb_keysym_t sym = xkb_utf32_to_keysym(static_cast<unsigned char>(c));
  for (xkb_keycode_t k = xkb_keymap_min_keycode(keymap_); k <= xkb_keymap_max_keycode(keymap_); ++k)
    for (xkb_level_index_t l = 0; l < 2; ++l) {
      const xkb_keysym_t* syms = nullptr;
      if (xkb_keymap_key_get_syms_by_level(keymap_, k, 0, l, &syms) > 0 && syms[0] == sym) return {k - 8, l == 1};
    }
  throw std::runtime_error(std::string("no key types '") + c + "'");
}

// Queues the events without flushing; the caller flushes. `mods` is the mask the caller already
// holds, which is restored once Shift is up.
void TestKeyboard::press(char c, std::uint32_t mods) {
  const auto shift = 1u << xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_SHIFT);
  const auto [code, shifted] = keyOf(c);
  if (shifted) {
    zwp_virtual_keyboard_v1_key(keyboard_, time_++, kLeftShift, WL_KEYBOARD_KEY_STATE_PRESSED);
    zwp_virtual_keyboard_v1_modifiers(keyboard_, mods | shift, 0, 0, 0);
  }
  zwp_virtual_keyboard_v1_key(keyboard_, time_++, code, WL_KEYBOARD_KEY_STATE_PRESSED);
  zwp_virtual_keyboard_v1_key(keyboard_, time_++, code, WL_KEYBOARD_KEY_STATE_RELEASED);
  if (shifted) {
    zwp_virtual_keyboard_v1_key(keyboard_, time_++, kLeftShift, WL_KEYBOARD_KEY_STATE_RELEASED);
    zwp_virtual_keyboard_v1_modifiers(keyboard_, mods, 0, 0, 0);
  }
}

// Drops the Shift half of `keyOf`, so 'A' would hold the same key as 'a'. The key stays down until
// `release` is called with the same character.
void TestKeyboard::hold(char c) {
  zwp_virtual_keyboard_v1_key(keyboard_, time_++, keyOf(c).first, WL_KEYBOARD_KEY_STATE_PRESSED);
  wl_display_flush(display_);
}

void TestKeyboard::release(char c) {
  zwp_virtual_keyboard_v1_key(keyboard_, time_++, keyOf(c).first, WL_KEYBOARD_KEY_STATE_RELEASED);
  wl_display_flush(display_);
}

}  // namespace orvale::keyboard::testing
