#pragma once
// How the app tells the keyboard that a finished text is waiting to be inserted: the status
// record stored as JSON data under the app-group key "processingStatus".

#include "platform/Bytes.h"
#include "platform/text/Dates.h"
#include "platform/RawEnum.h"
#include "platform/json/JSONFwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvale {

enum class ProcessingStep { idle, recording, transcribing, formatting, translating, retrying, complete, failed };
ORVALE_RAW_ENUM(ProcessingStep, {ProcessingStep::idle, "idle"}, {ProcessingStep::recording, "recording"},
                {ProcessingStep::transcribing, "transcribing"}, {ProcessingStep::formatting, "formatting"},
                {ProcessingStep::translating, "translating"}, {ProcessingStep::retrying, "retrying"},
                {ProcessingStep::complete, "complete"}, {ProcessingStep::failed, "failed"})

std::string_view displayName(ProcessingStep s);
std::string_view icon(ProcessingStep s);

struct ProcessingStatus {
  bool isProcessing = false;
  ProcessingStep currentStep = ProcessingStep::idle;
  std::int64_t retryAttempt = 0;
  std::int64_t maxRetries = 3;
  std::optional<std::string> errorMessage;
  bool pendingAutoInsert = false;  // lastCompletedText waits for the keyboard
  std::optional<std::string> lastCompletedText;
  std::optional<platform::Date> lastUpdateAt;

  bool operator==(const ProcessingStatus&) const = default;

  static ProcessingStatus idle() { return {}; }

  bool hasTextToInsert() const { return pendingAutoInsert && lastCompletedText && !lastCompletedText->empty(); }
  // retryAttempt / maxRetries, not capped; 0 when maxRetries is not positive.
  double retryProgress() const;

  // The app's write after a finished dictation: the text waits for insertion; the retry
  // fields and error stay as they were.
  ProcessingStatus completed(std::string finalText, platform::Date now) const;
  // The keyboard's write after inserting the waiting text; every other field as read.
  ProcessingStatus afterInsertion() const;

  // The stored data, or idle when it is missing or cannot be read.
  static ProcessingStatus fromStoredData(const std::optional<platform::Bytes>& data);
  platform::Bytes toStoredData() const;

  platform::json::Json toJSON() const;
  static ProcessingStatus fromJSON(const platform::json::Json& j);
};

}  // namespace orvale
