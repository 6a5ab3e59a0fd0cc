/*
 * Uploads one recording as a multipart form and returns the "text" of the JSON reply. The file is
 * read, its name checked and the form built before the single co_await, so a refused file or name
 * costs no request. A reply without a text string and one whose text is blank end in different
 * errors.
 */
#include "core/services/speech/ElevenLabsTranscriptionService.h"

#include "core/services/speech/SpeechServiceSupport.h"
#include "core/services/text/TextServiceSupport.h"
#include "platform/UUID.h"
#include "platform/json/JSONCoding.h"

#include <map>

namespace orvale {

using Kind = TranscriptionError::Kind;

asio::awaitable<std::string> ElevenLabsTranscriptionService::transcribe(std::filesystem::path audioURL,
                                                                        std::optional<Language> language,
                                                                        std::optional<std::string>) {
  auto bytes = speechservice::readAudioFile(audioURL);
  std::map<std::string, std::string> fields{{"model_id", model_}};
  if (language) fields["language_code"] = std::string(elevenLabsCode(*language));
  // A line break in the file name would end the part header early.
  if (audioURL.filename().string().find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    throw TranscriptionError::networkError("Invalid form field or file name");
  const std::string boundary = platform::UUID::random().uuidString();
  auto form = HTTPClient::multipartBody(boundary, audioURL, bytes, "file", fields);
  // The content type is taken from the form because it has to name the same boundary as the body.
  const HTTPHeaders headers{{"xi-api-key", apiKey_}, {"Content-Type", form.contentType}};
  auto request = speechservice::makeRequest("POST", endpoint(), headers, std::move(form.bytes), timeout_);
  std::string name = "ElevenLabs";  // not a temporary of the awaited call (GCC 12)
  auto reply = co_await speechservice::sendForJSON(http_, std::move(request), std::move(name));
  auto text = textservice::stringAt(reply, {"text"});
  if (!text) throw speechservice::unparsable("ElevenLabs");
  if (!speechservice::hasText(*text)) throw TranscriptionError(Kind::emptyResponse);
  // The text goes back as the service sent it, outer spaces included.
  co_return *text;
}

}  // namespace orvale
