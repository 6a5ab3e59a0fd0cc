/*
 * Opens the app-group suite under a lock on first use and hands out the same pointer from then on;
 * the object owns the suite, so the pointer must not outlive it.
 */
#include "keyboard/prediction/AppGroupDefaults.h"
#include "platform/Mutex.h"

#include <exception>

namespace orvale::keyboard {

AppGroupDefaults::AppGroupDefaults(std::optional<platform::ContainerPaths> paths) : paths_(std::move(paths)) {}

std::shared_ptr<AppGroupDefaults> AppGroupDefaults::forProcess() {
  static const auto instance = std::make_shared<AppGroupDefaults>(platform::ContainerPaths::shared());
  return instance;
}

platform::UserDefaults* AppGroupDefaults::open() noexcept {
  platform::MutexLock lock(mutex_);
  if (suite_) return suite_.get();
  if (!paths_) return nullptr;
  try {
    suite_ = std::make_unique<platform::UserDefaults>(platform::UserDefaults::suite(*paths_, kSuiteName));
  } catch (const std::exception&) {
    // suite_ is still empty, which is what lets the next call try again.
    return nullptr;
  }
  return suite_.get();
}

void AppGroupDefaults::setAside(platform::UserDefaults& suite, const std::string& key,
                                const platform::PropertyListValue& value) noexcept {
  try {
    // Writes only the second key; the value under the original key stays until the caller replaces
    // it.
    suite.set(value, key + ".unreadable");
  } catch (const std::exception&) {
    // Nothing more can be done for it; the caller goes on without the value.
  }
}

}  // namespace orvale::keyboard
