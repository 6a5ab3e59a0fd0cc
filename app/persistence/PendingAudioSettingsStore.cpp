// The pending audio queue as one JSON list under its key, the retry settings beside it, and
// the rule that deletes a recording's file only inside the app's own folders.

#include "app/persistence/PendingAudioSettingsStore.h"

#include "app/persistence/SharedSettings.h"
#include "app/persistence/SharedSettingsInternal.h"
#include "core/LogSanitizer.h"

#include <algorithm>
#include <filesystem>

namespace orvale {

using namespace settings_detail;
using platform::UUID;
using Level = LogEntry::LogLevel;
namespace fs = std::filesystem;

namespace {

// Is `file` (links resolved) a regular file inside one of `folders`?
bool isOwnRegularFile(const fs::path& file, const std::vector<fs::path>& folders) {
  // The error-code overloads keep this from throwing on a file system error: a missing file or
  // unresolvable link simply counts as not the app's own.
  std::error_code ec;
  // Resolving first means a link inside an own folder is judged by where it points, not by where
  // it lies.
  const auto real = fs::canonical(file, ec);
  if (ec || !fs::is_regular_file(real, ec)) return false;
  for (const auto& folder : folders) {
    // The folder is resolved too, or the two paths could not be compared: if /tmp links to
    // /private/tmp, both must begin with /private/tmp. The weak form also accepts a folder that
    // does not exist.
    const auto root = fs::weakly_canonical(folder, ec);
    if (ec) continue;
    // Paths are compared by component, not by character. For root /a/tmp, the file /a/tmp/x.wav
    // matches the whole root with x.wav left over and passes; /a/tmp2/x.wav differs at tmp2 and
    // fails.
    auto [r, f] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
    if (r == root.end() && f != real.end()) return true;
  }
  return false;
}

std::optional<PropertyListValue> boolValue(const bool& b) { return PropertyListValue(b); }
std::optional<PropertyListValue> integerValue(const std::int64_t& i) { return PropertyListValue(i); }

}  // namespace

void PendingAudioSettingsStore::bind() {
  s_.bind<bool>(autoRetryEnabled, keyString(kAutoRetryEnabled), boolValue, false);
  s_.bind<std::int64_t>(maxRetryCount, keyString(kMaxRetryCount), integerValue, false);
  s_.bind<bool>(keepFailedRecordings, keyString(kKeepFailedRecordings), boolValue, false);
  s_.bind<std::int64_t>(pendingAudioRetentionDays, keyString(kPendingAudioRetentionDays), integerValue, false);
  s_.bind<std::vector<PendingAudio>>(pendingAudioQueue, keyString(kPendingAudioQueue),
                                     [](const std::vector<PendingAudio>& v) { return std::optional(jsonData(v)); }, false);
}

void PendingAudioSettingsStore::loadRetrySettings() {
  s_.loadBool(autoRetryEnabled, kAutoRetryEnabled, false);
  s_.loadIntegerOrDefault(maxRetryCount, kMaxRetryCount, 3);
  s_.loadBool(keepFailedRecordings, kKeepFailedRecordings, false);
  auto read = s_.storedValue(keyString(kPendingAudioRetentionDays));
  std::int64_t days = 7;
  // The 7 days stand unless a value is stored and can be read as an integer; a UserDefaultsError
  // also leaves them. The raw value goes to assignLoaded in either case.
  if (read && s_.defaults_) {
    try {
      days = s_.defaults_->integerForKey(keyString(kPendingAudioRetentionDays));
    } catch (const platform::UserDefaultsError&) {
    }
  }
  s_.assignLoaded(pendingAudioRetentionDays, days, keyString(kPendingAudioRetentionDays), read);
}

void PendingAudioSettingsStore::loadQueue() {
  // The status is put back before the list is assigned, so the member never shows a stale running
  // attempt. `retryCount` stays as it was stored.
  if (auto loaded = s_.loadList<PendingAudio>(keyString(kPendingAudioQueue))) {
    for (auto& p : loaded->elements)
      if (p.status == PendingAudioStatus::processing) p.status = PendingAudioStatus::pending;
    s_.assignLoaded(pendingAudioQueue, std::move(loaded->elements), loaded->guard);
  }
}

void PendingAudioSettingsStore::savePendingAudioQueue() { s_.store(keyString(kPendingAudioQueue), jsonData(pendingAudioQueue.get())); }

// Takes out every entry with the id and leaves the audio file alone; removePendingAudioAndFile
// handles both.
void PendingAudioSettingsStore::removePendingAudio(const UUID& id) {
  pendingAudioQueue.modify([&](auto& list) { std::erase_if(list, [&](const PendingAudio& p) { return p.id == id; }); });
}

void PendingAudioSettingsStore::updatePendingAudio(const UUID& id, PendingAudioStatus status, std::optional<std::string> error) {
  // Looked up before the modify, so an unknown id changes and announces nothing.
  auto index = indexOfId(pendingAudioQueue.get(), id);
  if (!index) return;
  pendingAudioQueue.modify([&](auto& list) {
    auto& p = list[*index];
    p.status = status;
    p.lastError = std::move(error);
    p.lastAttemptAt = s_.clock_->now();
    p.retryCount += 1;
  });
}

void PendingAudioSettingsStore::cleanUpExpiredPendingAudio() {
  const auto days = pendingAudioRetentionDays.get();
  if (days < 1) return;
  const auto now = s_.clock_->now();
  // The cap keeps the cast to int in range. With 7 days kept, a run on the 15th puts the cutoff on
  // the 8th at the same time of day, and a recording made exactly then stays.
  const auto cutoff = s_.calendar_.addingDays(now, -static_cast<int>(std::min<std::int64_t>(days, 1'000'000))).value_or(now);
  // The ids are gathered first because each removal alters the queue this loop walks.
  std::vector<UUID> expired;
  for (const auto& p : pendingAudioQueue.get())
    if (p.createdAt < cutoff) expired.push_back(p.id);
  for (const auto& id : expired) removePendingAudioAndFile(id);
}

void PendingAudioSettingsStore::removePendingAudioAndFile(const UUID& id) {
  auto index = indexOfId(pendingAudioQueue.get(), id);
  if (!index) return;
  // A copy of the path, as the entry itself is erased at the end.
  const auto file = pendingAudioQueue.get()[*index].audioFileURL;
  // The queue may name any path; only a file inside the app's own folders is ever deleted.
  std::vector<fs::path> own;
  // Without `paths_` the list stays empty, no file counts as the app's own, and the audio is kept.
  if (s_.paths_) own = {s_.paths_->temporary(), s_.paths_->appSupport()};
  if (isOwnRegularFile(file, own)) {
    std::error_code ec;
    // fs::remove deletes a link rather than its target, so it is given the resolved path, the one
    // the check was about.
    fs::remove(fs::canonical(file, ec), ec);
  } else if (std::error_code ec; fs::exists(fs::symlink_status(file, ec))) {
    // symlink_status does not follow links, so a dangling link still counts as present and is
    // reported; a file already gone gives no warning.
    s_.log("Pending recording kept its file: " + LogSanitizer::sanitizeFile(file) + " is not a file of the app", kData, Level::warning);
  }
  removePendingAudio(id);
}

// Follows updatePendingAudio, which did the counting: a `retryCount` of 1 becomes 2 there and
// stays 2 here. An empty `error` clears the one from before.
void PendingAudioSettingsStore::finishPendingAudioAttempt(const UUID& id, PendingAudioStatus status, std::optional<std::string> error) {
  auto index = indexOfId(pendingAudioQueue.get(), id);
  if (!index) return;
  pendingAudioQueue.modify([&](auto& list) {
    list[*index].status = status;
    list[*index].lastError = std::move(error);
  });
}

}  // namespace orvale
