#pragma once
// Fixtures of the meeting screens' tests: a home with its settings store, meetings history and
// recorded log, the services the screens take (orchestrators over that history, a chooser over
// local fakes, managers of the test's own), and provider configurations.

#include "app/meetings/BackgroundMeetingTranscriptionManager.h"
#include "app/meetings/MeetingLockScreenPresenceManager.h"
#include "app/meetings/MeetingsAppServices.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettingsTestSupport.h"
#include "core/models/AIProviderConfig.h"
#include "core/models/MeetingRecord.h"
#include "core/services/meetings/MeetingHistoryManager.h"
#include "core/services/meetings/MeetingRecordingOrchestrator.h"
#include "core/services/speech/AudioChunker.h"
#include "platform/activities/ActivityCenter.h"
#include "platform/ui/TestHost.h"
#include "tests/support/RecordingNotificationCenter.h"
#include "tests/support/TestLoop.h"

#include <memory>

namespace orvale::testing {

inline AudioLog meetingLogTo(LogRecorder& recorder) {
  auto logger = recorder.logger();
  return [logger](const std::string& m, const std::string& c, LogEntry::LogLevel l) { logger(m, c, l); };
}

inline AIProviderConfig meetingProviderConfig(AIProvider provider, std::string key,
                                              std::optional<std::string> googleProjectId = std::nullopt) {
  return AIProviderConfig::make(provider, std::move(key), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                std::move(googleProjectId));
}

// A home for meetings: the settings store, the history in the home, the log.
struct MeetingsHome {
  SettingsHome home;
  std::unique_ptr<SharedSettings> settings = std::make_unique<SharedSettings>(home.dependencies());
  MeetingHistoryManager history{MeetingHistoryManager::Dependencies{home.home.path() / "Meetings", &home.clock,
                                                                    std::string("UTC"), {}}};
  LogRecorder& log = home.log;
  RecordingNotificationCenter notifications;
  std::vector<MeetingRecord> saved;

  // The settings' providers, replaced.
  void providers(std::vector<AIProviderConfig> configs) { settings->providers().configuredAIProviders = std::move(configs); }

  // The screens' services on `executor` and `clock`; the chooser's endpoints from `chooser`.
  MeetingsAppServices services(boost::asio::any_io_executor executor, platform::Clock& clock,
                               MeetingServiceChooser::Dependencies chooser = {}) {
    MeetingsAppServices s;
    s.history = &history;
    s.settings = settings.get();
    s.makeOrchestrator = [this, executor, &clock] {
      MeetingRecordingOrchestrator::Dependencies deps;
      deps.executor = executor;
      deps.clock = &clock;
      deps.history = &history;
      deps.temporaryFolder = home.home.path() / "tmp";
      std::filesystem::create_directories(*deps.temporaryFolder);
      return MeetingRecordingOrchestrator::make(std::make_shared<AudioChunker>(MeetingsAppServices::kMaxChunkSizeBytes,
                                                                               MeetingsAppServices::kChunkDurationSeconds,
                                                                               MeetingsAppServices::kChunkOverlapSeconds,
                                                                               home.home.path() / "tmp", executor),
                                                std::move(deps));
    };
    if (!chooser.log) chooser.log = meetingLogTo(log);
    if (!chooser.temporaryFolder) chooser.temporaryFolder = home.home.path() / "tmp";
    s.chooser = std::make_shared<MeetingServiceChooser>(std::move(chooser));
    s.saveRecord = [this](const MeetingRecord& r) { saved.push_back(r); };
    activities = std::make_shared<platform::ActivityCenter>(home.home.path() / "container", [](const std::string&) {}, clock);
    liveActivity = MeetingLockScreenPresenceManager::make({activities, executor, &clock, meetingLogTo(log)});
    s.liveActivity = liveActivity.get();
    background = BackgroundMeetingTranscriptionManager::make({&notifications, executor, &clock, meetingLogTo(log)});
    s.background = background.get();
    s.pasteboard = [this](const std::string& t) { pasted.push_back(t); };
    s.log = meetingLogTo(log);
    return s;
  }
  std::shared_ptr<platform::ActivityCenter> activities;
  std::shared_ptr<MeetingLockScreenPresenceManager> liveActivity;
  std::shared_ptr<BackgroundMeetingTranscriptionManager> background;
  std::vector<std::string> pasted;
};

// Pumps `host` (moving its clock a second whenever something sleeps on it: a service's polls)
// until `done` holds; false after a minute.
inline bool pumpUntil(ui::TestHost& host, const std::function<bool()>& done) {
  return eventually(
      [&] {
        host.pump();
        if (!done() && host.clock().pendingSleepers() > 0) host.advance(1.0);
        return done();
      },
      std::chrono::seconds(60));
}

// A stored meeting with the given status, recorded at a fixed time.
inline MeetingRecord meetingWithStatus(MeetingProcessingStatus status, std::string title = "Weekly sync") {
  MeetingRecord r;
  r.id = platform::UUID::random();
  r.title = std::move(title);
  r.recordedAt = platform::Date{std::chrono::seconds{1'800'000'000}};
  r.duration = 65;
  r.status = status;
  return r;
}

}  // namespace orvale::testing
