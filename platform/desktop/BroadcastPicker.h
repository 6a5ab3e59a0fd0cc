#pragma once
// Starts a broadcast the way the desktop starts an app: the first of the desktop entries it is
// given that is installed, looked up by file name in the XDG application folders
// ($XDG_DATA_HOME/applications, then each of $XDG_DATA_DIRS/applications), is launched with
// `gio launch <entry>` through argv. When none is installed nothing starts.

#include "platform/desktop/URLOpener.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::platform {

class BroadcastPicker {
public:
  // The screen-text broadcast's entry.
  static constexpr std::string_view screenTextBroadcast = "marrowfield.Orvale.OrvaleBroadcast.desktop";

  struct Options {
    // Desktop entry file names, in the order they are preferred.
    std::vector<std::string> entries{std::string(screenTextBroadcast)};
    std::shared_ptr<ProgramLauncher> launcher;  // a SpawnLauncher on the main loop when none
    // Finds "gio"; PATH when none.
    std::function<std::optional<std::filesystem::path>(std::string_view name)> findProgram;
    // The folders searched, in order; the XDG application folders of the environment when none.
    std::function<std::vector<std::filesystem::path>()> applicationFolders;
  };

  BroadcastPicker();  // the screen-text broadcast, on this desktop
  explicit BroadcastPicker(Options options);

  // The XDG application folders as the environment names them now.
  static std::vector<std::filesystem::path> xdgApplicationFolders();
  // The first of the entries found, or none. A name that is not a plain file name of a
  // ".desktop" entry is never looked up.
  std::optional<std::filesystem::path> findEntry() const;
  // Starts the entry found with `gio launch` (without waiting for it); false when none is
  // found, `gio` is missing, or it could not start.
  bool launch();

private:
  Options options_;
};

}  // namespace orvale::platform
