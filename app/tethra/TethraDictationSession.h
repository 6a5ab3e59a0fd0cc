#pragma once
// What the parts of a dictation get of the Tethra session that runs them: the session's
// published state they write (the screens observe it on the session) and its audio input.

#include "platform/Published.h"
#include "platform/audio/AudioSession.h"

#include <functional>
#include <string>

namespace orvale {

struct TethraDictationSession {
  platform::Published<bool>& isRecording;
  platform::Published<bool>& isStreamingMode;
  platform::Published<double>& currentDictationDuration;
  platform::Published<std::string>& streamingTranscript;
  // Restarts a capture the system stopped; a running one stays.
  std::function<void()> restartEngineIfNeeded;
  // The input's format; throws when the input has none.
  std::function<platform::AudioStreamFormat()> inputFormat;
};

}  // namespace orvale
