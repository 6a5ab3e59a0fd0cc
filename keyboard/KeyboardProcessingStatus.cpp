/*
 * Builds the banner line for the keyboard's processing status and converts the status to and from
 * JSON. Writing and reading use the same eight keys, so a field added to one side has to be added
 * to the other. The banner follows currentStep, and the transcript, the retry numbers or the error
 * message are filled in for the steps that use them.
 */
#include "keyboard/KeyboardProcessingStatus.h"

#include "platform/text/Text.h"
#include "platform/json/JSONCoding.h"

namespace orvale::keyboard {

using platform::json::Json;

namespace {
// A live transcript longer than this is cut in the banner.
constexpr std::size_t kBannerTranscriptLength = 50;
}  // namespace

std::string KeyboardProcessingStatus::displayText() const {
  const std::string& step = currentStep;
  if (step == "streaming") {
    if (streamingTranscript && !streamingTranscript->empty()) {
      // The limit counts characters, not bytes, so accented text is not cut early: 50 characters
      // pass whole, 51 become the first 50 plus "...".
      if (platform::text::characterCount(*streamingTranscript) <= kBannerTranscriptLength) return *streamingTranscript;
      return std::string(platform::text::prefix(*streamingTranscript, kBannerTranscriptLength)) + "...";
    }
    return "Listening...";
  }
  if (step == "transcribing") return "Transcribing...";
  if (step == "formatting") return "Formatting...";
  if (step == "translating") return "Translating...";
  if (step == "retrying") return "Retry " + std::to_string(retryAttempt) + "/" + std::to_string(maxRetries) + "...";
  if (step == "complete") return "Done!";
  if (step == "failed") return errorMessage.value_or("Failed");
  // Any other step, such as the default "idle", gives an empty text. The comparison is
  // case-sensitive.
  return {};
}

Json KeyboardProcessingStatus::toJSON() const {
  platform::json::ObjectWriter w;
  w.set("isProcessing", isProcessing)
      .set("currentStep", currentStep)
      .set("retryAttempt", retryAttempt)
      .set("maxRetries", maxRetries)
      .set("errorMessage", errorMessage)
      .set("pendingAutoInsert", pendingAutoInsert)
      .set("lastCompletedText", lastCompletedText)
      .set("streamingTranscript", streamingTranscript);
  return w.take();
}

KeyboardProcessingStatus KeyboardProcessingStatus::fromJSON(const Json& j) {
  platform::json::ObjectReader r(j);
  KeyboardProcessingStatus s;
  // A missing required key throws a DecodingError; the struct's default does not stand in for it.
  s.isProcessing = r.required<bool>("isProcessing");
  s.currentStep = r.required<std::string>("currentStep");
  s.retryAttempt = r.required<int>("retryAttempt");
  s.maxRetries = r.required<int>("maxRetries");
  s.errorMessage = r.optional<std::string>("errorMessage");
  s.pendingAutoInsert = r.required<bool>("pendingAutoInsert");
  s.lastCompletedText = r.optional<std::string>("lastCompletedText");
  s.streamingTranscript = r.optional<std::string>("streamingTranscript");
  return s;
}

}  // namespace orvale::keyboard
