#include "share/ShareSlot.h"

#include "platform/text/Dates.h"
#include "share/ShareLiterals.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

namespace orvale::share {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> slotPendingId(const platform::UserDefaults& defaults) {
  try {
    return defaults.stringForKey(std::string(literals::pendingShareKey));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Keys that name an item and were stamped less than `wait` ago (or are still being written).
bool slotHeldByYoungItem(const platform::UserDefaults& defaults, std::chrono::milliseconds wait) {
  if (!slotPendingId(defaults)) return false;
  try {
    if (!defaults.contains(std::string(literals::timestampKey))) return true;
    const double stamp = defaults.doubleForKey(std::string(literals::timestampKey));
    const double age = platform::secondsSince1970(std::chrono::system_clock::now()) - stamp;
    return age < std::chrono::duration<double>(wait).count();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

void ShareSlot::waitUntilFree(platform::UserDefaults& defaults, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (slotHeldByYoungItem(defaults, wait) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(pollInterval);
}

bool ShareSlot::waitUntilTaken(const platform::ContainerPaths& paths, const std::string& id, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    try {
      auto defaults = platform::UserDefaults::suite(paths, literals::appGroupIdentifier);
      if (slotPendingId(defaults) != id) return true;
    } catch (const std::exception&) {
      return false;  // the suite cannot be read: the app cannot have read it either
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pollInterval);
  }
}

void ShareSlot::withdraw(const platform::ContainerPaths& paths, const std::string& id) {
  try {
    auto defaults = platform::UserDefaults::suite(paths, literals::appGroupIdentifier);
    // While the keys name this item no other share writes them; the pending key goes last, as
    // a waiting share writes the next item's keys the moment it is gone.
    if (defaults.stringForKey(std::string(literals::pendingShareKey)) == id) {
      for (auto key : literals::handOffKeys)
        if (key != literals::pendingShareKey) defaults.removeObject(std::string(key));
      defaults.update(std::string(literals::pendingShareKey), [&](std::optional<platform::PropertyListValue> value) {
        const bool mine = value && value->asString() && *value->asString() == id;
        return mine ? std::optional<platform::PropertyListValue>() : value;
      });
    }
  } catch (const std::exception&) {
  }
  const fs::path folder = paths.home() / std::string(literals::appGroupIdentifier) / std::string(literals::sharedContentDirectory);
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (name.size() > id.size() && name.starts_with(id) && name[id.size()] == '.' && !it->is_directory(ec))
      fs::remove(it->path(), ec);
  }
}

}  // namespace orvale::share
