/*
 * Completes a set of meeting services by filling only the members still empty, so a caller can
 * supply some and get the process-wide objects for the rest. A view gets its set through `of`: the
 * one in its environment, or else a shared default.
 */
#include "app/meetings/MeetingsAppServices.h"

#include "app/meetings/MeetingLockScreenPresenceManager.h"
#include "app/persistence/CoreDataManager.h"
#include "app/persistence/SharedSettings.h"
#include "core/services/meetings/MeetingHistoryManager.h"
#include "core/services/meetings/MeetingRecordingOrchestrator.h"
#include "core/services/speech/AudioChunker.h"

#include <stdexcept>

namespace orvale {

MeetingsAppServices MeetingsAppServices::resolved(MeetingsAppServices s) {
  if (!s.history) s.history = &MeetingHistoryManager::shared();
  if (!s.settings) s.settings = &SharedSettings::shared();
  // History has to be resolved before this, since the lambda copies the pointer as it stands now.
  if (!s.makeOrchestrator)
    s.makeOrchestrator = [history = s.history] {
      MeetingRecordingOrchestrator::Dependencies deps;
      deps.history = history;
      return MeetingRecordingOrchestrator::make(
          std::make_shared<AudioChunker>(kMaxChunkSizeBytes, kChunkDurationSeconds, kChunkOverlapSeconds), std::move(deps));
    };
  if (!s.chooser) s.chooser = std::make_shared<MeetingServiceChooser>();
  if (!s.saveRecord) s.saveRecord = [](const MeetingRecord& r) { CoreDataManager::shared().updateMeetingRecord(r); };
  if (!s.liveActivity) s.liveActivity = &MeetingLockScreenPresenceManager::shared();
  if (!s.pasteboard) s.pasteboard = generalPasteboard();
  s.log = audioLogOrShared(std::move(s.log));
  return s;
}

const MeetingsAppServices& MeetingsAppServices::of(ui::Context& ctx) {
  try {
    return ctx.environmentObject<MeetingsAppServices>();
  } catch (const std::logic_error&) {
    // Built at the first miss and kept for the life of the process, so the returned reference
    // stays valid.
    static const MeetingsAppServices process = resolved({});
    return process;
  }
}

}  // namespace orvale
