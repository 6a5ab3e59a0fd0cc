#pragma once
// The desktop session's clipboard, which every other program on the desktop pastes from:
// Wayland's through wl-clipboard (`wl-copy`, `wl-paste`), X11's through `xclip`, chosen from
// the session's WAYLAND_DISPLAY and DISPLAY. Each program is started through argv (never a
// shell) with the text on its standard input or output, and killed at a time-out, so a
// clipboard that does not answer costs at most that long.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::platform {

class DesktopClipboard {
public:
  enum class Kind { wayland, x11 };
  static constexpr std::chrono::milliseconds kTimeout{2000};
  // Larger texts are not read back (the caller falls back to its own copy).
  static constexpr std::size_t kMaxReadBytes = 64 * 1024 * 1024;

  using Environment = std::function<std::optional<std::string>(std::string_view name)>;
  using ProgramFinder = std::function<std::optional<std::filesystem::path>(std::string_view name)>;

  // The clipboard of the session this process runs in: Wayland when WAYLAND_DISPLAY is set and
  // wl-copy and wl-paste are installed, else X11 when DISPLAY is set and xclip is installed;
  // nothing on a headless machine.
  static std::optional<DesktopClipboard> ofSession();
  // The same choice from a given environment and program lookup.
  static std::optional<DesktopClipboard> choose(const Environment& environment, const ProgramFinder& findProgram,
                                                std::chrono::milliseconds timeout = kTimeout);

  Kind kind() const { return kind_; }
  // Puts `text` on the clipboard; false when the program failed or did not answer in time.
  bool setString(std::string_view text) const;
  // The clipboard's text; nothing when it holds no text or the program failed.
  std::optional<std::string> string() const;

private:
  DesktopClipboard(Kind kind, std::vector<std::string> copy, std::vector<std::string> paste, std::chrono::milliseconds timeout)
      : kind_(kind), copy_(std::move(copy)), paste_(std::move(paste)), timeout_(timeout) {}
  Kind kind_;
  std::vector<std::string> copy_, paste_;
  std::chrono::milliseconds timeout_;
};

}  // namespace orvale::platform
