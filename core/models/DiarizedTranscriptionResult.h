#pragma once
// What a meeting transcription service returns: the whole text and, when the service told
// the speakers apart, the speaker segments.

#include "core/models/DiarizedTranscript.h"

#include <optional>
#include <string>

namespace orvale {

struct DiarizedTranscriptionResult {
  std::string text;
  std::optional<std::string> language;  // as the service reports it
  double duration = 0;                  // seconds of audio
  std::optional<DiarizedTranscript> diarization;
};

}  // namespace orvale
