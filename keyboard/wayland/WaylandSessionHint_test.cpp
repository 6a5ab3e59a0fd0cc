// When `orvale-keyboard --ibus` says that the session's apps will not reach it, and when it keeps
// quiet; and how a text-input-v3 field's content type reads as IBus's, which decides what the
// keyboard may read and learn of it.
#include "keyboard/ibus/IBusFieldKind.h"
#include "keyboard/wayland/WaylandInputMethodHost.h"
#include "keyboard/wayland/WaylandSessionHint.h"

#include <gtest/gtest.h>

#include <map>

namespace orvale::keyboard {
namespace {

TEST(WaylandSessionHint, OnlyAWaylandSessionWhoseAppsCannotReachIBusGetsTheLine) {
  using Environment = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    Environment environment;
    bool hint;
  };
  const Case cases[] = {
      {"X11 session", {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, false},
      {"sway without a module", {{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_CURRENT_DESKTOP", "sway"}}, true},
      {"Hyprland by session type only", {{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "Hyprland"}}, true},
      {"weston, no desktop named", {{"WAYLAND_DISPLAY", "wayland-0"}}, true},
      {"GNOME on Wayland", {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}}, false},
      {"KDE on Wayland", {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "KDE"}}, false},
      {"sway with GTK's IBus module", {{"WAYLAND_DISPLAY", "wayland-1"}, {"GTK_IM_MODULE", "ibus"}}, false},
      {"sway with Qt's", {{"WAYLAND_DISPLAY", "wayland-1"}, {"QT_IM_MODULE", "ibus"}}, false},
      {"sway with XIM's", {{"WAYLAND_DISPLAY", "wayland-1"}, {"XMODIFIERS", "@im=ibus"}}, false},
      {"sway with another module", {{"WAYLAND_DISPLAY", "wayland-1"}, {"GTK_IM_MODULE", "wayland"}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto hint = ibusUnreachableHint([&](const char* name) -> std::optional<std::string> {
      auto it = c.environment.find(name);
      if (it == c.environment.end()) return std::nullopt;
      return it->second;
    });
    ASSERT_EQ(hint.has_value(), c.hint) << hint.value_or("");
    if (!hint) continue;
    // One line that names what to set and the other way in.
    EXPECT_EQ(hint->find('\n'), std::string::npos);
    for (const char* word : {"GTK_IM_MODULE=ibus", "QT_IM_MODULE=ibus", "XMODIFIERS=@im=ibus", "--wayland"})
      EXPECT_NE(hint->find(word), std::string::npos) << word << " in " << *hint;
  }
}

TEST(WaylandContentType, TextInputFieldsReadAsTheirIBusKinds) {
  struct Case {
    const char* name;
    unsigned hint, purpose;
    IBusFieldKind kind;
  };
  IBusFieldKind plain, privateField, url, email;
  privateField.isPrivate = true;
  url.returnKeyType = IBusFieldKind::of(IBusFieldKind::url, 0).returnKeyType;
  email.emailLayout = true;
  const Case cases[] = {
      {"normal with spell checking", 0x2, 0, plain},
      {"password", 0, 8, privateField},
      {"PIN", 0, 9, privateField},
      {"sensitive data in a normal field", 0x80, 0, privateField},
      {"hidden text", 0x40, 0, privateField},
      {"URL", 0, 5, url},
      {"e-mail", 0, 6, email},
      // text-input-v3's date and time have no IBus twin; its terminal comes after them.
      {"date", 0, 10, plain},
      {"terminal", 0, 13, IBusFieldKind::of(IBusFieldKind::terminal, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto t = WaylandContentType::of(c.hint, c.purpose);
    EXPECT_EQ(IBusFieldKind::of(t.purpose, t.hints), c.kind);
  }
  EXPECT_EQ(WaylandContentType::of(0, 13).purpose, unsigned(IBusFieldKind::terminal));
}

}  // namespace
}  // namespace orvale::keyboard
