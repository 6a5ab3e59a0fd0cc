#pragma once
// Picks the recorder and the transcription service of a meeting from the user's provider
// configurations and the meeting's context, for the recording screen and for the retries of
// the meetings list alike: the context's transcription override first, then AssemblyAI, Google
// and any provider configured for transcription, in that order. `configure` applies the choice
// to an orchestrator as the recording screen does.

#include "app/audio/AudioLog.h"
#include "app/dictation/ProviderEndpoints.h"
#include "core/models/ConversationContext.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvale {

class MeetingAudioRecorder;
class MeetingRecordingOrchestrator;
class MeetingTranscriptionService;
class SharedSettings;
class URLSession;

struct MeetingServiceChoice {
  std::shared_ptr<MeetingAudioRecorder> recorder;
  std::shared_ptr<MeetingTranscriptionService> service;
  std::string providerName;
  bool supportsDiarization = false;
};

class MeetingServiceChooser {
public:
  static constexpr const char* kLogCategory = "Meeting";
  static constexpr const char* kNoProviderError =
      "No transcription provider configured. Please add an API key in Settings → Transcription & AI.";

  struct Dependencies {
    ProviderEndpoints endpoints;       // the services' base URLs, HTTP client, engines
    URLSession* session = nullptr;     // the meeting services' session (default: the shared one)
    // The meeting recorder (default: the recorder over the app's audio session).
    std::function<std::shared_ptr<MeetingAudioRecorder>()> makeRecorder;
    std::optional<std::filesystem::path> temporaryFolder;  // Google's WAV pieces (default: private temporary folder)
    AudioLog log;                                         // default: the shared log
  };

  struct Outcome {
    std::optional<MeetingServiceChoice> choice;  // absent: no usable configuration
    std::optional<std::string> error;            // kNoProviderError then
    // For a service that does not tell speakers apart: speakersNotice(its name), for the screen.
    std::optional<std::string> notice;
  };

  // What a meeting transcribed by `providerName`, which does not tell speakers apart, lacks and
  // what would give it speakers.
  static std::string speakersNotice(const std::string& providerName);

  MeetingServiceChooser();
  explicit MeetingServiceChooser(Dependencies deps);

  // The recorder and the service for a meeting with `context` (its override is consulted);
  // without a service, logs the missing provider and gives the configuration error.
  Outcome choose(SharedSettings& settings, const std::optional<ConversationContext>& context) const;

  // The recording screen's set-up: logs, chooses, and with a service configures the
  // orchestrator (no notes generator), records the microphone only, applies the context and
  // turns diarization off for a service without it (the outcome's notice then says so). The
  // choice made, or the error.
  Outcome configure(MeetingRecordingOrchestrator& orchestrator, SharedSettings& settings) const;

  // Applies a context's language, vocabulary and id to the orchestrator's settings.
  void applyContextSettings(MeetingRecordingOrchestrator& orchestrator, const ConversationContext& context) const;

  // The context the orchestrator's settings name, when the store still has it.
  static std::optional<ConversationContext> selectedContext(const MeetingRecordingOrchestrator& orchestrator,
                                                            const SharedSettings& settings);

private:
  void log(const std::string& message, LogEntry::LogLevel level = LogEntry::LogLevel::info) const;
  Dependencies deps_;
};

}  // namespace orvale
