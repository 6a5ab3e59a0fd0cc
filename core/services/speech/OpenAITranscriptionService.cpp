/*
 * Uploads one recording and turns the reply into a cleaned transcript. Control runs straight
 * through a file check, the form fields, the upload, the reply's "text" member and the removal of
 * repetitions. Transport and parsing failures are translated into TranscriptionError, and nothing
 * is returned before both the raw and the cleaned text have been found non-empty.
 */
#include "core/services/speech/OpenAITranscriptionService.h"

#include "core/TranscriptionPostProcessor.h"
#include "core/services/speech/SpeechServiceSupport.h"
#include "platform/json/JSONCoding.h"

#include <exception>
#include <map>

namespace orvale {

using platform::json::Json;
using Kind = TranscriptionError::Kind;

asio::awaitable<std::string> OpenAITranscriptionService::transcribe(std::filesystem::path audioURL,
                                                                    std::optional<Language> language,
                                                                    std::optional<std::string> promptHint) {
  // Throws for an unusable file, so no request is made for it.
  speechservice::checkAudioFile(audioURL);
  std::map<std::string, std::string> fields{{"model", model_}, {"response_format", "json"}};
  if (language) fields["language"] = std::string(whisperCode(*language));
  if (promptHint && !promptHint->empty()) fields["prompt"] = *promptHint;
  const HTTPHeaders headers{{"Authorization", "Bearer " + apiKey_}};
  // These named locals live in the coroutine frame and so stay valid while the upload is
  // suspended.
  const std::string url = endpoint();
  const std::string fileField = "file";

  // Failures are kept and thrown after the handler: GCC 12 mishandles exceptions thrown
  // from inside a handler of a coroutine.
  std::optional<TranscriptionError> failure;
  std::string reply;
  try {
    reply = co_await http_.uploadForText(url, audioURL, fileField, fields, headers, timeout_, timeout_, timeout_,
                                         kUploadRetries);
  } catch (const TranscriptionError& e) {
    failure = speechservice::remapUploadError(e);
  } catch (const std::filesystem::filesystem_error&) {
    // The file went away or became unreadable after the check.
    failure = TranscriptionError(std::filesystem::exists(audioURL) ? Kind::invalidAudioFile : Kind::audioFileNotFound);
  }
  if (failure) throw *failure;

  Json parsed;
  try {
    parsed = platform::json::parseJSON(reply);
  } catch (const std::exception&) {
    failure = speechservice::unparsable("OpenAI");
  }
  if (failure) throw *failure;
  // Valid JSON may still be an array or a bare string, which is reported just like broken JSON.
  if (!parsed.is_object()) throw speechservice::unparsable("OpenAI");
  auto text = parsed.find("text");
  if (text == parsed.end() || !text->is_string()) throw speechservice::unparsable("OpenAI");
  const std::string transcript = text->get<std::string>();
  // A transcript of blanks alone, such as "  \n ", counts as empty too.
  if (!speechservice::hasText(transcript)) throw TranscriptionError(Kind::emptyResponse);
  std::string cleaned = TranscriptionPostProcessor::removeRepetitions(transcript);
  // Checked again because the clean-up works on the text after the first check.
  if (cleaned.empty()) throw TranscriptionError(Kind::emptyResponse);
  co_return cleaned;
}

}  // namespace orvale
