#include "app/screens/onboarding/KeyboardPageLink.h"

#include "platform/store/Containers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string_view>

namespace orvale {

namespace {

constexpr std::string_view kKeyboardPagePrefix = "http://127.0.0.1:";

std::optional<unsigned short> keyboardPagePort(std::string_view address) {
  address.remove_prefix(kKeyboardPagePrefix.size());
  unsigned port = 0;
  auto [end, ec] = std::from_chars(address.data(), address.data() + address.size(), port);
  if (ec != std::errc() || port == 0 || port > 65535 || end == address.data()) return std::nullopt;
  if (end != address.data() + address.size() && *end != '/' && *end != '?') return std::nullopt;
  return static_cast<unsigned short>(port);
}

bool loopbackPortAnswers(unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return answered;
}

}  // namespace

KeyboardPageLink::KeyboardPageLink(std::filesystem::path container) : file_(std::move(container) / kFileName) {}

std::optional<std::string> KeyboardPageLink::read() const {
  auto bytes = platform::readFileBytes(file_);
  if (!bytes || bytes->size() > 1024) return std::nullopt;
  std::string text(bytes->begin(), bytes->end());
  if (!text.empty() && text.back() == '\n') text.pop_back();
  const bool printable = std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7f; });
  if (!printable || !text.starts_with(kKeyboardPagePrefix) || !keyboardPagePort(text)) return std::nullopt;
  return text;
}

std::optional<std::string> KeyboardPageLink::readAnswering() const {
  auto address = read();
  if (!address || !loopbackPortAnswers(*keyboardPagePort(*address))) return std::nullopt;
  return address;
}

}  // namespace orvale
