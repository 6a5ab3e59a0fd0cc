/*
 * Keeps one line of text in a fixed file under the container and gives it back only after checking
 * it. The newline that write adds is taken off again by read, and a write that fails with a system
 * error gives false.
 */
#include "app/startup/RunningAppAddress.h"

#include "platform/store/Containers.h"

#include <algorithm>
#include <string_view>
#include <system_error>

namespace orvale {

RunningAppAddress::RunningAppAddress(std::filesystem::path container) : file_(std::move(container) / kFileName) {}

bool RunningAppAddress::write(const std::string& address) const {
  try {
    platform::writeFileAtomically(file_, address + "\n");
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

std::optional<std::string> RunningAppAddress::read() const {
  auto bytes = platform::readFileBytes(file_);
  // The limit counts the line end too, so the longest address that reads back has 1023 characters.
  if (!bytes || bytes->size() > 1024) return std::nullopt;
  std::string text(bytes->begin(), bytes->end());
  if (!text.empty() && text.back() == '\n') text.pop_back();
  constexpr std::string_view page = "http://127.0.0.1:";
  const bool printable = std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7f; });
  if (!text.starts_with(page) || !printable) return std::nullopt;
  return text;
}

void RunningAppAddress::remove() const {
  std::error_code ec;
  std::filesystem::remove(file_, ec);
}

}  // namespace orvale
