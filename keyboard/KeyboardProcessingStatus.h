#pragma once
// The keyboard's reading of the app's processing status ("processingStatus"). It carries
// the keys the keyboard needs; a rewrite by the keyboard drops the app's others
// ("lastUpdateAt"), which the app's reader accepts. `streamingTranscript` is the keyboard's own.

#include "platform/json/JSONFwd.h"

#include <optional>
#include <string>

namespace orvale::keyboard {

struct KeyboardProcessingStatus {
  bool isProcessing = false;
  std::string currentStep = "idle";
  int retryAttempt = 0;
  int maxRetries = 3;
  std::optional<std::string> errorMessage;
  bool pendingAutoInsert = false;
  std::optional<std::string> lastCompletedText;
  std::optional<std::string> streamingTranscript;

  bool operator==(const KeyboardProcessingStatus&) const = default;

  // The status banner's text for the step ("Transcribing...", "Retry 2/3...", ...).
  std::string displayText() const;

  platform::json::Json toJSON() const;
  static KeyboardProcessingStatus fromJSON(const platform::json::Json& j);
};

}  // namespace orvale::keyboard
