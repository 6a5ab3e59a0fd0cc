#pragma once
// The general pasteboard, shared by every process of the system. The system clipboard is not
// there on a headless machine, so the pasteboard is one file in the app-group container: a
// write replaces it through a temporary file and a rename, so a reader (in any process) sees
// the old value or the new one, never a mix, and of two processes writing at once one whole
// value stays.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvale::platform {

class ContainerPaths;

class Pasteboard {
public:
  static constexpr std::string_view fileName = "pasteboard.txt";

  // The pasteboard kept in `container` (the app-group container folder).
  explicit Pasteboard(std::filesystem::path container);
  // The general pasteboard of an app group (Constants::appGroupIdentifier for this system).
  static Pasteboard inAppGroup(const ContainerPaths& paths, std::string_view groupIdentifier);

  // The text on the pasteboard; nothing when nothing was ever copied or it cannot be read.
  std::optional<std::string> string() const;
  // Puts `text` on the pasteboard. False when it could not be written (the old value stays).
  bool setString(std::string_view text);
  // Empties the pasteboard.
  void clear();

  const std::filesystem::path& file() const { return file_; }

private:
  std::filesystem::path file_;
};

}  // namespace orvale::platform
