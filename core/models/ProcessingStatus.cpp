/*
 * Keeps the status that carries a finished text from the app to the keyboard, and converts it to
 * and from stored JSON bytes. Completing a dictation marks the text as waiting, and the step after
 * insertion clears it again. Both return a changed copy, so nothing reaches the other side until
 * the caller stores the result. Reading falls back to the idle status when there is no readable
 * record.
 */
#include "core/models/ProcessingStatus.h"

#include "platform/json/JSONCoding.h"

namespace orvale {

using platform::Bytes;
using platform::Date;
using platform::json::Json;
using platform::json::ObjectReader;
using platform::json::ObjectWriter;

std::string_view displayName(ProcessingStep s) {
  switch (s) {
    case ProcessingStep::idle: return "Ready";
    case ProcessingStep::recording: return "Recording";
    case ProcessingStep::transcribing: return "Transcribing";
    case ProcessingStep::formatting: return "Formatting";
    case ProcessingStep::translating: return "Translating";
    case ProcessingStep::retrying: return "Retrying";
    case ProcessingStep::complete: return "Complete";
    case ProcessingStep::failed: return "Failed";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast. Without a default
  // case, compilers can warn when a new enumerator is not handled.
  return {};
}

std::string_view icon(ProcessingStep s) {
  switch (s) {
    case ProcessingStep::idle: return "circle";
    case ProcessingStep::recording: return "mic.fill";
    case ProcessingStep::transcribing: return "waveform";
    case ProcessingStep::formatting: return "text.alignleft";
    case ProcessingStep::translating: return "globe";
    case ProcessingStep::retrying: return "arrow.clockwise";
    case ProcessingStep::complete: return "checkmark.circle.fill";
    case ProcessingStep::failed: return "xmark.circle.fill";
  }
  return {};
}

double ProcessingStatus::retryProgress() const {
  // Avoids a division by zero, and a negative limit would turn the progress negative. Attempt 1 of
  // 3 gives about 0.33, attempt 4 of 3 about 1.33.
  if (maxRetries <= 0) return 0;
  return static_cast<double>(retryAttempt) / static_cast<double>(maxRetries);
}

ProcessingStatus ProcessingStatus::completed(std::string finalText, Date now) const {
  ProcessingStatus s = *this;
  s.isProcessing = false;
  s.currentStep = ProcessingStep::complete;
  // hasTextToInsert needs both this flag and a text that is not empty, so completing with an empty
  // text leaves nothing to insert.
  s.pendingAutoInsert = true;
  s.lastCompletedText = std::move(finalText);
  s.lastUpdateAt = now;
  return s;
}

ProcessingStatus ProcessingStatus::afterInsertion() const {
  ProcessingStatus s = *this;
  // Flag and text are cleared together; once this copy is stored, the next read finds nothing to
  // insert. The current step stays as it was.
  s.pendingAutoInsert = false;
  s.lastCompletedText.reset();
  return s;
}

ProcessingStatus ProcessingStatus::fromStoredData(const std::optional<Bytes>& data) {
  if (!data) return idle();
  // Only decoding errors lead to idle; other exceptions reach the caller.
  try {
    return platform::json::decodeJSONText<ProcessingStatus>(platform::stringFromBytes(*data));
  } catch (const platform::json::DecodingError&) {
    return idle();
  }
}

Bytes ProcessingStatus::toStoredData() const { return platform::bytesFromString(platform::json::dumpJSON(toJSON())); }

Json ProcessingStatus::toJSON() const {
  return ObjectWriter()
      .set("isProcessing", isProcessing)
      .set("currentStep", currentStep)
      .set("retryAttempt", retryAttempt)
      .set("maxRetries", maxRetries)
      .set("errorMessage", errorMessage)
      .set("pendingAutoInsert", pendingAutoInsert)
      .set("lastCompletedText", lastCompletedText)
      .set("lastUpdateAt", lastUpdateAt)
      .take();
}

ProcessingStatus ProcessingStatus::fromJSON(const Json& j) {
  ObjectReader r(j);
  // The defaults of the struct do not stand in for missing required keys: a record without
  // maxRetries is rejected, not read as 3.
  ProcessingStatus s;
  s.isProcessing = r.required<bool>("isProcessing");
  s.currentStep = r.required<ProcessingStep>("currentStep");
  s.retryAttempt = r.required<std::int64_t>("retryAttempt");
  s.maxRetries = r.required<std::int64_t>("maxRetries");
  s.errorMessage = r.optional<std::string>("errorMessage");
  s.pendingAutoInsert = r.required<bool>("pendingAutoInsert");
  s.lastCompletedText = r.optional<std::string>("lastCompletedText");
  s.lastUpdateAt = r.optional<Date>("lastUpdateAt");
  return s;
}

}  // namespace orvale
