/*
 * Keeps one text in a file whose path is fixed at construction; each call goes to the file, with
 * no copy held in memory.
 */
#include "platform/Pasteboard.h"

#include "platform/Containers.h"

#include <system_error>

namespace orvale::platform {

Pasteboard::Pasteboard(std::filesystem::path container) : file_(std::move(container) / std::string(fileName)) {}

Pasteboard Pasteboard::inAppGroup(const ContainerPaths& paths, std::string_view groupIdentifier) {
  return Pasteboard(paths.appGroupContainer(groupIdentifier));
}

std::optional<std::string> Pasteboard::string() const {
  auto bytes = readFileBytes(file_);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

bool Pasteboard::setString(std::string_view text) {
  try {
    // A std::system_error becomes false; other exceptions pass through.
    writeFileAtomically(file_, text);
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void Pasteboard::clear() {
  std::error_code ec;
  // The error code keeps a missing file or failed removal from throwing.
  std::filesystem::remove(file_, ec);
}

}  // namespace orvale::platform
