/*
 * Turns a transcription phase into the progress screen's caption and bar position.
 */
#include "app/share/ShareImportState.h"

namespace orvale {

std::string TranscriptionPhase::displayText() const {
  switch (kind) {
    case Kind::preparing: return "Preparing audio...";
    case Kind::compressing: return "Optimizing for upload...";
    case Kind::splitting: return "Splitting into chunks...";
    case Kind::transcribing:
      // Audio sent in one piece gets no counter.
      if (total < 2) return "Transcribing audio...";
      return "Transcribing chunk " + std::to_string(chunk) + "/" + std::to_string(total) + "...";
    case Kind::combining: return "Combining results...";
    case Kind::complete: return "Transcription complete";
  }
  return {};
}

double TranscriptionPhase::progressValue() const {
  switch (kind) {
    // Chunks count from 1 and the current one is unfinished, so chunk 3 of 7 gives 2/7, about
    // 0.29. A total of 0 must not reach the division.
    case Kind::transcribing: return total > 0 ? static_cast<double>(chunk - 1) / total : 0;
    case Kind::combining: return 0.95;
    case Kind::complete: return 1.0;
    default: return 0;
  }
}

}  // namespace orvale
