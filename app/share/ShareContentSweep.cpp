/*
 * Deletes old leftovers from the folder of shared content and returns how many entries went. It
 * first reads the stored hand-offs, dropping records past the age limit and collecting the
 * identifiers of those still in use, and then walks the folder, sparing names that begin with one
 * of them. That order matters: the walk relies on the collected identifiers to know what to leave
 * alone.
 */
#include "app/share/ShareContentSweep.h"

#include "app/navigation/ShareHandOffInbox.h"

#include "core/Constants.h"
#include "core/models/ShareContentConstants.h"
#include "platform/store/UserDefaults.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace orvale {

namespace fs = std::filesystem;

int ShareContentSweep::run(const platform::ContainerPaths& paths, platform::Date now) {
  const fs::path container = paths.home() / std::string(Constants::appGroupIdentifier);
  std::error_code ec;
  // The link itself is examined, not its target, so a symbolic link in place of the container ends
  // the sweep.
  if (!fs::is_directory(fs::symlink_status(container, ec))) return 0;
  const double cutoff = platform::secondsSince1970(now) - std::chrono::duration<double>(maximumAge).count();

  // The pending hand-off: kept while it is young, removed with its keys once it is old. The
  // same for the items the app took and holds for an import screen.
  std::optional<std::string> keep;
  std::vector<std::string> held;
  try {
    auto defaults = platform::UserDefaults::suite(paths, Constants::appGroupIdentifier);
    for (const auto& item : ShareHandOffInbox::held(defaults)) {
      if (item.timestamp < cutoff)
        ShareHandOffInbox::release(defaults, item.id);
      else
        held.push_back(item.id);
    }
    if (auto pending = defaults.stringForKey(std::string(ShareContentConstants::pendingShareKey))) {
      // An entry without a time stamp has no known age, so it is not treated as old.
      const bool stamped = defaults.contains(std::string(ShareContentConstants::timestampKey));
      const double stamp = defaults.doubleForKey(std::string(ShareContentConstants::timestampKey));
      if (stamped && stamp < cutoff) {
        for (auto key : {ShareContentConstants::pendingShareKey, ShareContentConstants::contentTypeKey, ShareContentConstants::originalFilenameKey, ShareContentConstants::timestampKey, ShareContentConstants::sourceURLKey,
                         ShareContentConstants::textContentKey})
          defaults.removeObject(std::string(key));
      } else if (ShareContentConstants::isValidItemIdentifier(*pending)) {
        // The identifier serves as a name prefix below, and an empty prefix would match every
        // file.
        keep = *pending;
      }
    }
  } catch (const std::exception&) {
    return 0;  // the suite cannot be read: which hand-off is pending is not known
  }

  const fs::path folder = container / std::string(ShareContentConstants::sharedContentDirectory);
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return 0;
  int removed = 0;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path entry = it->path();
    const std::string name = entry.filename().string();
    if (keep && name.starts_with(*keep)) continue;
    if (std::any_of(held.begin(), held.end(), [&](const std::string& id) { return name.starts_with(id); })) continue;
    struct stat st {};
    // Directories and special files are left. A link is judged by its own time, and removing it
    // leaves its target in place.
    if (::lstat(entry.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) continue;
    if (static_cast<double>(st.st_mtime) >= cutoff) continue;
    std::error_code gone;
    // Counts an entry only when it was really deleted; a failure is passed over and the walk goes
    // on.
    if (fs::remove(entry, gone)) ++removed;
  }
  return removed;
}

}  // namespace orvale
