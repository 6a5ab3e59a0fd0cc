#pragma once
// A recording whose transcription failed, kept so that the user can retry it, take its
// partial text or delete it; the app keeps the queue of them in the app group.

#include "core/models/FormattingMode.h"
#include "core/models/Language.h"
#include "platform/text/Dates.h"
#include "platform/RawEnum.h"
#include "platform/UUID.h"
#include "platform/json/JSONFwd.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace orvale {

enum class PendingAudioStatus { pending, processing, partialSuccess, failed };
ORVALE_RAW_ENUM(PendingAudioStatus, {PendingAudioStatus::pending, "pending"},
                {PendingAudioStatus::processing, "processing"}, {PendingAudioStatus::partialSuccess, "partialSuccess"},
                {PendingAudioStatus::failed, "failed"})

struct PendingAudio {
  platform::UUID id;
  std::filesystem::path audioFileURL;  // stored as its file URL text
  platform::Date createdAt;
  double duration = 0;  // seconds
  FormattingMode mode = FormattingMode::raw;
  bool translateEnabled = false;
  std::optional<Language> targetLanguage;
  std::optional<platform::UUID> customTemplateId;
  PendingAudioStatus status = PendingAudioStatus::pending;
  std::optional<std::string> rawTranscription;  // before formatting
  std::int64_t retryCount = 0;
  std::optional<std::string> lastError;
  std::optional<platform::Date> lastAttemptAt;

  bool operator==(const PendingAudio&) const = default;

  // Any state but a running retry; the number of attempts does not matter.
  bool canRetry() const { return status != PendingAudioStatus::processing; }
  // Seconds since `createdAt`.
  double age(platform::Date now = std::chrono::system_clock::now()) const;

  platform::json::Json toJSON() const;
  static PendingAudio fromJSON(const platform::json::Json& j);
};

}  // namespace orvale
