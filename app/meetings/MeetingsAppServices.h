#pragma once
// What the meeting screens work with: the meetings history, a new orchestrator per recording
// or retry, the chooser of recorder and service, the record store's save, the Live Activity and
// background managers and the pasteboard. An environment object of the runtime, or the
// process's own services when none is installed; empty members take their defaults.

#include "app/audio/AudioLog.h"
#include "app/dictation/DictationRecordStore.h"
#include "app/meetings/MeetingServiceChooser.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <memory>

namespace orvale {

class BackgroundMeetingTranscriptionManager;
class MeetingHistoryManager;
class MeetingLockScreenPresenceManager;
class MeetingRecordingOrchestrator;
class SharedSettings;
struct MeetingRecord;

struct MeetingsAppServices {
  // Chunks of at most 20 MiB and 900 s with 2 s of overlap, as every meeting orchestrator uses.
  static constexpr std::int64_t kMaxChunkSizeBytes = 20'971'520;
  static constexpr double kChunkDurationSeconds = 900;
  static constexpr double kChunkOverlapSeconds = 2;

  MeetingHistoryManager* history = nullptr;  // MeetingHistoryManager::shared()
  // The settings store the retries of the meetings list are set up from (SharedSettings::shared()).
  SharedSettings* settings = nullptr;
  // An orchestrator over `history` with the chunking above.
  std::function<std::shared_ptr<MeetingRecordingOrchestrator>()> makeOrchestrator;
  std::shared_ptr<MeetingServiceChooser> chooser;  // the process's services
  // Stores a finished meeting in the synchronised record store (CoreDataManager's).
  std::function<void(const MeetingRecord&)> saveRecord;
  MeetingLockScreenPresenceManager* liveActivity = nullptr;       // the shared manager
  // None: the shared manager, made at the first hand-off (which asks for notification permission).
  BackgroundMeetingTranscriptionManager* background = nullptr;
  PasteboardWriter pasteboard;                                   // the general pasteboard
  AudioLog log;                                                  // the shared log

  static MeetingsAppServices resolved(MeetingsAppServices services);
  // The runtime's services (install resolved ones), or the process's own.
  static const MeetingsAppServices& of(ui::Context& ctx);
};

}  // namespace orvale
