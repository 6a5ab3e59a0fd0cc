/*
 * Runs a streamed dictation from its start to the delivered text. Audio is converted into the
 * shared tap state, held while the service connects and then forwarded; a failed connect hands
 * over to the batch capture. Incoming texts pass a throttle on their way to the stored defaults
 * and a notification. The stop waits for the last words, takes the recording out of the tap,
 * chooses between the streamed text and a batch transcription, then formats, delivers and records
 * the result. The tap's stream is guarded by its lock, and streamRun_ tells a resumed coroutine
 * whether its dictation is still current.
 */
#include "app/tethra/TethraStreamingDictation.h"

#include "app/catalogue/RemoteConfigManager.h"
#include "app/dictation/DictationRecordStore.h"
#include "app/dictation/ProviderFactory.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/tethra/TethraAudioTap.h"
#include "app/tethra/TethraBatchCapture.h"
#include "app/tethra/TethraKeyboardChannel.h"
#include "app/tethra/TethraSegmentProcessing.h"
#include "app/tethra/TethraTranscriptionPrompt.h"
#include "core/Constants.h"
#include "core/models/DomainJargon.h"
#include "core/protocols/StreamingTranscriptionProvider.h"
#include "core/protocols/TranscriptionProvider.h"
#include "core/services/speech/AudioUtils.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/PCMBufferMath.h"
#include "platform/audio/PCMResampler.h"
#include "platform/store/UserDefaults.h"
#include "platform/text/Text.h"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdio>
#include <exception>

