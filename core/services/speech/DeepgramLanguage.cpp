#include "core/services/speech/DeepgramLanguage.h"

#include "core/models/TranscriptionError.h"

namespace orvale::deepgram {

namespace {

// Both Arabic variants are sent as Arabic: the service names no dialect codes.
bool isArabic(Language l) { return l == Language::arabic || l == Language::egyptianArabic; }

}  // namespace

std::optional<std::string> languageCode(Language language, std::string_view model) {
  const std::string plain(googleCode(language));
  if (model.starts_with("nova-3")) return plain;
  // Nova-2 has no Arabic model.
  if (model.starts_with("nova-2")) return isArabic(language) ? std::nullopt : std::optional<std::string>(plain);
  return plain;
}

std::string requireLanguageCode(Language language, std::string_view model) {
  auto code = languageCode(language, model);
  if (!code) throw TranscriptionError::languageNotSupported(std::string(googleCode(language)));
  return *code;
}

}  // namespace orvale::deepgram
