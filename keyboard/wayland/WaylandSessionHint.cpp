/*
 * Decides from the session's environment alone whether the hint is due. Each check that finds IBus
 * reachable, or no Wayland session, returns nothing at once, so the text is built only when all
 * have failed. An unset variable counts as an empty one throughout.
 */
#include "keyboard/wayland/WaylandSessionHint.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace orvale::keyboard {

namespace {

std::string lowered(std::string s) {
  // The unsigned char parameter matters: a negative char passed to tolower is undefined behaviour.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// XDG_CURRENT_DESKTOP is a colon-separated list ("ubuntu:GNOME", "KDE").
bool desktopRoutesThroughIBus(const std::string& desktops) {
  std::string_view rest = desktops;
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    // With "ubuntu:GNOME" the first pass reads "ubuntu" and leaves "GNOME", which the second
    // matches. Without a colon, substr up to npos takes the whole rest.
    const std::string name = lowered(std::string(rest.substr(0, colon)));
    if (name == "gnome" || name == "gnome-classic" || name == "kde" || name == "plasma") return true;
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
  }
  return false;
}

}  // namespace

std::optional<std::string> ibusUnreachableHint(const std::function<std::optional<std::string>(const char*)>& variable) {
  auto value = [&](const char* name) { return variable(name).value_or(""); };
  const bool wayland = !value("WAYLAND_DISPLAY").empty() || lowered(value("XDG_SESSION_TYPE")) == "wayland";
  if (!wayland) return std::nullopt;
  if (desktopRoutesThroughIBus(value("XDG_CURRENT_DESKTOP")) || desktopRoutesThroughIBus(value("XDG_SESSION_DESKTOP")))
    return std::nullopt;
  // One module is enough to keep quiet, and the values must match exactly, case included.
  if (value("GTK_IM_MODULE") == "ibus" || value("QT_IM_MODULE") == "ibus" || value("XMODIFIERS") == "@im=ibus")
    return std::nullopt;
  std::string desktop = value("XDG_CURRENT_DESKTOP");
  if (desktop.empty()) desktop = value("XDG_SESSION_DESKTOP");
  return "on this Wayland desktop" + (desktop.empty() ? std::string() : " (" + desktop + ")") +
         " apps type through IBus only when started with GTK_IM_MODULE=ibus QT_IM_MODULE=ibus XMODIFIERS=@im=ibus "
         "(set them in the session's environment), or run orvale-keyboard --wayland instead";
}

}  // namespace orvale::keyboard
