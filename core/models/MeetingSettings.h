#pragma once
// The options of one meeting and what it records.

#include "platform/RawEnum.h"
#include "platform/UUID.h"
#include "platform/json/JSONFwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

struct ConversationContext;

enum class MeetingAudioSource { microphoneOnly, microphoneAndSystemAudio };
ORVALE_RAW_ENUM(MeetingAudioSource, {MeetingAudioSource::microphoneOnly, "microphone"},
                {MeetingAudioSource::microphoneAndSystemAudio, "dual"})

std::string_view displayName(MeetingAudioSource s);
std::string_view description(MeetingAudioSource s);

struct MeetingSettings {
  bool requireDiarization = true;
  std::int64_t maxDurationMinutes = 120;
  bool autoSaveToObsidian = false;  // stored as it was chosen; nothing saves a meeting to a vault here
  bool includeTimestamps = false;
  std::optional<std::int64_t> expectedSpeakerCount;
  std::optional<std::string> language;  // a Language raw value; absent: detect
  MeetingAudioSource audioSource = MeetingAudioSource::microphoneAndSystemAudio;
  std::string userDisplayName = "Me";
  std::optional<platform::UUID> contextId;
  std::vector<std::string> wordBoost;

  bool operator==(const MeetingSettings&) const = default;

  // Applies a context: its id, its transcription vocabulary as the boosted words, and its
  // language rule (detection clears the language, a default language sets it, neither keeps
  // it). No context clears the id, the words and the language.
  void setContext(const ConversationContext* context);
  void setContext(const std::optional<ConversationContext>& context);
  // The first context of the list with that id, as above; an absent or unknown id clears.
  void setContext(const std::optional<platform::UUID>& id, const std::vector<ConversationContext>& from);

  // The settings a recording starts with (a fresh copy on every call).
  static MeetingSettings defaultSettings();

  platform::json::Json toJSON() const;
  static MeetingSettings fromJSON(const platform::json::Json& j);
};

}  // namespace orvale

template <>
struct std::hash<orvale::MeetingSettings> {
  std::size_t operator()(const orvale::MeetingSettings& s) const noexcept;
};
