/*
 * Transcribes an audio file through an engine pipeline that is loaded on first need and then held
 * in a member for later calls. Engine exceptions, from loading or decoding, are turned into
 * TranscriptionError with their text kept.
 */
#include "app/engines/ParakeetTranscriptionService.h"

#include "core/models/AIProvider.h"
#include "core/models/TranscriptionError.h"
#include "platform/text/Text.h"

namespace orvale {

ParakeetTranscriptionService::ParakeetTranscriptionService(std::filesystem::path modelFile, Dependencies deps)
    : modelFile_(std::move(modelFile)),
      loader_(deps.loader ? std::move(deps.loader) : platform::systemParakeetEngineLoader()),
      log_(audioLogOrShared(std::move(deps.log))) {}

// Only the last extension goes: "a.b.bin" gives "a.b".
std::string ParakeetTranscriptionService::model() const { return modelFile_.stem().string(); }

asio::awaitable<std::shared_ptr<platform::WhisperPipeline>> ParakeetTranscriptionService::loadedPipeline() {
  if (pipeline_) co_return pipeline_;
  const std::string engine(kOnDeviceParakeetName);
  log_("Loading " + engine + " model " + modelFile_.filename().string(), engine, LogEntry::LogLevel::info);
  std::optional<std::string> failure;
  try {
    // If the loader throws, the member stays null, so a later call tries the load again.
    pipeline_ = co_await loader_(modelFile_);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // A null pipeline returned without an exception counts as a failure too, with the fallback
  // reason.
  if (failure || !pipeline_) {
    const std::string reason = failure.value_or("The engine did not load");
    log_(engine + " could not load: " + reason, engine, LogEntry::LogLevel::error);
    throw TranscriptionError::transcriptionFailed(reason);
  }
  co_return pipeline_;
}

asio::awaitable<std::string> ParakeetTranscriptionService::transcribe(std::filesystem::path audioURL, std::optional<Language>,
                                                                      std::optional<std::string>) {
  // Loading comes before the file check, so a model that cannot load is reported even when the
  // audio is missing.
  auto pipeline = co_await loadedPipeline();
  std::error_code ec;
  // With the error code, a path that cannot be examined counts as not found instead of throwing a
  // filesystem error.
  if (!std::filesystem::exists(audioURL, ec)) throw TranscriptionError(TranscriptionError::Kind::audioFileNotFound);
  std::optional<std::string> failure;
  std::vector<platform::WhisperResult> results;
  try {
    results = co_await pipeline->transcribe(audioURL.string(), platform::WhisperDecodingOptions{});
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure) throw TranscriptionError::transcriptionFailed(*failure);
  // Only the first result is used; text of nothing but whitespace trims to empty and is reported
  // as emptyResponse.
  const std::string text = results.empty() ? std::string() : std::string(platform::text::trimWhitespaceAndNewlines(results.front().text));
  if (text.empty()) throw TranscriptionError(TranscriptionError::Kind::emptyResponse);
  co_return text;
}

}  // namespace orvale
