// A streamed dictation of a running session: the live service of the selected provider, the
// session's tap converted to the service's format (audio held while it connects), the live
// text for the keyboard, and the fall-back to a batch capture when streaming cannot start.

#include "app/audio/RepeatingTimer.h"
#include "app/dictation/ProviderFactory.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/tethra/TethraSegmentWriter.h"
#include "app/tethra/TethraSessionManager.h"
#include "core/Constants.h"
#include "core/protocols/StreamingTranscriptionProvider.h"
#include "platform/audio/PCMResampler.h"
#include "platform/text/Text.h"
#include "platform/store/UserDefaults.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/PCMBufferMath.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <exception>

namespace orvale {

namespace K = Constants::Keys;
namespace N = Constants::TethraNotifications;

namespace {
std::string streamedCharCount(std::string_view s) { return std::to_string(platform::text::characterCount(s)); }
// The converter and connect() both take their rate from here. They have to agree, because the
// chunks handed to sendAudio are bare PCM bytes with no rate attached.
int rateFor(AIProvider provider) {
  return provider == AIProvider::openAI ? TethraSessionManager::kOpenAIStreamingSampleRate
                                        : TethraSessionManager::kStreamingSampleRate;
}
}  // namespace

// Apple speech and the on-device engines are made from the selection alone, while the cloud
// services also need a stored configuration. A provider that cannot stream ends in a
// TranscriptionError, which connectStreamingProvider turns into the fall-back to a batch capture.
std::shared_ptr<StreamingTranscriptionProvider> TethraSessionManager::createStreamingProvider() const {
  const AIProvider selected = deps_.settings->providers().selectedTranscriptionProvider.get();
  if (selected == AIProvider::appleSpeech) return deps_.providers->createAppleSpeechStreamingService();
  if (selected == AIProvider::whisperKit || selected == AIProvider::parakeetMLX) {
    if (auto service = deps_.providers->createOnDeviceLiveService(selected)) return service;
    throw TranscriptionError(TranscriptionError::Kind::providerNotConfigured);
  }
  std::optional<AIProviderConfig> config;
  for (const auto& c : deps_.settings->providers().configuredAIProviders.get())
    if (c.provider == selected) {
      config = c;
      break;
    }
  if (!config) throw TranscriptionError(TranscriptionError::Kind::providerNotConfigured);
  switch (selected) {
    case AIProvider::openAI:
    case AIProvider::deepgram:
    case AIProvider::assemblyAI:
      if (auto service = deps_.providers->createStreamingService(*config)) return service;
      throw TranscriptionError(TranscriptionError::Kind::providerNotConfigured);
    default:
      throw TranscriptionError::unexpectedResponse("Provider " + std::string(displayName(selected)) +
                                                   " does not support streaming");
  }
}

// Publishes the new state to the keyboard, arms the stream, builds the converter, switches
// capturing on and then launches the connect without waiting for it. The speaker can start at
// once, because audio converted before the service answers is held in pending.
void TethraSessionManager::startStreamingDictation() {
  // A batch capture started before and never stopped: nobody reads its segment.
  if (auto abandoned = stopSegmentRecording()) {
    std::error_code ignored;
    std::filesystem::remove(*abandoned, ignored);
  }
  dictationStartTime_ = deps_.clock->now();
  isRecording = true;
  isStreamingMode = true;
  currentDictationDuration = 0;
  streamingTranscript = std::string();
  {
    platform::MutexLock guard(capture_->lock);
    capture_->stream.accumulated.clear();
  }
  withDefaults([&](platform::UserDefaults& d) {
    d.set(nowSeconds(), keyString(K::tethraDictationStartTime));
    d.set("streaming", keyString(K::tethraProcessingStatus));
    d.set("", keyString(K::tethraStreamingTranscript));
    d.set(true, keyString(K::tethraWidgetIsRecording));
  });
  synchronize();
  reloadWidget();
  restartEngineIfNeeded();
  postNotification(N::streamingUpdate);
  startDictationTimer();
  startAudioLevelTimer();

  // Identifies this dictation to the connect coroutine. If this start makes it 5 and an abandon or
  // another start moves it to 6 during the connect, the coroutine still holds 5, sees the mismatch
  // and disconnects its own service.
  const int run = ++streamRun_;
  {
    platform::MutexLock guard(capture_->lock);
    auto& s = capture_->stream;
    s.active = true;
    // Stays set until the held audio has been handed over. bufferAudioWhileConnecting reads it to
    // tell start-up audio, which will still be sent, from audio held after a drop, which will not.
    s.connecting = true;
    s.finishing = false;
    s.incomplete = false;
    s.provider.reset();
    s.pending.clear();
  }
  // The converter is ready before the first buffer arrives, so the held audio starts with
  // the dictation; the rate follows the selected provider, as the service made for it will.
  streamingTargetSampleRate_ = rateFor(deps_.settings->providers().selectedTranscriptionProvider.get());
  setupAudioConverter();
  // convert() yields nothing without a converter, so a buffer taken before this point would be
  // missing from the recording as well as from the stream.
  setCapturing(true);
  boost::asio::co_spawn(deps_.executor, connectStreamingProvider(run), boost::asio::detached);
}

// Builds the resampler outside the lock and moves it in under the lock, so the capture thread is
// not held up by the construction. It runs again when the service turns out to need another rate
// than the start assumed.
void TethraSessionManager::setupAudioConverter() {
  int inputRate = 0;
  try {
    inputRate = static_cast<int>(audioEngine_->inputFormat().sampleRate);
  } catch (const std::exception&) {
    inputRate = 0;
  }
  std::unique_ptr<platform::PCMResampler> converter;
  try {
    if (inputRate > 0) converter = std::make_unique<platform::PCMResampler>(inputRate, streamingTargetSampleRate_);
  } catch (const std::exception&) {
    converter.reset();
  }
  if (!converter) {
    log("Failed to create output audio format", LogEntry::LogLevel::error);
    return;
  }
  {
    platform::MutexLock guard(capture_->lock);
    capture_->stream.converter = std::move(converter);
  }
  log("Audio converter: " + std::to_string(inputRate) + " Hz -> " + std::to_string(streamingTargetSampleRate_) + " Hz");
}

// Works on the manager's members until connect() is awaited. That wait can outlast the manager or
// this dictation, so afterwards the weak pointer is locked first, then the run number is compared,
// and only then is the session's state changed.
boost::asio::awaitable<void> TethraSessionManager::connectStreamingProvider(int run) {
  std::weak_ptr<TethraSessionManager> weak = weak_from_this();
  std::shared_ptr<StreamingTranscriptionProvider> provider;
  // A set failure ends the attempt whatever the cause. unsupportedLanguage accompanies it for a
  // refused language and replaces the batch fall-back with an error message; typed changes nothing
  // but the log's wording.
  std::optional<std::string> failure, unsupportedLanguage;
  bool typed = false;
  try {
    provider = createStreamingProvider();
  } catch (const TranscriptionError& e) {
    failure = e.what();
    typed = true;
    if (e.kind() == TranscriptionError::Kind::languageNotSupported) unsupportedLanguage = e.text();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (provider) {
    const int rate = rateFor(provider->providerId());
    // The start took its rate from the selection. The service actually made decides here, so that
    // the converter's target and the rate passed to connect() are the same.
    if (rate != streamingTargetSampleRate_) {
      streamingTargetSampleRate_ = rate;
      setupAudioConverter();
    }
    setupStreamingSubscriptions(provider);
    auto& settings = *deps_.settings;
    settings.refreshFromKeyboardSelections();
    const auto context = settings.activeContext();
    const auto id = settings.activeContextId.get();
    try {
      deps_.log("Streaming start: active context " + (id ? id->uuidString().substr(0, 8) : std::string("nil")) + " '" +
                    (context ? context->name : std::string("nil")) + "'",
                "Context", LogEntry::LogLevel::debug);
    } catch (...) {
      // logging never fails the caller
    }
    std::optional<std::string> prompt = buildVocabularyPrompt();
    std::optional<std::string> instructions = buildTranscriptionInstructions();
    std::optional<Language> language = settings.effectiveDictationLanguage();
    // Lets abandonStream reach a service the capture does not know yet: stream.provider stays null
    // until the connect has succeeded.
    connectingProvider_ = provider;
    try {
      co_await provider->connect(language, rate, prompt, instructions);
    } catch (const TranscriptionError& e) {
      failure = e.what();
      typed = true;
      if (e.kind() == TranscriptionError::Kind::languageNotSupported) unsupportedLanguage = e.text();
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  auto self = weak.lock();
  if (!self) co_return;
  if (run != streamRun_) {
    // Stopped, abandoned or ended while connecting: that dictation is over.
    if (provider) provider->disconnect();
    co_return;
  }
  connectingProvider_.reset();
  if (failure) {
    log(std::string(typed ? "Failed to start streaming (TranscriptionError): " : "Failed to start streaming (other error): ") +
            *failure,
        LogEntry::LogLevel::error);
    streamingStartFailed(unsupportedLanguage);
    co_return;
  }
  std::size_t held = 0;
  {
    // Under the capture's lock: no tap buffer can slip in between the held ones.
    platform::MutexLock guard(capture_->lock);
    auto& s = capture_->stream;
    s.provider = provider;
    s.connecting = false;
    held = s.pending.size();
    // Oldest first: with three chunks held, the service gets 1, 2 and 3 before the tap can deliver
    // a fourth. They are in accumulated already, so nothing is added to the recording here.
    for (const auto& chunk : s.pending) provider->sendAudio(chunk);
    s.pending.clear();
  }
  if (held > 0) log("Sent " + std::to_string(held) + " buffered audio chunks to streaming provider");
  log("Streaming provider connected, forwarding audio from existing tap");
}

// A refused language ends the dictation with an error the user can act on; other failures leave
// isRecording set and go on as a batch capture. Both paths first strip the stream under the lock,
// so the tap finds no half-connected service.
void TethraSessionManager::streamingStartFailed(const std::optional<std::string>& unsupportedLanguage) {
  {
    platform::MutexLock guard(capture_->lock);
    auto& s = capture_->stream;
    s.active = false;
    s.connecting = false;
    s.provider.reset();
    s.converter.reset();
    s.pending.clear();
    s.accumulated.clear();  // the held audio is not used by a batch capture
    if (unsupportedLanguage) capture_->capturing = false;
  }
  streamingCancellables_.clear();
  isStreamingMode = false;
  if (unsupportedLanguage) {
    log("Language not supported: " + *unsupportedLanguage + " - showing error to user", LogEntry::LogLevel::error);
    isRecording = false;
    dictationTimer_.reset();
    stopAudioLevelUpdates();
    writeResult("error", "Language '" + *unsupportedLanguage +
                             "' is not supported for streaming. Please change your language in Settings or switch to a "
                             "different provider.");
    return;
  }
  // The dictation goes on as a batch capture: the stop takes the batch path.
  withDefaults([](platform::UserDefaults& d) { d.set("recording", keyString(K::tethraProcessingStatus)); });
  synchronize();
  startSegmentRecording();
}

void TethraSessionManager::setupStreamingSubscriptions(const std::shared_ptr<StreamingTranscriptionProvider>& provider) {
  streamingCancellables_.clear();
  accumulatedPartialTranscript_.clear();
  displayPending_ = false;
  subscribedProvider_ = provider;
  const bool delta = provider->partialsAreDelta();
  log(std::string("Setting up streaming provider subscriptions (partialsAreDelta=") + (delta ? "true" : "false") + ")");
  std::weak_ptr<TethraSessionManager> weak = weak_from_this();
  streamingCancellables_.emplace_back(provider->partialTranscriptPublisher().connect([weak, delta](const std::string& text) {
    auto self = weak.lock();
    if (!self) return;
    // Deltas add up: "he" then "llo" gives "hello". Otherwise a partial replaces the one before,
    // as in "he" then "hello", and appending would repeat words.
    if (delta) self->accumulatedPartialTranscript_ += text;
    else self->accumulatedPartialTranscript_ = text;
    self->scheduleStreamingDisplay();
  }));
  std::weak_ptr<StreamingTranscriptionProvider> weakProvider = provider;
  streamingCancellables_.emplace_back(provider->finalTranscriptPublisher().connect([weak, weakProvider](const std::string& text) {
    auto self = weak.lock();
    auto p = weakProvider.lock();
    if (!self || !p) return;
    // The finished words now come from fullTranscript(). Left here as well, they would show twice
    // for a delta provider, whose display joins the two.
    self->accumulatedPartialTranscript_.clear();
    const auto full = p->fullTranscript();
    // Lengths only: the dictated text stays out of the log.
    self->log("Final transcript: " + streamedCharCount(text) + " chars (full: " + streamedCharCount(full) + " chars)");
    if (!full.empty()) self->updateStreamingTranscript(full);
  }));
  log("Streaming subscriptions set up");
}

// Shows the first partial at once and opens a window; later ones in that window just set
// displayPending_. With partials A, B and C in one window, A is shown immediately, B is skipped,
// and C appears when the window ends, which opens the next one.
void TethraSessionManager::scheduleStreamingDisplay() {
  // At most one display per window; the window's end shows the latest state.
  if (displayThrottled_) {
    displayPending_ = true;
    return;
  }
  publishStreamingDisplay();
  displayThrottled_ = true;
  std::weak_ptr<TethraSessionManager> weak = weak_from_this();
  platform::Clock* clock = deps_.clock;
  boost::asio::co_spawn(
      deps_.executor,
      [weak, clock]() -> boost::asio::awaitable<void> {
        bool slept = true;
        try {
          co_await clock->sleepFor(kStreamingDisplayThrottle);
        } catch (const std::exception&) {
          slept = false;
        }
        auto self = weak.lock();
        if (!self) co_return;
        self->displayThrottled_ = false;
        if (slept && std::exchange(self->displayPending_, false)) self->scheduleStreamingDisplay();
      },
      boost::asio::detached);
}

// For a delta provider the display is the finished text plus the running partial, so "Hello " and
// "wor" show as "Hello wor". For other providers the latest partial is the display by itself.
void TethraSessionManager::publishStreamingDisplay() {
  auto provider = subscribedProvider_.lock();
  if (!provider) return;
  const std::string display =
      provider->partialsAreDelta() ? provider->fullTranscript() + accumulatedPartialTranscript_ : accumulatedPartialTranscript_;
  if (!display.empty()) updateStreamingTranscript(display);
}

// The gate for both partial and final texts. A text that arrives after the stream failed or the
// recording ended is refused, and one equal to the last shown is dropped without waking the
// keyboard.
void TethraSessionManager::updateStreamingTranscript(const std::string& text) {
  if (!isStreamingMode.get()) {
    log("updateStreamingTranscript skipped: not in streaming mode", LogEntry::LogLevel::debug);
    return;
  }
  if (!isRecording.get()) {
    log("updateStreamingTranscript skipped: not recording", LogEntry::LogLevel::debug);
    return;
  }
  if (text == streamingTranscript.get()) return;
  streamingTranscript = text;
  log("Streaming transcript updated: " + streamedCharCount(text) + " chars, notifying keyboard");
  withDefaults([&](platform::UserDefaults& d) {
    d.set(text, keyString(K::tethraStreamingTranscript));
    d.set("streaming", keyString(K::tethraProcessingStatus));
  });
  synchronize();
  postNotification(N::streamingUpdate);
}

// Drops a streamed dictation without producing a result. The provider is moved out before the
// stream is reset, so it can still be disconnected once the lock is released; a service still
// connecting is found through connectingProvider_ instead.
void TethraSessionManager::abandonStream() {
  std::shared_ptr<StreamingTranscriptionProvider> provider;
  bool active = false;
  {
    platform::MutexLock guard(capture_->lock);
    auto& s = capture_->stream;
    active = s.active;
    provider = std::move(s.provider);
    s = {};
  }
  auto connecting = std::exchange(connectingProvider_, nullptr);
  streamingCancellables_.clear();
  subscribedProvider_.reset();
  displayPending_ = false;
  if (!active && !provider && !connecting) return;
  ++streamRun_;  // a connect or a stop still under way for it does nothing more
  isStreamingMode = false;
  if (provider) provider->disconnect();
  if (connecting) connecting->disconnect();
  log("Abandoned streaming dictation disconnected");
}

// --- The capture thread's side, under the capture's lock ---

std::optional<platform::Bytes> TethraSessionManager::CaptureShared::convert(const platform::AudioPCMBuffer& buffer) {
  if (!stream.converter || buffer.frameLength == 0 || buffer.format.channelCount <= 0) return std::nullopt;
  // Takes the first channel alone rather than a mix. The resampler may return no samples for a
  // buffer, which counts as no chunk, not as an error.
  auto samples = stream.converter->process(platform::channel0PCM16(buffer));
  if (samples.empty()) return std::nullopt;
  platform::Bytes chunk;
  platform::appendPCM16LE(chunk, samples);
  return chunk;
}

// Needs the capture's lock and a non-null stream.provider. The chunk goes into the recording as
// well as to the service, so the audio can still be transcribed in one piece later.
void TethraSessionManager::CaptureShared::forwardAudioToStreamingProvider(const platform::AudioPCMBuffer& buffer) {
  auto chunk = convert(buffer);
  if (!chunk) return;
  stream.accumulated.insert(stream.accumulated.end(), chunk->begin(), chunk->end());
  stream.provider->sendAudio(*chunk);
}

void TethraSessionManager::CaptureShared::bufferAudioWhileConnecting(const platform::AudioPCMBuffer& buffer) {
  auto chunk = convert(buffer);
  if (!chunk) return;
  stream.accumulated.insert(stream.accumulated.end(), chunk->begin(), chunk->end());
  // Audio held once the connection stood (it dropped or reconnects) never reaches the service.
  if (!stream.connecting && !stream.finishing) stream.incomplete = true;
  // A full queue drops the chunk from what will be sent, though accumulated still has it. During
  // the connect that leaves a gap in what the service hears, so the stream is marked incomplete.
  if (stream.pending.size() < kMaxPendingAudioChunks) stream.pending.push_back(std::move(*chunk));
  else if (stream.connecting) stream.incomplete = true;
}

}  // namespace orvale
