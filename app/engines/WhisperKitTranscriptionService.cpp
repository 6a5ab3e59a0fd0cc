/*
 * Turns an audio file into text with a Whisper pipeline that is loaded from the app's support
 * folder on first need and then kept. Both transcribe() and loadedPipeline() go through
 * initialize() while no pipeline is held, so a failed load is tried again on the next call.
 * Failures leave as LocalProviderError or TranscriptionError, with other standard exceptions
 * wrapped into the former. The pipeline and the loading flag are plain members without a lock, so
 * calls must not run on several threads at once.
 */
#include "app/engines/WhisperKitTranscriptionService.h"

#include "app/engines/LocalProviderError.h"
#include "core/models/TranscriptionError.h"
#include "core/models/WhisperModel.h"
#include "platform/store/Containers.h"

#include <iostream>

namespace orvale {

namespace {
// Text of nothing but whitespace gives an empty string, which transcribe() relies on to recognise
// an empty answer.
std::string trimmed(const std::string& s) {
  const char* space = " \t\n\r\f\v";
  const auto first = s.find_first_not_of(space);
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}
const std::string kEngine(kOnDeviceWhisperName);
}  // namespace

// An empty loader, folder or log in `deps` falls back to the shared one, so default dependencies
// give a working service.
WhisperKitTranscriptionService::WhisperKitTranscriptionService(WhisperKitSettings config, Dependencies deps)
    : config_(std::move(config)),
      loader_(deps.loader ? std::move(deps.loader) : platform::systemWhisperEngineLoader()),
      appSupport_(deps.appSupport ? *deps.appSupport : platform::ContainerPaths::shared().appSupport()),
      log_(audioLogOrShared(std::move(deps.log))) {}

std::string WhisperKitTranscriptionService::model() const { return std::string(platform::rawValue(config_.selectedModel)); }

void WhisperKitTranscriptionService::log(const std::string& message) const { log_(message, kEngine, LogEntry::LogLevel::info); }

// Egyptian Arabic is sent as plain "ar"; the other languages use their raw value unchanged.
std::string WhisperKitTranscriptionService::whisperLanguageCode(Language language) {
  return language == Language::egyptianArabic ? "ar" : std::string(platform::rawValue(language));
}

platform::WhisperDecodingOptions WhisperKitTranscriptionService::baseDecodingOptions() { return {}; }

asio::awaitable<void> WhisperKitTranscriptionService::initialize() {
  // The flag is set before the first suspension, so a second call arriving while the loader is
  // awaited returns here instead of loading the model twice.
  if (whisperPipe_ || isInitializing_) co_return;
  isInitializing_ = true;
  const std::string identifier = model();
  // The settings decide whether the model is present; the folder itself is not looked at here. The
  // flag must be cleared before this throw, or later calls would return at once without loading.
  if (config_.status != LocalModelStatus::ready) {
    isInitializing_ = false;
    throw LocalProviderError::whisperKitModelNotDownloaded(identifier);
  }
  platform::WhisperEngineConfig engineConfig;
  engineConfig.model = identifier;
  engineConfig.modelFolder = platform::whisperModelFolder(appSupport_, identifier);
  log("Initializing " + kEngine + " with model: " + identifier + " (local only)");
  // The reason is kept rather than thrown on, so that an exception and a null pipeline share the
  // one path below, after the flag is cleared.
  std::optional<std::string> failure;
  try {
    whisperPipe_ = co_await loader_(engineConfig);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  isInitializing_ = false;
  if (failure || !whisperPipe_) {
    const std::string reason = failure.value_or("The engine did not load");
    std::cout << kEngine << " initialization failed: " << reason << std::endl;
    log(kEngine + " initialization failed: " + reason);
    throw LocalProviderError::whisperKitInitializationFailed(reason);
  }
  log(kEngine + " initialized successfully");
}

asio::awaitable<std::shared_ptr<platform::WhisperPipeline>> WhisperKitTranscriptionService::loadedPipeline() {
  if (!whisperPipe_) co_await initialize();
  // initialize() also returns normally when another call is still loading, so the pipeline can be
  // null here; such a caller gets this error and does not wait.
  if (!whisperPipe_) throw LocalProviderError::whisperKitInitializationFailed("Pipeline not initialized");
  co_return whisperPipe_;
}

asio::awaitable<std::string> WhisperKitTranscriptionService::transcribe(std::filesystem::path audioURL,
                                                                        std::optional<Language> language,
                                                                        std::optional<std::string> promptHint) {
  // The engine is loaded before the file is looked at, so a load failure is reported ahead of a
  // missing file.
  if (!whisperPipe_) co_await initialize();
  if (!whisperPipe_) throw LocalProviderError::whisperKitInitializationFailed("Pipeline not initialized");
  std::error_code ec;
  // With an error code, exists() returns false instead of throwing, so a path that cannot be
  // examined also counts as not found.
  if (!std::filesystem::exists(audioURL, ec)) throw TranscriptionError(TranscriptionError::Kind::audioFileNotFound);

  auto options = baseDecodingOptions();
  if (language) options.language = whisperLanguageCode(*language);
  // The hint is optional help: without a tokenizer, or when it encodes to no tokens, the
  // transcription runs without it.
  if (promptHint && !promptHint->empty()) {
    if (const auto* tokenizer = whisperPipe_->tokenizer()) {
      auto tokens = tokenizer->encode(*promptHint);
      if (!tokens.empty()) {
        log("Using prompt hint with " + std::to_string(tokens.size()) + " tokens");
        options.promptTokens = std::move(tokens);
      }
    }
  }

  // The two known error types are caught ahead of the general handler and rethrown as they were,
  // so callers can still tell them apart; only the rest becomes whisperKitTranscriptionFailed.
  std::optional<LocalProviderError> localFailure;
  std::optional<TranscriptionError> sharedFailure;
  std::optional<std::string> otherFailure;
  std::vector<platform::WhisperResult> results;
  try {
    results = co_await whisperPipe_->transcribe(audioURL.string(), options);
  } catch (const LocalProviderError& e) {
    localFailure = e;
  } catch (const TranscriptionError& e) {
    sharedFailure = e;
  } catch (const std::exception& e) {
    otherFailure = e.what();
  }
  if (localFailure) throw *localFailure;
  if (sharedFailure) throw *sharedFailure;
  if (otherFailure) throw LocalProviderError::whisperKitTranscriptionFailed(*otherFailure);
  // Only the first result is used. No results and a result of pure whitespace both end as
  // emptyResponse, so a returned text is never empty.
  if (results.empty()) throw TranscriptionError(TranscriptionError::Kind::emptyResponse);
  auto text = trimmed(results.front().text);
  if (text.empty()) throw TranscriptionError(TranscriptionError::Kind::emptyResponse);
  co_return text;
}

}  // namespace orvale
