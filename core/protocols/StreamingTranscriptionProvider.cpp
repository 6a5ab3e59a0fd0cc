/*
 * Forwards the shorter `connect` forms to the four-argument virtual one, so a service implements a
 * single entry point.
 */
#include "core/protocols/StreamingTranscriptionProvider.h"

namespace orvale {

asio::awaitable<void> StreamingTranscriptionProvider::connect(std::optional<Language> language) {
  // Only this form supplies the sample rate, 16000; the other two pass on the caller's rate
  // unchecked.
  return connect(language, defaultSampleRate, std::nullopt, std::nullopt);
}

asio::awaitable<void> StreamingTranscriptionProvider::connect(std::optional<Language> language, int sampleRate) {
  return connect(language, sampleRate, std::nullopt, std::nullopt);
}

asio::awaitable<void> StreamingTranscriptionProvider::connect(std::optional<Language> language, int sampleRate,
                                                              std::optional<std::string> transcriptionPrompt) {
  return connect(language, sampleRate, std::move(transcriptionPrompt), std::nullopt);
}

}  // namespace orvale