namespace orvale {

namespace K = Constants::Keys;
namespace N = Constants::TethraNotifications;

namespace {
std::string streamedCharCount(std::string_view s) { return std::to_string(platform::text::characterCount(s)); }
int rateFor(AIProvider provider) {
  return provider == AIProvider::openAI ? TethraStreamingDictation::kOpenAIStreamingSampleRate
                                        : TethraStreamingDictation::kStreamingSampleRate;
}
}  // namespace

// The channel is taken from the member deps_, since the parameter has been moved from by then.
// deps_ therefore has to be declared before channel_ in the class, as members are initialised in
// declaration order.
TethraStreamingDictation::TethraStreamingDictation(Dependencies deps, TethraDictationSession session)
    : deps_(std::move(deps)), session_(std::move(session)), channel_(*deps_.channel) {}

TethraStreamingDictation::~TethraStreamingDictation() = default;

void TethraStreamingDictation::log(const std::string& message, LogEntry::LogLevel level) const { channel_.log(message, level); }

// Works from its arguments alone and touches no state of the dictation. Problems it detects are
// thrown as TranscriptionError, and connectStreamingProvider decides what becomes of the
// dictation.
std::shared_ptr<StreamingTranscriptionProvider> TethraStreamingDictation::createStreamingProvider(const SharedSettings& settings,
                                                                                                 ProviderFactory& providers) {
  const AIProvider selected = settings.providers().selectedTranscriptionProvider.get();
  if (selected == AIProvider::appleSpeech) return providers.createAppleSpeechStreamingService();
  if (selected == AIProvider::whisperKit || selected == AIProvider::parakeetMLX) {
    // The factory may have no live service for this engine; a null is then reported like a missing
    // configuration.
    if (auto service = providers.createOnDeviceLiveService(selected)) return service;
    throw TranscriptionError(TranscriptionError::Kind::providerNotConfigured);
  }
  std::optional<AIProviderConfig> config;
  // The first entry for the selected provider wins; a later duplicate is not looked at.
  for (const auto& c : settings.providers().configuredAIProviders.get())
    if (c.provider == selected) {
      config = c;
      break;
    }
  if (!config) throw TranscriptionError(TranscriptionError::Kind::providerNotConfigured);
  switch (selected) {
    case AIProvider::openAI:
    case AIProvider::deepgram:
    case AIProvider::assemblyAI:
      if (auto service = providers.createStreamingService(*config)) return service;
      throw TranscriptionError(TranscriptionError::Kind::providerNotConfigured);
    // Reached by a provider that has a stored configuration but no live service here, so being
    // configured is not enough to stream.
    default:
      throw TranscriptionError::unexpectedResponse("Provider " + std::string(displayName(selected)) +
                                                   " does not support streaming");
  }
}

// Order matters: leftovers are cleared, the keyboard's values are stored before the notification
// goes out, the stream is armed, and capturing comes on once the converter has been set up. The
// connect is launched last and finishes in its own time.
void TethraStreamingDictation::start() {
  // A batch capture started before and never stopped: nobody reads its segment.
  if (auto abandoned = deps_.capture->stopSegmentRecording()) {
    std::error_code ignored;
    std::filesystem::remove(*abandoned, ignored);
  }
  deps_.capture->begin();
  session_.isStreamingMode = true;
  session_.streamingTranscript = std::string();
  {
    platform::MutexLock guard(deps_.tap->lock);
    // The lock is needed even for this clear, as the tap appends to the same bytes; an earlier
    // dictation's audio would otherwise open the new recording.
    deps_.tap->stream.accumulated.clear();
  }
  channel_.withDefaults([&](platform::UserDefaults& d) {
    d.set(channel_.nowSeconds(), keyString(K::tethraDictationStartTime));
    d.set("streaming", keyString(K::tethraProcessingStatus));
    d.set("", keyString(K::tethraStreamingTranscript));
    d.set(true, keyString(K::tethraWidgetIsRecording));
  });
  channel_.synchronize();
  channel_.reloadWidget();
  session_.restartEngineIfNeeded();
  channel_.post(N::streamingUpdate);
  deps_.capture->startDictationTimer();
  deps_.capture->startAudioLevelTimer();

  // A generation number: raising it here already makes a connect or stop left over from an earlier
  // dictation outdated, before the shared stream is armed again.
  const int run = ++streamRun_;
  {
    platform::MutexLock guard(deps_.tap->lock);
    auto& s = deps_.tap->stream;
    s.active = true;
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
  deps_.capture->setCapturing(true);
  // The detached token discards the coroutine's outcome, so the connect has to report failures
  // itself, through streamingStartFailed.
  boost::asio::co_spawn(deps_.executor, connectStreamingProvider(run), boost::asio::detached);
}

void TethraStreamingDictation::setupAudioConverter() {
  int inputRate = 0;
  try {
    // An inputFormat() that throws ends as rate 0, just like an engine that reports no rate, and
    // no resampler is attempted.
    inputRate = static_cast<int>(session_.inputFormat().sampleRate);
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
    platform::MutexLock guard(deps_.tap->lock);
    deps_.tap->stream.converter = std::move(converter);
  }
  log("Audio converter: " + std::to_string(inputRate) + " Hz -> " + std::to_string(streamingTargetSampleRate_) + " Hz");
}

// The failures of making the service and of connecting it are collected in the same variables and
// dealt with once, after the wait. By then the object may be gone or the dictation replaced, so
// both are checked before a failure is reported; an outdated connect ends silently.
boost::asio::awaitable<void> TethraStreamingDictation::connectStreamingProvider(int run) {
  std::weak_ptr<TethraStreamingDictation> weak = weak_from_this();
  std::shared_ptr<StreamingTranscriptionProvider> provider;
  std::optional<std::string> failure, unsupportedLanguage;
  bool typed = false;
  try {
    provider = createStreamingProvider(*deps_.settings, *deps_.providers);
  } catch (const TranscriptionError& e) {
    failure = e.what();
    typed = true;
    if (e.kind() == TranscriptionError::Kind::languageNotSupported) unsupportedLanguage = e.text();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (provider) {
    const int rate = rateFor(provider->providerId());
    if (rate != streamingTargetSampleRate_) {
      streamingTargetSampleRate_ = rate;
      setupAudioConverter();
    }
    // Subscribed before the connect, so a text sent while connect() is still under way is not
    // missed.
    setupStreamingSubscriptions(provider);
    auto& settings = *deps_.settings;
    // Comes before the context, prompts and language are read, so they include whatever this
    // refresh brings in.
    settings.refreshFromKeyboardSelections();
    const auto context = settings.activeContext();
    const auto id = settings.activeContextId.get();
    channel_.log("Streaming start: active context " + (id ? id->uuidString().substr(0, 8) : std::string("nil")) + " '" +
                     (context ? context->name : std::string("nil")) + "'",
                 "Context", LogEntry::LogLevel::debug);
    std::optional<std::string> prompt = deps_.prompt->buildVocabularyPrompt();
    std::optional<std::string> instructions = deps_.prompt->buildTranscriptionInstructions();
    std::optional<Language> language = settings.effectiveDictationLanguage();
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
  // An outdated run has returned above without touching this pointer, which may by then hold a
  // newer dictation's service.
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
    platform::MutexLock guard(deps_.tap->lock);
    auto& s = deps_.tap->stream;
    s.provider = provider;
    s.connecting = false;
    held = s.pending.size();
    for (const auto& chunk : s.pending) provider->sendAudio(chunk);
    s.pending.clear();
  }
  if (held > 0) log("Sent " + std::to_string(held) + " buffered audio chunks to streaming provider");
  log("Streaming provider connected, forwarding audio from existing tap");
}

// Ends the streaming attempt, not necessarily the dictation: without an unsupported language the
// timers keep running, the stored status changes from "streaming" to "recording" and the capture
// starts a segment.
void TethraStreamingDictation::streamingStartFailed(const std::optional<std::string>& unsupportedLanguage) {
  {
    platform::MutexLock guard(deps_.tap->lock);
    auto& s = deps_.tap->stream;
    s.active = false;
    s.connecting = false;
    s.provider.reset();
    s.converter.reset();
    s.pending.clear();
    s.accumulated.clear();  // the held audio is not used by a batch capture
    // Left as it is in the other case, where the dictation goes on and audio still has to be taken
    // in.
    if (unsupportedLanguage) deps_.tap->capturing = false;
  }
  streamingCancellables_.clear();
  session_.isStreamingMode = false;
  if (unsupportedLanguage) {
    log("Language not supported: " + *unsupportedLanguage + " - showing error to user", LogEntry::LogLevel::error);
    session_.isRecording = false;
    deps_.capture->stopDictationTimer();
    deps_.capture->stopAudioLevelUpdates();
    channel_.writeResult("error", "Language '" + *unsupportedLanguage +
                             "' is not supported for streaming. Please change your language in Settings or switch to a "
                             "different provider.");
    return;
  }
  // The dictation goes on as a batch capture: the stop takes the batch path.
  channel_.withDefaults([](platform::UserDefaults& d) { d.set("recording", keyString(K::tethraProcessingStatus)); });
  channel_.synchronize();
  deps_.capture->startSegmentRecording();
}

// Drops an earlier provider's connections and unfinished text first, so two services cannot write
// into one display. The handlers hold weak pointers and do nothing once the dictation object is
// gone.
void TethraStreamingDictation::setupStreamingSubscriptions(const std::shared_ptr<StreamingTranscriptionProvider>& provider) {
  streamingCancellables_.clear();
  accumulatedPartialTranscript_.clear();
  displayPending_ = false;
  subscribedProvider_ = provider;
  const bool delta = provider->partialsAreDelta();
  log(std::string("Setting up streaming provider subscriptions (partialsAreDelta=") + (delta ? "true" : "false") + ")");
  std::weak_ptr<TethraStreamingDictation> weak = weak_from_this();
  streamingCancellables_.emplace_back(provider->partialTranscriptPublisher().connect([weak, delta](const std::string& text) {
    auto self = weak.lock();
    if (!self) return;
    if (delta) self->accumulatedPartialTranscript_ += text;
    else self->accumulatedPartialTranscript_ = text;
    self->scheduleStreamingDisplay();
  }));
  // A strong pointer in this handler would let the provider own itself through its own publisher
  // and keep it alive while connected.
  std::weak_ptr<StreamingTranscriptionProvider> weakProvider = provider;
  streamingCancellables_.emplace_back(provider->finalTranscriptPublisher().connect([weak, weakProvider](const std::string& text) {
    auto self = weak.lock();
    auto p = weakProvider.lock();
    if (!self || !p) return;
    self->accumulatedPartialTranscript_.clear();
    const auto full = p->fullTranscript();
    // Lengths only: the dictated text stays out of the log.
    self->log("Final transcript: " + streamedCharCount(text) + " chars (full: " + streamedCharCount(full) + " chars)");
    // Final texts skip the throttle. An empty full text leaves the last display standing instead
    // of blanking it.
    if (!full.empty()) self->updateStreamingTranscript(full);
  }));
  log("Streaming subscriptions set up");
}

// Limits how often partials reach the stored defaults and the keyboard. Skipped partials lose
// nothing, because their text is already in accumulatedPartialTranscript_ when the window ends and
// the display is composed anew.
void TethraStreamingDictation::scheduleStreamingDisplay() {
  // At most one display per window; the window's end shows the latest state.
  if (displayThrottled_) {
    displayPending_ = true;
    return;
  }
  publishStreamingDisplay();
  displayThrottled_ = true;
  std::weak_ptr<TethraStreamingDictation> weak = weak_from_this();
  platform::Clock* clock = &channel_.clock();
  boost::asio::co_spawn(
      deps_.executor,
      [weak, clock]() -> boost::asio::awaitable<void> {
        // A cancelled sleep still lifts the throttle, or later partials would stay pending for
        // good, but it shows nothing itself.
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

// Composes the text when it is shown, not when the partial arrived, so a display delayed by the
// throttle reflects the newest state. Nothing is shown once the provider is gone.
void TethraStreamingDictation::publishStreamingDisplay() {
  auto provider = subscribedProvider_.lock();
  if (!provider) return;
  const std::string display =
      provider->partialsAreDelta() ? provider->fullTranscript() + accumulatedPartialTranscript_ : accumulatedPartialTranscript_;
  if (!display.empty()) updateStreamingTranscript(display);
}

void TethraStreamingDictation::updateStreamingTranscript(const std::string& text) {
  if (!session_.isStreamingMode.get()) {
    log("updateStreamingTranscript skipped: not in streaming mode", LogEntry::LogLevel::debug);
    return;
  }
  if (!session_.isRecording.get()) {
    log("updateStreamingTranscript skipped: not recording", LogEntry::LogLevel::debug);
    return;
  }
  if (text == session_.streamingTranscript.get()) return;
  session_.streamingTranscript = text;
  log("Streaming transcript updated: " + streamedCharCount(text) + " chars, notifying keyboard");
  channel_.withDefaults([&](platform::UserDefaults& d) {
    d.set(text, keyString(K::tethraStreamingTranscript));
    d.set("streaming", keyString(K::tethraProcessingStatus));
  });
  // The notification carries no text, so the stored values have to be out before it is posted.
  channel_.synchronize();
  channel_.post(N::streamingUpdate);
}

// Safe to call with no stream running: the tap's stream is reset either way, but the run number
// and streaming mode change only if there was something to abandon. Disconnecting waits until the
// lock is released, so the tap is not held up by it.
void TethraStreamingDictation::abandon() {
  std::shared_ptr<StreamingTranscriptionProvider> provider;
  bool active = false;
  {
    platform::MutexLock guard(deps_.tap->lock);
    auto& s = deps_.tap->stream;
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
  session_.isStreamingMode = false;
  if (provider) provider->disconnect();
  if (connecting) connecting->disconnect();
  log("Abandoned streaming dictation disconnected");
}




namespace {

constexpr std::string_view kNoSpeechMessage = "No speech detected";

std::string trimmedFinal(std::string_view s) { return std::string(platform::text::trimWhitespaceAndNewlines(s)); }
std::string finalCharCount(std::string_view s) { return std::to_string(platform::text::characterCount(s)); }
// Length of 16-bit mono audio, at two bytes a sample: 96000 bytes at 16000 Hz are 96000 / 32000 =
// "3.0". A rate of zero gives "0.0" instead of a division by zero.
std::string seconds(std::size_t bytes, int sampleRate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", sampleRate > 0 ? static_cast<double>(bytes) / (sampleRate * 2.0) : 0.0);
  return text;
}

// A pause on the injected clock; false when the wait was cancelled.
boost::asio::awaitable<bool> pause(platform::Clock& clock, platform::Clock::Duration duration) {
  // The exception becomes a plain false, so a polling loop can end normally with what it has read
  // so far.
  bool slept = true;
  try {
    co_await clock.sleepFor(duration);
  } catch (const std::exception&) {
    slept = false;
  }
  co_return slept;
}

}  // namespace

// Asks the currently selected provider for a batch transcription and throws when there is none.
// batchPassOverAudio catches that together with the service's own errors.
boost::asio::awaitable<std::string> TethraStreamingDictation::transcribeWithDomainHint(std::filesystem::path audioURL) {
  auto& settings = *deps_.settings;
  auto provider = deps_.providers->createTranscriptionProvider(settings.providers().selectedTranscriptionProvider.get());
  if (!provider) throw TranscriptionError(TranscriptionError::Kind::providerNotConfigured);
  std::optional<std::string> hint = deps_.prompt->domainHint();
  if (hint) log("Calling Whisper API with domain hint: " + hint->substr(0, 60) + "...");
  else log("Calling Whisper API for transcription...");
  std::optional<Language> language = settings.effectiveDictationLanguage();
  co_return co_await provider->transcribe(audioURL, language, hint);
}

// An exception and an empty answer from the writer both come back as nullopt, so the caller has
// one failure to handle.
std::optional<std::filesystem::path> TethraStreamingDictation::saveStreamingAudioAsWAV(const platform::Bytes& audio,
                                                                                   int sampleRate) {
  std::optional<std::filesystem::path> file;
  try {
    file = AudioUtils::saveAsWAV(audio, sampleRate, "tethra_", deps_.temporaryFolder);
  } catch (const std::exception&) {
    file.reset();
  }
  if (!file) {
    log("Failed to save WAV file for Whisper fallback", LogEntry::LogLevel::error);
    return std::nullopt;
  }
  log("Saved Tethra audio to WAV: ~" + seconds(audio.size(), sampleRate) + "s");
  return file;
}

// Returns either a text or a failure message, and does not let the transcription's errors out as
// exceptions. After the await it uses locals alone, as the dictation object may be gone by then;
// the temporary file is removed on success and on failure.
boost::asio::awaitable<TethraStreamingDictation::BatchPass> TethraStreamingDictation::batchPassOverAudio(platform::Bytes audio,
                                                                                                 int sampleRate) {
  BatchPass pass;
  auto wav = saveStreamingAudioAsWAV(audio, sampleRate);
  if (!wav) {
    pass.failure = "The recording could not be saved for transcription";
    co_return pass;
  }
  std::filesystem::path file = *wav;
  try {
    pass.text = co_await transcribeWithDomainHint(file);
  } catch (const std::exception& e) {
    pass.failure = e.what();
  }
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  co_return pass;
}

// Takes the recording and the provider out of the tap in one locked step, so no buffer lands in a
// half-reset stream, then publishes the end and disconnects the service. It leaves streamRun_
// alone; a stop during the connect has to raise that itself.
platform::Bytes TethraStreamingDictation::endStreamingCapture() {
  platform::Bytes audio;
  std::shared_ptr<StreamingTranscriptionProvider> provider;
  {
    platform::MutexLock guard(deps_.tap->lock);
    audio = std::move(deps_.tap->stream.accumulated);
    provider = std::move(deps_.tap->stream.provider);
    deps_.tap->stream = {};
    deps_.tap->capturing = false;
  }
  log("Accumulated streaming audio: " + std::to_string(audio.size()) + " bytes");
  // Set before the service is disconnected, so a text that arrives during the teardown is refused
  // by updateStreamingTranscript and does not reach the keyboard as a live update.
  session_.isRecording = false;
  channel_.withDefaults([](platform::UserDefaults& d) { d.set(false, keyString(K::tethraWidgetIsRecording)); });
  channel_.synchronize();
  channel_.reloadWidget();
  deps_.capture->stopAudioLevelUpdates();
  log("Captured " + std::to_string(audio.size()) + " bytes (" + seconds(audio.size(), streamingTargetSampleRate_) +
      "s) of streaming audio");
  if (provider) provider->disconnect();
  if (auto connecting = std::exchange(connectingProvider_, nullptr)) connecting->disconnect();
  streamingCancellables_.clear();
  subscribedProvider_.reset();
  displayPending_ = false;
  session_.isStreamingMode = false;
  return audio;
}

// Polls until the text stops changing, for services that give no end signal here. Reads of "",
// "a", "ab", "ab", "ab", "ab" end at the sixth: the third sets the value, the fourth and fifth
// raise stable to 2, and the sixth finds it there. An empty or changed read starts the count
// again, and kTranscriptMaxPolls bounds the wait.
boost::asio::awaitable<std::string> TethraStreamingDictation::waitForStableTranscript(
    std::shared_ptr<StreamingTranscriptionProvider> provider) {
  std::weak_ptr<TethraStreamingDictation> weak = weak_from_this();
  platform::Clock& clock = channel_.clock();
  std::string last;
  int stable = 0;
  for (int poll = 0;; ++poll) {
    if (!co_await pause(clock, kTranscriptPollInterval) || weak.expired()) co_return last;
    std::string current = provider->fullTranscript();
    if (!current.empty() && current == last) {
      // The fourth equal read in a row.
      if (stable >= 2) {
        const auto waited = (poll + 1) * std::chrono::duration_cast<std::chrono::milliseconds>(kTranscriptPollInterval).count();
        log("Transcript stabilized after " + std::to_string(waited) + "ms: " + finalCharCount(current) + " chars");
        break;
      }
      ++stable;
    } else if (current.empty()) {
      stable = 0;
    } else {
      log("Transcript still updating: " + finalCharCount(current) + " chars");
      stable = 0;
    }
    if (poll == kTranscriptMaxPolls - 1) break;
    last = std::move(current);
  }
  log("Waiting for audio buffer flush...");
  // The last tap buffers reach the recording.
  co_await pause(clock, kAudioFlushWait);
  co_return last;
}

boost::asio::awaitable<void> TethraStreamingDictation::waitForOnDeviceFinal(std::shared_ptr<StreamingTranscriptionProvider> provider) {
  // The session's end wakes the wait at once. A recogniser that failed ends in an error state
  // instead, looked at every 5 ms of real time (the decode runs on the pool, not on the injected
  // clock), for at most kOnDeviceFinalLimit.
  auto tick = std::make_shared<boost::asio::steady_timer>(deps_.executor);
  // Shared with the handler, like the timer, because a cancel dispatched to the executor may run
  // after this wait has returned. Atomic because the service may notify from another thread.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  // Connected before finishAudio(), so a session that ends immediately is still noticed.
  platform::ScopedConnection watch = provider->sessionEndedPublisher().connect([ended, tick, executor = deps_.executor] {
    ended->store(true);
    // At once when the service notifies on this loop; otherwise the timer's own loop does it.
    boost::asio::dispatch(executor, [tick] { tick->cancel(); });
  });
  provider->finishAudio();
  const auto deadline = std::chrono::steady_clock::now() + kOnDeviceFinalLimit;
  while (!ended->load() && std::chrono::steady_clock::now() < deadline) {
    if (std::holds_alternative<StreamingConnectionState::Error>(provider->connectionState().value)) break;
    tick->expires_after(std::chrono::milliseconds(5));
    // The cancel that wakes the wait arrives as an error code. It is taken here instead of being
    // thrown, and the loop's condition then sees that the session ended.
    boost::system::error_code ec;
    co_await tick->async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
  }
  if (!ended->load()) log("The on-device recogniser did not end its session", LogEntry::LogLevel::warning);
}

// Without a provider, a stop during the connect transcribes the recording, and one with no stream
// at all reports an error. With a provider it waits for the last words, ends the capture and picks
// the text: the recording if audio was missed, a batch pass preferred for OpenAI, the streamed
// text for the rest.
boost::asio::awaitable<void> TethraStreamingDictation::stop() {
  std::weak_ptr<TethraStreamingDictation> weak = weak_from_this();
  const int run = streamRun_;
  std::shared_ptr<StreamingTranscriptionProvider> provider;
  bool connecting = false;
  bool incomplete = false;
  {
    platform::MutexLock guard(deps_.tap->lock);
    // Copied, not moved: the tap keeps its provider during the waits below, and
    // endStreamingCapture takes it out later.
    provider = deps_.tap->stream.provider;
    connecting = deps_.tap->stream.connecting;
    if (provider) {
      // A stream that is down at the stop has missed audio as well.
      incomplete = deps_.tap->stream.incomplete || provider->connectionState() != StreamingConnectionState::connected();
      // From here on, audio held because the connection is down no longer marks the stream
      // incomplete in bufferAudioWhileConnecting.
      deps_.tap->stream.finishing = true;
    }
  }
  // Read before the waits: a dictation started meanwhile may set another rate, while the recording
  // taken here was made at this one.
  const int rate = streamingTargetSampleRate_;

  if (!provider && connecting) {
    // Stopped before the service answered: the connection is dropped and the recording,
    // which holds every word, is transcribed in one piece.
    log("Dictation stopped while the streaming service was connecting; transcribing the recording");
    ++streamRun_;  // the connect, when it returns, finds its dictation over
    auto audio = endStreamingCapture();
    if (audio.empty()) {
      log("Streaming produced no transcript", LogEntry::LogLevel::warning);
      channel_.writeResult("error", kNoSpeechMessage);
      co_return;
    }
    auto pass = co_await batchPassOverAudio(std::move(audio), rate);
    if (weak.expired()) co_return;
    if (!pass.text) {
      channel_.writeResult("error", pass.failure);
      co_return;
    }
    // Trimmed for the test alone; text of nothing but white space counts as no speech, while real
    // text is passed on as the service gave it.
    if (trimmedFinal(*pass.text).empty()) {
      log("Streaming produced no transcript", LogEntry::LogLevel::warning);
      channel_.writeResult("error", kNoSpeechMessage);
      co_return;
    }
    co_await processStreamingResult(*pass.text);
    co_return;
  }
  if (!provider) {
    log("No streaming provider to stop", LogEntry::LogLevel::error);
    channel_.writeResult("error", "Streaming session not active");
    co_return;
  }

  const bool isOpenAI = provider->providerId() == AIProvider::openAI;
  log("Signaling end of audio to streaming provider...");
  if (isOnDeviceEngine(provider->providerId())) {
    // On the device the session says when its last words are in: no polling for a stable
    // transcript and no wait for a network buffer, so the stop only finishes the last words.
    co_await waitForOnDeviceFinal(provider);
  } else {
    provider->finishAudio();
    co_await waitForStableTranscript(provider);
  }
  if (weak.expired() || run != streamRun_) co_return;  // a new dictation took over
  {
    platform::MutexLock guard(deps_.tap->lock);
    // Audio can also be missed during the wait. The earlier value is kept in the sum, since a
    // connection that was down at the stop is noted there and not in the stream's flag.
    incomplete = incomplete || deps_.tap->stream.incomplete;
  }
  auto audio = endStreamingCapture();
  // The local pointer keeps the provider alive after endStreamingCapture has dropped the tap's
  // reference, so its full text can still be read.
  const std::string streamed = trimmedFinal(provider->fullTranscript());

  std::string transcript;
  if (incomplete) {
    // The service did not hear everything: its text would be reported complete without the
    // words it missed, so the recording is transcribed in one piece instead.
    log("The stream missed audio; transcribing the whole recording", LogEntry::LogLevel::warning);
    // The streamed text is not used as a substitute on this path: a failed pass is reported as an
    // error, and an empty recording leaves the transcript empty for the check below.
    if (!audio.empty()) {
      auto pass = co_await batchPassOverAudio(std::move(audio), rate);
      if (weak.expired()) co_return;
      if (!pass.text) {
        channel_.writeResult("error", pass.failure);
        co_return;
      }
      transcript = *pass.text;
    }
  } else if (isOpenAI && !audio.empty()) {
    log("Using batch Whisper API for final transcription (better quality)...");
    auto pass = co_await batchPassOverAudio(std::move(audio), rate);
    if (weak.expired()) co_return;
    if (pass.text && !trimmedFinal(*pass.text).empty()) {
      log("Whisper transcription successful: " + finalCharCount(*pass.text) + " chars");
      transcript = *pass.text;
    } else if (pass.text) {
      // An empty answer would throw away what the stream heard.
      log("Whisper transcription returned no text, falling back to streaming result", LogEntry::LogLevel::warning);
      transcript = streamed;
    } else {
      log("Whisper transcription failed: " + pass.failure + ", falling back to streaming result", LogEntry::LogLevel::error);
      transcript = streamed;
    }
  } else if (isOpenAI) {
    // With no recording there is nothing for a batch pass to work on, so the streamed text is all
    // there is.
    log("No audio data captured", LogEntry::LogLevel::warning);
    transcript = streamed;
  } else {
    transcript = streamed;
    log("Using streaming result for non-OpenAI provider: " + finalCharCount(transcript) + " chars");
  }

  if (trimmedFinal(transcript).empty()) {
    log("Streaming produced no transcript", LogEntry::LogLevel::warning);
    channel_.writeResult("error", kNoSpeechMessage);
    co_return;
  }
  co_await processStreamingResult(std::move(transcript));
}

// Applies the vocabulary, then formatting and translation, then delivers. The text as it came in
// is kept beside the working copy, since the history stores both it and the result. A failure in
// formatting or translation is reported as an error, and nothing goes into the history.
boost::asio::awaitable<void> TethraStreamingDictation::processStreamingResult(std::string text) {
  std::weak_ptr<TethraStreamingDictation> weak = weak_from_this();
  auto& settings = *deps_.settings;
  // Read before the await, so the history describes the formatting asked for when the processing
  // began.
  const bool requested = deps_.processing->formattingRequested();
  std::string working = settings.applyVocabulary(text);
  std::optional<std::string> failure;
  std::string result;
  try {
    result = co_await deps_.processing->formatAndTranslate(std::move(working));
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (weak.expired()) co_return;
  if (failure) {
    log("Failed to process streaming result: " + *failure, LogEntry::LogLevel::error);
    channel_.writeResult("error", *failure);
    co_return;
  }
  // Stored before the notification, so the keyboard finds the result when it is told to look.
  deps_.processing->writeDeliveredResult(result, true);
  // The keyboard is told first: the history's write and the recent list for the keyboard's
  // panel are no part of the wait between the stop and the text.
  channel_.post(N::resultReady);
  saveStreamingHistory(text, result, requested);
}

// Builds the history entry from the settings as they are after delivery. The costs are estimates:
// token counts are derived from the length of the result, not reported by a service.
void TethraStreamingDictation::saveStreamingHistory(const std::string& rawText, const std::string& result,
                                                bool formattingWasRequested) {
  auto& settings = *deps_.settings;
  const auto now = channel_.clock().now();
  const AIProvider speech = settings.providers().selectedTranscriptionProvider.get();
  const AIProvider llm = settings.providers().selectedTranslationProvider.get();
  const FormattingMode mode = settings.selectedMode.get();
  const auto context = settings.activeContext();
  const double duration = session_.currentDictationDuration.get();

  const auto characters = static_cast<std::int64_t>(platform::text::characterCount(result));
  // About four characters to a token, with a floor for short texts. A result of 400 characters
  // gives n = 100, so 100 input and 150 output tokens; one of 40 gives n = 10, which the floors
  // raise to 50 and 75.
  const std::int64_t n = characters / 4;
  const std::int64_t inputTokens = std::max<std::int64_t>(n, 50);
  const std::int64_t outputTokens = std::max<std::int64_t>(n + 50, 75);

  // Goes from the configured model to the provider's default and then to the word "streaming", so
  // the cost look-up and the step have a name to work with.
  std::optional<std::string> model;
  if (auto config = settings.providers().selectedTranscriptionProviderConfig()) model = config->transcriptionModel;
  if (!model) model = defaultSTTModel(speech);
  const std::string modelName = model.value_or("streaming");

  const double transcriptionCost = deps_.catalogue->transcriptionCost(speech, modelName, duration);
  const auto llmModel = defaultLLMModel(llm);
  // By the mode alone, whether or not formatting ran.
  const double formattingCost =
      (mode == FormattingMode::raw || !llmModel) ? 0 : deps_.catalogue->llmCost(llm, *llmModel, inputTokens, outputTokens);
  // Stays unset when translation is off, which differs from a cost of zero. DeepL and Azure are
  // priced by the characters of the result, the others by the estimated tokens.
  std::optional<double> translationCost;
  if (settings.isTranslationEnabled.get() && llmModel) {
    translationCost = (llm == AIProvider::deepL || llm == AIProvider::azure)
                          ? deps_.catalogue->characterCost(llm, *llmModel, characters)
                          : deps_.catalogue->llmCost(llm, *llmModel, inputTokens, outputTokens);
  }
  auto costs = CostBreakdown::make(transcriptionCost, formattingCost, translationCost, inputTokens, outputTokens);
  if (!result.empty()) costs.wordCount = CostBreakdown::countWords(result);

  // Describes the whole chain in one line, for instance "Transcription + Translation". It goes
  // into the single step below, which also carries the total cost instead of one step for each
  // stage.
  std::string summary = "Transcription";
  if (formattingWasRequested) summary += " + Formatting (" + std::string(displayName(mode)) + ")";
  if (context) {
    summary += " + Context: " + context->name;
    if (context->domainJargon != DomainJargon::none) summary += " (" + std::string(displayName(context->domainJargon)) + ")";
  }
  if (settings.isTranslationEnabled.get()) summary += " + Translation";

  ProcessingStepInfo step;
  step.id = platform::UUID::random();
  step.stepType = ProcessingStepType::transcription;
  step.provider = speech;
  step.modelName = modelName;
  // Without a start time the step begins and ends at now, and no processing time is recorded. With
  // a start 12 s ago and 10 s of dictation the processing time is 2 s; a duration longer than the
  // elapsed time gives 0, not a negative value.
  const auto& dictationStartTime = deps_.capture->dictationStartTime();
  step.startTime = dictationStartTime.value_or(now);
  step.endTime = now;
  step.cost = costs.total();
  step.prompt = summary;

  ProcessingMetadata metadata;
  metadata.steps = {step};
  // What followed the recording: the time spent speaking is not processing.
  if (dictationStartTime)
    metadata.totalProcessingTime = std::max(0.0, std::chrono::duration<double>(now - *dictationStartTime).count() - duration);
  metadata.sourceLanguageHint = settings.selectedDictationLanguage.get();
  // Lists the replacement words of the enabled entries, whether or not they occurred in this text;
  // with none enabled the field stays unset.
  std::vector<std::string> vocabulary;
  for (const auto& entry : settings.vocabularyEntries())
    if (entry.isEnabled) vocabulary.push_back(entry.replacementWord);
  if (!vocabulary.empty()) metadata.vocabularyApplied = vocabulary;
  if (context) metadata.memorySourcesUsed = std::vector<std::string>{context->name};

  TranscriptionRecord r;
  r.id = platform::UUID::random();
  r.rawTranscribedText = rawText;
  r.text = result;
  r.mode = mode;
  r.provider = speech;
  r.timestamp = now;
  r.duration = duration;
  r.translated = settings.isTranslationEnabled.get();
  if (r.translated) r.targetLanguage = settings.selectedTargetLanguage.get();
  // Name and icon are copied beside the id, so the record carries them as they were at this
  // dictation.
  if (context) {
    r.contextId = context->id;
    r.contextName = context->name;
    r.contextIcon = context->icon;
  }
  r.estimatedCost = costs.total();
  r.costBreakdown = costs;
  r.processingMetadata = metadata;
  r.source = TranscriptionSource::tethra;
  // Saved first, so the synced recent list and whatever reacts to the changed trigger follow a
  // history that already holds this record.
  deps_.records->saveTranscription(r);
  settings.syncRecentHistoryToAppGroup();
  settings.transcriptionHistoryUpdateTrigger = now;
  log("Streaming result saved to history (" + finalCharCount(result) + " chars)");
}

}  // namespace orvale
