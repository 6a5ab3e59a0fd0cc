/*
 * Finds an installed desktop entry in the XDG application folders and starts it through gio.
 * launch() resolves the entry first and then gio, and reaches the launcher only when both exist.
 * The lookups are replaceable functions, called afresh on each launch.
 */
#include "platform/desktop/BroadcastPicker.h"

#include "platform/MainLoop.h"
#include "platform/ipc/Subprocess.h"

#include <cstdlib>
#include <system_error>

namespace orvale::platform {

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> broadcastPickerFoldersOf(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  // A variable that is set but empty counts as unset.
  std::string text = value != nullptr && *value != '\0' ? value : fallback;
  std::vector<fs::path> out;
  // For "/a:/b", of length 5, start is 0, then 3, then 6, which ends the loop. The empty piece
  // after a trailing colon is skipped below.
  for (std::size_t start = 0; start <= text.size();) {
    const auto end = std::min(text.find(':', start), text.size());
    const std::string folder = text.substr(start, end - start);
    if (!folder.empty() && folder.front() == '/') out.push_back(fs::path(folder) / "applications");  // relative ones are ignored
    start = end + 1;
  }
  return out;
}

bool broadcastPickerIsEntryName(std::string_view name) {
  // ".desktop" alone has 8 characters, so at least one must come before it. Refusing slashes keeps
  // a name such as "../x.desktop" from leaving the folder.
  return name.size() > 8 && name.ends_with(".desktop") && name.front() != '.' && name.front() != '-' &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace

BroadcastPicker::BroadcastPicker() : BroadcastPicker(Options{}) {}

BroadcastPicker::BroadcastPicker(Options options) : options_(std::move(options)) {
  if (!options_.launcher) options_.launcher = std::make_shared<SpawnLauncher>(MainLoop::executor());
  if (!options_.findProgram) options_.findProgram = [](std::string_view name) { return findProgramOnPath(name); };
  if (!options_.applicationFolders) options_.applicationFolders = xdgApplicationFolders;
}

std::vector<fs::path> BroadcastPicker::xdgApplicationFolders() {
  std::vector<fs::path> folders;
  // A relative or empty value is passed over in favour of HOME.
  if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome != nullptr && *dataHome == '/') {
    folders.push_back(fs::path(dataHome) / "applications");
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    folders.push_back(fs::path(home) / ".local/share/applications");
  }
  for (auto& folder : broadcastPickerFoldersOf("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
    folders.push_back(std::move(folder));
  return folders;
}

std::optional<fs::path> BroadcastPicker::findEntry() const {
  const auto folders = options_.applicationFolders();
  // Entry order outranks folder order: the first entry in the last folder wins over the second
  // entry in the first folder.
  for (const auto& entry : options_.entries) {
    if (!broadcastPickerIsEntryName(entry)) continue;
    for (const auto& folder : folders) {
      std::error_code ec;
      const fs::path candidate = folder / entry;
      // With the error code, a missing or unreadable folder counts as not found instead of
      // throwing.
      if (fs::is_regular_file(candidate, ec)) return candidate;
    }
  }
  return std::nullopt;
}

bool BroadcastPicker::launch() {
  auto entry = findEntry();
  if (!entry) return false;
  auto gio = options_.findProgram("gio");
  if (!gio) return false;
  return options_.launcher->start({gio->string(), "launch", entry->string()});
}

}  // namespace orvale::platform
