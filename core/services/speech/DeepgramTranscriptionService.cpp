/*
 * Sends one recording to the speech endpoint and returns the transcript found in the JSON reply.
 * The language check, the file read and the request assembly all run before the single co_await,
 * so a failure in any of them leaves nothing sent. After it, the reply is narrowed to a transcript
 * that is present and not blank, or an exception ends the call.
 */
#include "core/services/speech/DeepgramTranscriptionService.h"

#include "core/networking/URLEncoding.h"
#include "core/services/speech/DeepgramLanguage.h"
#include "core/services/speech/SpeechServiceSupport.h"
#include "core/services/text/TextServiceSupport.h"
#include "platform/json/JSONCoding.h"

namespace orvale {

using Kind = TranscriptionError::Kind;

asio::awaitable<std::string> DeepgramTranscriptionService::transcribe(std::filesystem::path audioURL,
                                                                      std::optional<Language> language,
                                                                      std::optional<std::string>) {
  // A language the model cannot transcribe is refused before the file is even read.
  std::optional<std::string> code;
  if (language) code = deepgram::requireLanguageCode(*language, model_);
  auto bytes = speechservice::readAudioFile(audioURL);
  std::string url = endpoint() + "?model=" + percentEncode(model_) + "&smart_format=true";
  if (code)
    url += "&language=" + percentEncode(*code);
  else
    url += "&detect_language=true";
  const HTTPHeaders headers{{"Authorization", "Token " + apiKey_}, {"Content-Type", HTTPClient::mimeType(audioURL)}};
  auto request = speechservice::makeRequest("POST", std::move(url), headers, std::move(bytes), timeout_);
  std::string name = "Deepgram";  // not a temporary of the awaited call (GCC 12)
  auto reply = co_await speechservice::sendForJSON(http_, std::move(request), std::move(name));
  // Only the first alternative of the first channel is read. An empty "channels" array yields no
  // string and counts as unparsable, while a transcript of "" counts as emptyResponse.
  auto transcript = textservice::stringAt(reply, {"results", "channels", std::size_t{0}, "alternatives", std::size_t{0}, "transcript"});
  if (!transcript) throw speechservice::unparsable("Deepgram");
  if (!speechservice::hasText(*transcript)) throw TranscriptionError(Kind::emptyResponse);
  co_return *transcript;
}

}  // namespace orvale
