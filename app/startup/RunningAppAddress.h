#pragma once
// Where the running app keeps the address of its page (with its token) for as long as it runs:
// a 0600 file in the app-group container, so that a second `orvale` on the same home can tell
// the user where the app already is. Only what reads as the app's own loopback address is
// handed back, so nothing planted there reaches the terminal.

#include <filesystem>
#include <optional>
#include <string>

namespace orvale {

class RunningAppAddress {
public:
  static constexpr const char* kFileName = "orvale.address";

  explicit RunningAppAddress(std::filesystem::path container);

  // Keeps `address`; false when it could not be written.
  bool write(const std::string& address) const;
  // The address the running app keeps; nothing when there is none or it is not the app's own.
  std::optional<std::string> read() const;
  void remove() const;

  const std::filesystem::path& file() const { return file_; }

private:
  std::filesystem::path file_;
};

}  // namespace orvale
