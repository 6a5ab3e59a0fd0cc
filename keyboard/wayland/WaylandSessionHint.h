#pragma once
// Whether apps of this session reach an IBus engine. GNOME Shell and KDE's KWin hand every text
// field to IBus themselves; the other Wayland compositors (sway, Hyprland and the other wlroots
// desktops, weston) do not, and there only apps started with IBus's own toolkit modules
// (GTK_IM_MODULE=ibus, QT_IM_MODULE=ibus, XMODIFIERS=@im=ibus) type through it. In such a
// session with none of them set, `orvale-keyboard --ibus` would serve no app: this is the one
// line it prints then, with what to set.

#include <functional>
#include <optional>
#include <string>

namespace orvale::keyboard {

// `variable` reads the session's environment (nothing: unset). Nothing when apps reach IBus:
// an X11 session, GNOME or KDE, or an IBus module set for the toolkits.
std::optional<std::string> ibusUnreachableHint(const std::function<std::optional<std::string>(const char*)>& variable);

}  // namespace orvale::keyboard
