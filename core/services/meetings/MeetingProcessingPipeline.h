#pragma once
// The transcription of a finished meeting recording: in chunks when the file is large (a
// chunk the service heard nothing in is no failure; a recording with nothing heard at all is),
// the chunks' results merged into one transcript, and for a dual-source recording the user's
// track and the remote speakers' track merged into one, each speaker named. Each stage is
// reported as the recording's state; a failure comes back as the text the run shows. The
// orchestrator (MeetingRecordingOrchestrator) runs it on its executor after a stop or a retry
// and keeps the notes, the history and the final state.

#include "core/models/DiarizedTranscriptionResult.h"
#include "core/models/MeetingRecordingState.h"
#include "core/models/MeetingSettings.h"
#include "core/services/meetings/MeetingRecordingTypes.h"
#include "core/services/meetings/MeetingTranscriptionService.h"

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvale {

class AudioChunker;

class MeetingProcessingPipeline {
public:
  // The merged transcript, or the failure's text when there is none.
  struct Transcribed {
    std::optional<DiarizedTranscriptionResult> merged;
    std::string failure;
    // Removes the chunk files the run made (never the recording); a failed run has removed them.
    std::function<void()> dropChunks = [] {};
  };

  // `settings` is read at each step, as the person may change them while the run goes on;
  // `report` gets each stage; `chunkProgress` the chunker's progress, from the chunker's thread.
  MeetingProcessingPipeline(std::shared_ptr<MeetingTranscriptionService> service, std::shared_ptr<AudioChunker> chunker,
                            std::function<MeetingSettings()> settings, std::function<void(MeetingRecordingState)> report);

  boost::asio::awaitable<Transcribed> transcribeRecording(std::filesystem::path audioURL, double duration,
                                                          std::function<void(double)> chunkProgress);
  boost::asio::awaitable<Transcribed> transcribeDualSource(DualSourceRecordingResult result);

  // The two tracks as one transcript: the user's words as "USER" (named `userName`), the remote
  // speakers as "REMOTE_<speaker>" (or one "REMOTE_A" for an undivided track), by start time.
  static DiarizedTranscriptionResult mergeDualSourceTranscripts(const DiarizedTranscriptionResult& microphone,
                                                                const std::optional<DiarizedTranscriptionResult>& systemAudio,
                                                                const std::string& userName);
  // What a failed step says after "Transcription failed: ".
  static std::string runFailureText(const std::exception& e);

private:
  std::shared_ptr<MeetingTranscriptionService> service_;
  std::shared_ptr<AudioChunker> chunker_;
  std::function<MeetingSettings()> settings_;
  std::function<void(MeetingRecordingState)> report_;
};

}  // namespace orvale
