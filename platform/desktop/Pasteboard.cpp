/*
 * Keeps one text in a container file and, when a clipboard was given, on the desktop as well.
 * Reads try the desktop first and fall back to the file, while writes go to both.
 */
#include "platform/desktop/Pasteboard.h"

#include "platform/store/Containers.h"

#include <system_error>

namespace orvale::platform {

Pasteboard::Pasteboard(std::filesystem::path container) : Pasteboard(std::move(container), std::nullopt) {}

Pasteboard::Pasteboard(std::filesystem::path container, std::optional<DesktopClipboard> desktop)
    : file_(std::move(container) / std::string(fileName)), desktop_(std::move(desktop)) {}

Pasteboard Pasteboard::inAppGroup(const ContainerPaths& paths, std::string_view groupIdentifier) {
  return Pasteboard(paths.appGroupContainer(groupIdentifier), DesktopClipboard::ofSession());
}

std::optional<std::string> Pasteboard::string() const {
  if (desktop_)
    if (auto text = desktop_->string()) return text;
  auto bytes = readFileBytes(file_);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

bool Pasteboard::setString(std::string_view text) {
  // A failed file write is only noted, so the desktop still gets the text; the result is true only
  // if both took it.
  bool recorded = true;
  try {
    writeFileAtomically(file_, text);
  } catch (const std::system_error&) {
    recorded = false;
  }
  const bool onDesktop = !desktop_ || desktop_->setString(text);
  return recorded && onDesktop;
}

void Pasteboard::clear() {
  // With an error code, removing a file that is not there does not throw.
  std::error_code ec;
  std::filesystem::remove(file_, ec);
}

}  // namespace orvale::platform
