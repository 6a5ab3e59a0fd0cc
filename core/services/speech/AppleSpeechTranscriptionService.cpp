/*
 * Turns a recorded audio file into text with a local recogniser. transcribe() settles the locale
 * and hands the blocking work to platform::runBlocking, so the awaiting coroutine's loop stays
 * free. The job runs recognizeFile(), which checks for an installed model and an existing file
 * before it decodes anything, and takes a recogniser from the pool only once there are samples.
 * Codec and recogniser errors are translated on the way into TranscriptionError kinds.
 */
#include "core/services/speech/AppleSpeechTranscriptionService.h"

#include "core/models/TranscriptionError.h"
#include "platform/audio/AudioCodec.h"
#include "platform/MainLoop.h"
#include "platform/speech/SpeechRecognizer.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace orvale {

namespace fs = std::filesystem;
using Kind = TranscriptionError::Kind;

AppleSpeechTranscriptionService::AppleSpeechTranscriptionService(std::string locale, SpeechRecognizerPool& recognizers)
    : locale_(std::move(locale)), recognizers_(recognizers) {}

std::string AppleSpeechTranscriptionService::currentLocale() {
  // The first variable with a non-empty value decides. C or POSIX there ends the search instead of
  // moving on, so LC_ALL=C.UTF-8 with LANG=fr_FR gives en-US.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string_view v(value);
    v = v.substr(0, v.find_first_of(".@"));  // "en_US.UTF-8@euro" -> "en_US"
    if (v.empty() || v == "C" || v == "POSIX") break;
    std::string out(v);
    for (char& c : out)
      if (c == '_') c = '-';
    return out;
  }
  return "en-US";
}

std::string AppleSpeechTranscriptionService::localeFor(std::optional<Language> language, const std::string& fallback) {
  return language ? std::string(appleSpeechCode(*language)) : fallback;
}

namespace {

std::string trimmedTranscript(const std::string& s) {
  auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  // A non-blank character exists by now, so the second search succeeds too. For " hi " first is 1
  // and the last is 2, which gives a length of 2 - 1 + 1 = 2.
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Runs on a worker of the shared pool.
std::string recognizeFile(const fs::path& file, const std::string& locale, SpeechRecognizerPool& recognizers) {
  auto model = platform::SpeechRecognizerModel::forLocale(locale);
  if (!model || !model->isInstalled()) throw TranscriptionError(Kind::speechRecognitionNotAvailable);
  // The error_code overload makes a path that cannot be examined count as absent instead of
  // throwing filesystem_error.
  std::error_code ec;
  if (!fs::exists(file, ec)) throw TranscriptionError(Kind::audioFileNotFound);

  std::vector<std::int16_t> samples;
  try {
    samples = platform::decodePCM16Mono(file, platform::SpeechRecognizer::sampleRate);
  } catch (const platform::AudioCodecError&) {
    throw TranscriptionError(Kind::invalidAudioFile);
  }
  if (samples.empty()) throw TranscriptionError(Kind::noAudioRecorded);

  std::string text;
  // Acquiring and recognising share one try block, so a SpeechRecognizerError from either is
  // mapped the same way.
  try {
    auto recognizer = recognizers.acquire(*model);
    text = trimmedTranscript(recognizer->recognize(samples));
  } catch (const platform::SpeechRecognizerError& e) {
    if (e.kind() == platform::SpeechRecognizerError::Kind::modelMissing)
      throw TranscriptionError(Kind::speechRecognitionNotAvailable);
    throw TranscriptionError::transcriptionFailed(e.what());
  }
  if (text.empty()) throw TranscriptionError(Kind::emptyResponse);
  return text;
}

}  // namespace

asio::awaitable<std::string> AppleSpeechTranscriptionService::transcribe(fs::path audioURL,
                                                                         std::optional<Language> language,
                                                                         std::optional<std::string> /*promptHint*/) {
  // The job owns its path and locale and does not capture the service. The pool is held by
  // reference, so it must outlive the job.
  auto job = [file = std::move(audioURL), locale = localeFor(language, locale_), &recognizers = recognizers_] {
    return recognizeFile(file, locale, recognizers);
  };
  co_return co_await platform::runBlocking(std::move(job));
}

asio::awaitable<bool> AppleSpeechTranscriptionService::validateAPIKey(std::string /*key*/) { co_return true; }

}  // namespace orvale
