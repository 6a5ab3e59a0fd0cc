/*
 * Plays the keyboard's feedback after asking the stored flag whether it may. Impacts pass through
 * a local helper that makes the check, while selection and system sounds make it themselves. The
 * only shared state is the container override, kept under a mutex; the flag itself is never
 * cached.
 */
#include "core/ui/KeyboardHaptics.h"

#include "core/Constants.h"
#include "platform/Mutex.h"
#include "platform/store/UserDefaults.h"
#include "platform/ui/Haptics.h"


namespace orvale {

namespace {
// The folders a test has set; made on first use, as the haptics may play from any static
// constructor.
struct InjectedPaths {
  platform::Mutex mutex;
  std::optional<platform::ContainerPaths> paths ORVALE_GUARDED_BY(mutex);
};
// A function's static is initialised once, on the first call, even when several threads arrive
// together.
InjectedPaths& injected() {
  static InjectedPaths injected;
  return injected;
}

void impact(const char* style, double intensity) {
  if (KeyboardHaptics::isEnabled()) ui::haptics::impact(style, intensity);
}
}  // namespace

// Passing no value returns to the process's own container.
void KeyboardHaptics::setContainerPaths(std::optional<platform::ContainerPaths> paths) {
  auto& set = injected();
  platform::MutexLock lock(set.mutex);
  set.paths = std::move(paths);
}

bool KeyboardHaptics::isEnabled() {
  try {
    std::optional<platform::ContainerPaths> paths;
    {
      // The lock covers just the copy, so the defaults are opened and read without holding it.
      auto& set = injected();
      platform::MutexLock lock(set.mutex);
      paths = set.paths;
    }
    auto defaults = platform::UserDefaults::suite(paths ? *paths : platform::ContainerPaths::shared(),
                                                  std::string(Constants::appGroupIdentifier));
    auto value = defaults.objectForKey(settingKey);
    // The type is checked before std::get, so text such as "false" counts as no setting and leaves
    // haptics on.
    if (!value || !value->isBool()) return true;
    return std::get<bool>(value->storage());
  } catch (const std::exception&) {
    return true;  // a suite that cannot be opened leaves haptics on
  }
}

void KeyboardHaptics::lightTap() { impact("soft", 0.3); }
void KeyboardHaptics::mediumTap() { impact("soft", 0.5); }
void KeyboardHaptics::heavyTap() { impact("light", 0.6); }
void KeyboardHaptics::success() { impact("soft", 0.4); }
void KeyboardHaptics::warning() { impact("soft", 0.5); }
void KeyboardHaptics::error() { impact("light", 0.6); }
void KeyboardHaptics::selection() {
  if (isEnabled()) ui::haptics::selection();
}

void KeyboardHaptics::systemSound(int soundID) {
  if (isEnabled()) ui::haptics::systemSound(soundID);
}

}  // namespace orvale
