#include "platform/desktop/DesktopClipboard.h"

#include "platform/ipc/Subprocess.h"

#include <cstdlib>

namespace orvale::platform {

std::optional<DesktopClipboard> DesktopClipboard::ofSession() {
  return choose(
      [](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        if (!value) return std::nullopt;
        return std::string(value);
      },
      findProgramOnPath);
}

std::optional<DesktopClipboard> DesktopClipboard::choose(const Environment& environment, const ProgramFinder& findProgram,
                                                         std::chrono::milliseconds timeout) {
  auto set = [&](std::string_view name) {
    auto value = environment(name);
    return value && !value->empty();
  };
  if (set("WAYLAND_DISPLAY")) {
    auto copy = findProgram("wl-copy"), paste = findProgram("wl-paste");
    if (copy && paste)
      return DesktopClipboard(Kind::wayland, {copy->string(), "--type", "text/plain;charset=utf-8"},
                              {paste->string(), "--no-newline", "--type", "text/plain;charset=utf-8"}, timeout);
  }
  // An X server (XWayland too) when Wayland's programs are missing.
  if (set("DISPLAY")) {
    if (auto xclip = findProgram("xclip"))
      return DesktopClipboard(Kind::x11, {xclip->string(), "-selection", "clipboard", "-in"},
                              {xclip->string(), "-selection", "clipboard", "-out"}, timeout);
  }
  return std::nullopt;
}

bool DesktopClipboard::setString(std::string_view text) const {
  // The program hands the text to a child of its own that serves it, then ends.
  return runSubprocess(copy_, text, timeout_, 64 * 1024).succeeded();
}

std::optional<std::string> DesktopClipboard::string() const {
  auto result = runSubprocess(paste_, {}, timeout_, kMaxReadBytes);
  if (!result.succeeded()) return std::nullopt;  // no text on the clipboard, or no answer
  return std::move(result.out);
}

}  // namespace orvale::platform
