#pragma once
// The general pasteboard, shared by every process of the system. Its record is one file in the
// app-group container: a write replaces it through a temporary file and a rename, so a reader
// (in any process) sees the old value or the new one, never a mix, and of two processes writing
// at once one whole value stays. On a desktop the text also goes to the desktop's clipboard,
// where every other program pastes from, and is read from there, as the user may have copied
// something else since; a headless machine has only the file.

#include "platform/desktop/DesktopClipboard.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvale::platform {

class ContainerPaths;

class Pasteboard {
public:
  static constexpr std::string_view fileName = "pasteboard.txt";

  // The pasteboard kept in `container` (the app-group container folder), the file only.
  explicit Pasteboard(std::filesystem::path container);
  // The same, together with a desktop clipboard (none: the file only).
  Pasteboard(std::filesystem::path container, std::optional<DesktopClipboard> desktop);
  // The general pasteboard of an app group (Constants::appGroupIdentifier for this system), with
  // the clipboard of the desktop session this process runs in.
  static Pasteboard inAppGroup(const ContainerPaths& paths, std::string_view groupIdentifier);

  // The text on the pasteboard: the desktop clipboard's when it answers with text, else the
  // file's; nothing when nothing was ever copied or it cannot be read.
  std::optional<std::string> string() const;
  // Puts `text` on the pasteboard: the file, and the desktop clipboard when there is one. False
  // when either could not take it (the file keeps its old value when it could not be written).
  bool setString(std::string_view text);
  // Empties the pasteboard's record.
  void clear();

  const std::filesystem::path& file() const { return file_; }
  const std::optional<DesktopClipboard>& desktop() const { return desktop_; }

private:
  std::filesystem::path file_;
  std::optional<DesktopClipboard> desktop_;
};

}  // namespace orvale::platform
