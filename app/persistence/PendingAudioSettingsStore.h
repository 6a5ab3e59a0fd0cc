#pragma once
// The pending audio and its retries: the recordings still to be transcribed (the queue in the
// suite, each naming its audio file), whether and how often a failed one is tried again,
// whether a failed recording is kept, and for how many days. Part of SharedSettings, which
// announces each change as its own; the facade's `pendingAudioQueue`, `autoRetryEnabled`,
// `maxRetryCount`, `keepFailedRecordings` and `pendingAudioRetentionDays` are these members.
//
// Main thread only, like the settings that own it.

#include "core/models/PendingAudio.h"
#include "platform/Published.h"
#include "platform/UUID.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

class SharedSettings;

class PendingAudioSettingsStore {
  SharedSettings& s_;
  platform::ObservableObject* owner_;

public:
  // Made by the settings, whose change announcements its members join.
  PendingAudioSettingsStore(SharedSettings& settings, platform::ObservableObject& owner) : s_(settings), owner_(&owner) {}
  PendingAudioSettingsStore(const PendingAudioSettingsStore&) = delete;
  PendingAudioSettingsStore& operator=(const PendingAudioSettingsStore&) = delete;

  platform::Published<bool> autoRetryEnabled{owner_, true};
  platform::Published<std::int64_t> maxRetryCount{owner_, 3};
  platform::Published<bool> keepFailedRecordings{owner_, true};
  platform::Published<std::int64_t> pendingAudioRetentionDays{owner_, 7};
  platform::Published<std::vector<PendingAudio>> pendingAudioQueue{owner_, {}};

  void savePendingAudioQueue();
  void removePendingAudio(const platform::UUID& id);
  // An attempt: its status and error, when it ran, and one more in the count.
  void updatePendingAudio(const platform::UUID& id, PendingAudioStatus status, std::optional<std::string> error);
  // Removes (with their files) the recordings older than the retention days; none below 1 day.
  void cleanUpExpiredPendingAudio();
  // The record leaves the queue; its audio goes too when it is a regular file inside the
  // app's own folders (symlinks resolved), else the file stays and a warning is logged.
  void removePendingAudioAndFile(const platform::UUID& id);
  // The outcome of an attempt already counted by `updatePendingAudio`: status and error only.
  void finishPendingAudioAttempt(const platform::UUID& id, PendingAudioStatus status, std::optional<std::string> error);

private:
  friend class SharedSettings;
  void bind();
  // The retry switch, count and kept-recordings switch, then the retention days (a stored 0
  // stays 0; only an absent key means the default).
  void loadRetrySettings();
  // No attempt survives the process that ran it: a record still marked as running waits again.
  void loadQueue();
};

}  // namespace orvale
