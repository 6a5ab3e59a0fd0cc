#pragma once
// The keyboard's handle on the app-group defaults suite "group.marrowfield.orvale". The suite
// is opened on first use and the handle kept (every read still goes to the file, so the app's
// writes are seen at once); a suite that cannot be opened answers nothing and is tried again on
// the next call, so the services log the failure and carry on without it.

#include "platform/store/Containers.h"
#include "platform/Mutex.h"
#include "platform/store/UserDefaults.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvale::keyboard {

class AppGroupDefaults {
public:
  // The keyboard writes the app's suite name as a literal of the same value.
  static constexpr std::string_view kSuiteName = "group.marrowfield.orvale";

  // The suite in `paths`' app-group container; without paths the suite is never available.
  explicit AppGroupDefaults(std::optional<platform::ContainerPaths> paths);
  AppGroupDefaults(const AppGroupDefaults&) = delete;
  AppGroupDefaults& operator=(const AppGroupDefaults&) = delete;

  // The process's own container (ContainerPaths::shared()).
  static std::shared_ptr<AppGroupDefaults> forProcess();

  // The open suite, or nullptr when it cannot be opened. Safe from any thread.
  platform::UserDefaults* open() noexcept;

  // Keeps a stored value that could not be read under key + ".unreadable", before the key is
  // written anew, so whatever can still read it finds it there.
  static void setAside(platform::UserDefaults& suite, const std::string& key, const platform::PropertyListValue& value) noexcept;

private:
  platform::Mutex mutex_;
  std::optional<platform::ContainerPaths> paths_ ORVALE_GUARDED_BY(mutex_);
  std::unique_ptr<platform::UserDefaults> suite_ ORVALE_GUARDED_BY(mutex_);
};

}  // namespace orvale::keyboard
