/*
 * Runs a live dictation from the microphone to the finished text. startStreaming() creates the
 * service and the recorder, wires audio to the one and transcripts to the observable fields;
 * stopStreaming() waits for the last answers and hands over to finalPass(), which picks the text,
 * applies the vocabulary, formats and translates. Each run carries an id from the token, and after
 * waiting on a service, device or timer the code asks whether that run is still current before it
 * goes on. A start is accepted only from idle, so after completion or an error reset() has to come
 * first.
 */
#include "app/dictation/StreamingTranscriptionOrchestrator.h"

#include "app/engines/LocalProviderError.h"
#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/MemorySettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "core/LogSanitizer.h"
#include "core/models/PromptContext.h"
#include "core/models/VocabularyEntry.h"
#include "platform/RawEnum.h"
#include "platform/text/Text.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>

namespace orvale {

namespace fs = std::filesystem;
using Level = LogEntry::LogLevel;
using StreamState = StreamingTranscriptionOrchestrator::StreamingState;

namespace {
std::string trimmed(std::string_view s) { return std::string(platform::text::trimWhitespaceAndNewlines(s)); }
// Gives the size that log lines show in place of the dictated text.
std::string length(std::string_view s) { return std::to_string(platform::text::characterCount(s)); }

// Waits without the token's guard, so ending the run does not shorten the wait; the caller has to
// ask afterwards whether its run is still current.
boost::asio::awaitable<void> pause(std::chrono::milliseconds delay) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, delay);
  // as_tuple returns the timer's error as a value, so an aborted wait resumes normally instead of
  // throwing.
  co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
}
}  // namespace

std::string_view StreamingTranscriptionOrchestrator::name(StreamingState s) {
  switch (s) {
    case StreamState::idle: return "idle";
    case StreamState::connecting: return "connecting";
    case StreamState::streaming: return "streaming";
    case StreamState::processing: return "processing";
    case StreamState::complete: return "complete";
    case StreamState::error: return "error";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "idle";
}

// Each dependency that is left out gets its default. The default ProviderFactory is built from
// settings_, so settings_ has to be declared before providerFactory_ in the class. The record
// store is held by plain pointer and must outlive this object.
StreamingTranscriptionOrchestrator::StreamingTranscriptionOrchestrator(Dependencies deps)
    : settings_(deps.settings ? *deps.settings : SharedSettings::shared()),
      providerFactory_(deps.providerFactory ? std::move(*deps.providerFactory) : ProviderFactory(settings_)),
      records_(deps.records ? deps.records : &CoreDataRecordStore::shared()),
      makeRecorder_(deps.makeRecorder ? std::move(deps.makeRecorder)
                                      : RecorderFactory([](int rate) { return std::make_shared<StreamingAudioRecorder>(rate); })),
      log_(audioLogOrShared(std::move(deps.log))),
      stopDelay_(deps.stopDelay),
      sessionEndTimeout_(deps.sessionEndTimeout) {}

// The alive flag falls first, so that callbacks fired by the release, or already posted to the
// loop, return before they touch a member. Ending the token then makes a suspended coroutine find
// its run over through its own watch(), which outlives this object.
StreamingTranscriptionOrchestrator::~StreamingTranscriptionOrchestrator() {
  *alive_ = false;
  token_.end();
  releaseSession();
}

void StreamingTranscriptionOrchestrator::logLine(const std::string& message, Level level, const char* category) const {
  log_(message, category, level);
}

// Answers from the settings alone. A cloud provider counts as available even without a stored
// configuration; createStreamingProvider() finds that out later and throws. The two on-device
// engines count only while their setting is on.
bool StreamingTranscriptionOrchestrator::isStreamingAvailable() const {
  switch (settings_.providers().selectedTranscriptionProvider.get()) {
    case AIProvider::openAI:
    case AIProvider::deepgram:
    case AIProvider::assemblyAI:
    case AIProvider::appleSpeech: return true;
    case AIProvider::whisperKit: return settings_.localModels().whisperKitStatus();
    case AIProvider::parakeetMLX: return settings_.localModels().isParakeetEnabled();
    default: return false;
  }
}

// Covers the on-device choices of isStreamingAvailable() under the same conditions; the cloud
// services yield false here although they stream too.
bool StreamingTranscriptionOrchestrator::decodesWhileSpeaking() const {
  const AIProvider selected = settings_.providers().selectedTranscriptionProvider.get();
  return selected == AIProvider::appleSpeech || (selected == AIProvider::whisperKit && settings_.localModels().whisperKitStatus()) ||
         (selected == AIProvider::parakeetMLX && settings_.localModels().isParakeetEnabled());
}

// Closes the connection and stops the microphone, whatever state they are in.
void StreamingTranscriptionOrchestrator::releaseSession() {
  // stopStreaming() may be suspended on this timer. Cancelling it lets that coroutine resume now
  // and see that its run is over, instead of sitting out the timeout.
  if (auto wait = sessionEndWait_.lock()) wait->cancel();
  if (streamingAudioRecorder_) {
    // The callback is removed before the recorder is cancelled and the service disconnected, so
    // that it no longer forwards chunks to a service being closed.
    streamingAudioRecorder_->onAudioChunk = nullptr;
    streamingAudioRecorder_->cancelRecording();
  }
  if (streamingProvider_) streamingProvider_->disconnect();
  // Dropping both pointers makes a second call do nothing to them, which cancel() relies on: it
  // releases here and again through reset().
  streamingAudioRecorder_.reset();
  streamingProvider_.reset();
}

// Returns a service or throws; it does not return null for the on-device engines or the configured
// cloud services, whose null results become providerNotConfigured. Apple Speech and the on-device
// engines are handled first because they need no entry among the configured providers.
std::shared_ptr<StreamingTranscriptionProvider> StreamingTranscriptionOrchestrator::createStreamingProvider() {
  const AIProvider selected = settings_.providers().selectedTranscriptionProvider.get();
  const std::string display(displayName(selected));
  logLine("createStreamingProvider() for: " + display);
  if (selected == AIProvider::appleSpeech) {
    logLine("Creating Apple Speech streaming service...");
    return providerFactory_.createAppleSpeechStreamingService();
  }
  if (selected == AIProvider::whisperKit || selected == AIProvider::parakeetMLX) {
    logLine("Creating " + display + " live service...");
    if (auto service = providerFactory_.createOnDeviceLiveService(selected)) return service;
    throw TranscriptionError(TranscriptionError::Kind::providerNotConfigured);
  }
  std::optional<AIProviderConfig> config;
  for (const auto& c : settings_.providers().configuredAIProviders.get())
    if (c.provider == selected) {
      // The first entry for the provider wins, and a later duplicate is ignored. The copy keeps
      // the entry usable after the loop.
      config = c;
      break;
    }
  if (!config) {
    logLine("No config found for provider: " + display, Level::error);
    throw TranscriptionError(TranscriptionError::Kind::providerNotConfigured);
  }
  // Logs whether a key is present, not the key itself.
  logLine(std::string("Found config for provider, API key present: ") + (config->apiKey.empty() ? "false" : "true"));
  const char* label = selected == AIProvider::openAI ? "OpenAI" : selected == AIProvider::deepgram ? "Deepgram" : "AssemblyAI";
  switch (selected) {
    case AIProvider::openAI:
    case AIProvider::deepgram:
    case AIProvider::assemblyAI: {
      logLine(std::string("Creating ") + label + " streaming service...");
      auto service = providerFactory_.createStreamingService(*config);
      if (!service) {
        if (selected != AIProvider::openAI) logLine(std::string("Failed to create ") + label + " streaming service", Level::error);
        throw TranscriptionError(TranscriptionError::Kind::providerNotConfigured);
      }
      return service;
    }
    default: {
      const std::string text = "Provider " + display + " does not support streaming";
      logLine(text, Level::error);
      throw TranscriptionError::unexpectedResponse(text);
    }
  }
}

// Connects the service's transcripts to the observable fields. The handlers hold the alive flag by
// value, so they can still read it after this object is gone and return before using `this`.
void StreamingTranscriptionOrchestrator::subscribe(const std::shared_ptr<StreamingTranscriptionProvider>& provider) {
  const bool delta = provider->partialsAreDelta();
  logLine(std::string("Setting up provider subscriptions (partialsAreDelta=") + (delta ? "true" : "false") + ")...");
  auto alive = alive_;
  cancellables_.emplace_back(provider->partialTranscriptPublisher().connect([this, alive, delta](const std::string& text) {
    if (!*alive) return;
    // A delta service sends "Hel" then "lo", which are joined to "Hello"; the others send "Hel"
    // then "Hello", and each replaces the one before.
    partialTranscript = delta ? partialTranscript.get() + text : text;
    // The text itself stays out of the log.
    logLine("Partial transcript now: " + length(partialTranscript.get()) + " chars", Level::debug);
  }));
  cancellables_.emplace_back(provider->finalTranscriptPublisher().connect([this, alive](const std::string& segment) {
    if (!*alive) return;
    logLine("Received final transcript segment: " + length(segment) + " chars");
    // Each segment is followed by a space, so "one" and "two" become "one two ". finalPass() trims
    // the trailing space.
    fullTranscript = fullTranscript.get() + segment + " ";
    // The finished segment takes the place of its partials; kept, they would be shown twice and a
    // delta service would append the next words to them.
    partialTranscript = std::string();
  }));
  logLine("Provider subscriptions set up");
}

// Failures reach the caller twice: `error` and the error state are set for observers, then the
// same error is thrown. A call outside idle, or a run ended meanwhile, returns quietly, so a
// normal return does not prove that streaming began; `state` tells.
boost::asio::awaitable<void> StreamingTranscriptionOrchestrator::startStreaming() {
  const auto life = token_.watch();
  logLine("startStreaming() called, current state: " + std::string(name(state.get())));
  if (state.get() != StreamState::idle) {
    logLine("Cannot start streaming: already in state " + std::string(name(state.get())), Level::warning);
    co_return;
  }
  // Begun only after the idle check, because begin() ends the current run: a refused second start
  // must not cancel the dictation in progress.
  const int run = token_.begin();
  formattedBy_.reset();
  translationFailure_.reset();
  providerNotice_.reset();
  state = StreamState::connecting;
  logLine("State changed to: connecting");
  error = std::nullopt;
  partialTranscript = std::string();
  fullTranscript = std::string();

  logLine("Creating streaming provider for: " + std::string(displayName(settings_.providers().selectedTranscriptionProvider.get())));
  std::shared_ptr<StreamingTranscriptionProvider> provider;
  std::optional<TranscriptionError> failure;
  try {
    provider = createStreamingProvider();
  } catch (const TranscriptionError& e) {
    failure = e;
  } catch (const std::exception&) {
    failure = TranscriptionError(TranscriptionError::Kind::providerNotConfigured);
  }
  // Nothing has been stored in the session members by this run yet, so this path has nothing to
  // release.
  if (failure) {
    logLine("Failed to create streaming provider: " + LogSanitizer::sanitizeError(*failure), Level::error);
    error = failure;
    state = StreamState::error;
    throw *failure;
  }
  streamingProvider_ = provider;
  logLine("Created streaming provider: " + std::string(displayName(provider->providerId())));
  // The recorder and connect() must be given the same rate, since the service is told here how to
  // read the chunks it receives.
  const int rate = provider->providerId() == AIProvider::openAI ? 24000 : 16000;
  logLine("Using sample rate: " + std::to_string(rate) + " Hz");
  auto recorder = makeRecorder_(rate);
  streamingAudioRecorder_ = recorder;
  logLine("Created streaming audio recorder");
  // Subscribed before connecting, so that a transcript published as soon as the connection opens
  // has a listener.
  subscribe(provider);

  // The audio thread hands each chunk straight to the service; the level goes back to the main loop.
  std::weak_ptr<StreamingTranscriptionProvider> weakProvider = provider;
  std::weak_ptr<StreamingAudioRecorder> weakRecorder = recorder;
  auto executor = co_await boost::asio::this_coro::executor;
  auto alive = alive_;
  // The recorder owns this callback, so a strong pointer to the recorder would keep it alive
  // through itself. On the audio thread only the weak service pointer is used; members are touched
  // in the posted handler, after the alive flag was asked on the loop.
  recorder->onAudioChunk = [weakProvider, weakRecorder, executor, alive, this](const platform::Bytes& chunk) {
    if (auto p = weakProvider.lock()) p->sendAudio(chunk);
    boost::asio::post(executor, [weakRecorder, alive, this] {
      if (!*alive) return;
      if (auto r = weakRecorder.lock()) audioLevel = r->currentLevel.get();
    });
  };

  const auto active = settings_.activeContext();
  const auto id = settings_.activeContextId.get();
  logLine("StreamingOrch.startStreaming: settings.activeContextId=" + (id ? id->uuidString().substr(0, 8) : std::string("nil")),
          Level::debug, "Context");
  logLine("StreamingOrch.startStreaming: settings.activeContext='" + (active ? active->name : std::string("nil")) + "'",
          Level::debug, "Context");
  // Recent dictations feed the hint only while a context is active. With an id, the records of
  // that context are taken; without one, those of the history that belong to no context. With no
  // active context the list stays empty.
  std::vector<TranscriptionRecord> recent;
  if (active && records_) {
    if (id) {
      recent = records_->transcriptionsInContext(*id);
    } else {
      for (auto& r : records_->transcriptionHistory())
        if (!r.contextId) recent.push_back(r);
    }
  }
  const auto context = PromptContext::from(active, std::nullopt, settings_.memory().globalMemory.get(), settings_.vocabularyEntries(), recent);
  std::optional<std::string> hint = context.buildTranscriptionHint();
  if (context.recentMessagesContext && !context.recentMessagesContext->empty())
    logLine("Including recent messages context for improved accuracy");
  if (hint) logLine("Connecting to streaming service with domain hint (" + length(*hint) + " chars)");
  else logLine("Connecting to streaming service...");

  // Errors are carried out of the handlers in these two variables, so that the token is asked
  // first and a run that was ended does not report its own cancellation as a failure.
  std::optional<std::string> otherFailure;
  try {
    auto connect = provider->connect(settings_.effectiveDictationLanguage(), rate, hint);
    co_await token_.guard(std::move(connect));
  } catch (const TranscriptionError& e) {
    failure = e;
  } catch (const std::exception& e) {
    otherFailure = e.what();
  }
  // Returning without a release matters here: after a reset a new start may already have stored
  // its own service and recorder in the members.
  if (!life->isCurrent(run)) co_return;  // cancelled or reset while connecting: already released
  if (failure || otherFailure) {
    // A TranscriptionError is passed on unchanged; other exceptions are wrapped as network errors
    // here and as recording failures further down.
    const auto e = failure ? *failure : TranscriptionError::networkError(*otherFailure);
    logLine("Failed to connect to streaming service: " + LogSanitizer::sanitizeError(e), Level::error);
    releaseSession();
    error = e;
    state = StreamState::error;
    throw e;
  }
  logLine("Connected to streaming service successfully");
  logLine("Starting audio recording...");
  try {
    // The local pointer keeps the recorder alive during this await, even when a reset drops the
    // member.
    co_await recorder->startRecording();
  } catch (const TranscriptionError& e) {
    failure = e;
  } catch (const std::exception& e) {
    otherFailure = e.what();
  }
  if (!life->isCurrent(run)) co_return;
  if (failure || otherFailure) {
    const auto e = failure ? *failure : TranscriptionError::recordingFailed(*otherFailure);
    logLine("Failed to start recording: " + LogSanitizer::sanitizeError(e), Level::error);
    releaseSession();
    error = e;
    state = StreamState::error;
    throw e;
  }
  state = StreamState::streaming;
  logLine("Streaming transcription started, state: streaming");
}

// Returns the finished text, or nothing when no dictation is streaming, when the run ends on the
// way, or when nothing was heard.
boost::asio::awaitable<std::optional<std::string>> StreamingTranscriptionOrchestrator::stopStreaming() {
  const auto life = token_.watch();
  logLine("stopStreaming() called, current state: " + std::string(name(state.get())));
  if (state.get() != StreamState::streaming) {
    logLine("Cannot stop streaming: not in streaming state (current: " + std::string(name(state.get())) + ")", Level::warning);
    co_return std::nullopt;
  }
  const int run = token_.current();
  // The microphone and its chunk callback stay active during this pause, so words spoken just as
  // the user stops still reach the service.
  co_await pause(stopDelay_);
  if (!life->isCurrent(run)) co_return std::nullopt;

  logLine("Stopping audio recorder...");
  // Local copies keep both objects alive through the wait below, because a reset would drop the
  // members.
  auto recorder = streamingAudioRecorder_;
  auto provider = streamingProvider_;
  // No path is an accepted outcome: finalPass() then works from the live text.
  std::optional<fs::path> wav = recorder->saveAccumulatedAudioToWAV();
  recorder->onAudioChunk = nullptr;
  recorder->stopRecording();

  logLine("Signaling end of audio to streaming provider...");
  const bool wasOpenAI = provider->providerId() == AIProvider::openAI;
  // The service answers the finish with its last finals: wait for its session to end (at most
  // sessionEndTimeout) before closing, so that answer is not dropped.
  auto executor = co_await boost::asio::this_coro::executor;
  // An on-device engine decodes the last words on this computer's processor: that takes what
  // it takes (on a busy machine well over the network's bound, and the words would be lost),
  // and a failure ends the session as well.
  const bool decodesPieces = isOnDeviceEngine(provider->providerId());
  // For on-device decoding the configured limit is raised to at least 60 seconds: 5 seconds become
  // 60, while 90 stay 90. Other services keep the configured limit.
  auto ended = std::make_shared<boost::asio::steady_timer>(
      executor, decodesPieces ? std::max<std::chrono::milliseconds>(sessionEndTimeout_, std::chrono::seconds(60)) : sessionEndTimeout_);
  sessionEndWait_ = ended;
  // Connected before finishAudio(), so that an end announced during that call is not missed.
  platform::ScopedConnection endWatch = provider->sessionEndedPublisher().connect([ended] { ended->cancel(); });
  provider->finishAudio();
  // Cancelling a timer that nobody awaits yet has no effect on a later wait. If the session has
  // already closed by now, waiting would therefore last the whole limit, so the wait is skipped.
  if (!std::holds_alternative<StreamingConnectionState::Disconnected>(provider->connectionState().value))
    co_await ended->async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  endWatch = platform::ScopedConnection();
  if (!life->isCurrent(run)) {
    cleanUp(wav);
    co_return std::nullopt;
  }
  logLine("Disconnecting from streaming service...");
  // Only the service goes now; the recorder stays until cleanUp() has cleared its audio.
  provider->disconnect();
  streamingProvider_.reset();
  co_return co_await finalPass(run, wav, wasOpenAI);
}

// Deletes the temporary recording, then clears and drops the recorder. The error_code overload
// keeps a file that cannot be removed from throwing into the dictation's result.
void StreamingTranscriptionOrchestrator::cleanUp(const std::optional<fs::path>& wav) {
  if (wav) {
    std::error_code ec;
    fs::remove(*wav, ec);
  }
  if (streamingAudioRecorder_) streamingAudioRecorder_->clearAccumulatedAudio();
  streamingAudioRecorder_.reset();
}

// Chooses the source text, then runs vocabulary, formatting and translation over it in that order.
// An OpenAI session with a saved recording is transcribed again as a whole; if that fails or gives
// only whitespace, the live segments are used, as they are for the other providers.
boost::asio::awaitable<std::optional<std::string>> StreamingTranscriptionOrchestrator::finalPass(int run,
                                                                                              std::optional<fs::path> wav,
                                                                                              bool wasOpenAI) {
  const auto life = token_.watch();
  std::string source;
  if (wasOpenAI && wav) {
    logLine("OpenAI hybrid approach: sending full audio to Whisper API for final transcription...");
    state = StreamState::processing;
    std::optional<std::string> batchText, failure;
    auto batch = providerFactory_.createTranscriptionProvider(settings_.providers().selectedTranscriptionProvider.get());
    if (!batch) {
      failure = TranscriptionError(TranscriptionError::Kind::providerNotConfigured).errorDescription().value_or("");
    } else {
      logLine("Calling Whisper API with audio file: " + wav->filename().string());
      try {
        auto request = batch->transcribe(*wav, settings_.effectiveDictationLanguage());
        batchText = co_await token_.guard(std::move(request));
      } catch (const std::exception& e) {
        // The failure is kept as text for the log and does not end the run, because the live
        // transcript can still stand in.
        failure = LogSanitizer::sanitizeError(e);
      }
    }
    if (!life->isCurrent(run)) {
      cleanUp(wav);
      co_return std::nullopt;
    }
    if (batchText && !trimmed(*batchText).empty()) {
      logLine("Whisper transcription complete: " + length(*batchText) + " chars");
      source = *batchText;
    } else {
      // An empty batch answer would discard what the live session heard: use the live text.
      if (batchText) logLine("Whisper transcription returned no text, falling back to streaming result", Level::warning);
      else logLine("Whisper transcription failed: " + failure.value_or("") + ", falling back to streaming result", Level::warning);
      source = trimmed(fullTranscript.get());
    }
  } else if (wasOpenAI) {
    logLine("No audio file saved, using streaming result", Level::warning);
    source = trimmed(fullTranscript.get());
  } else {
    logLine("Using streaming result directly (provider: " +
            std::string(displayName(settings_.providers().selectedTranscriptionProvider.get())) + ")");
    source = trimmed(fullTranscript.get());
  }
  cleanUp(wav);
  if (source.empty()) {
    logLine("Transcript is empty, returning to idle state", Level::warning);
    // Silence ends in idle rather than complete, so the next start needs no reset() first.
    state = StreamState::idle;
    co_return std::nullopt;
  }

  logLine("Post-processing transcript (" + length(source) + " chars)...");
  state = StreamState::processing;
  // Applied before the other steps, so that the formatter and the translator receive the corrected
  // terms.
  std::string text = applyVocabulary(trimmed(source), settings_.vocabularyEntries());
  if (settings_.selectedMode.get() != FormattingMode::raw) {
    auto formatted = co_await applyFormatting(run, text);
    if (!life->isCurrent(run)) co_return std::nullopt;
    // An empty result means that formatting was not possible, and the text goes on as it was.
    // Translation below works on whichever version resulted.
    if (formatted) text = *formatted;
  }
  if (settings_.isTranslationEnabled.get()) {
    auto translated = co_await applyTranslation(run, text);
    if (!life->isCurrent(run)) co_return std::nullopt;
    if (translated) text = *translated;
  }
  state = StreamState::complete;
  logLine("Streaming transcription complete: " + length(text) + " chars");
  co_return text;
}

// Returns the formatted text, or nothing when no service exists, the request fails, the answer is
// blank or the run has ended.
boost::asio::awaitable<std::optional<std::string>> StreamingTranscriptionOrchestrator::applyFormatting(int run, std::string text) {
  const auto life = token_.watch();
  // The formatting choices first, then the transcription and translation selections.
  auto chosen = providerFactory_.chooseFormattingProvider(ProviderUsageCategory::formatting, std::nullopt, settings_.activeContext());
  auto service = chosen.service;
  ProviderType used = service ? ProviderType::cloud(service->providerId()) : ProviderType::cloud(AIProvider::openAI);
  // Tried only while no service was found: the transcription selection first, then the translation
  // selection. If the first yields no formatter and the second does, `used` ends up naming the
  // second.
  for (AIProvider fallback : {settings_.providers().selectedTranscriptionProvider.get(), settings_.providers().selectedTranslationProvider.get()}) {
    if (service) break;
    used = ProviderType::cloud(fallback);
    // The notice's last character is cut so that the sentence can go on with the name of the
    // provider that stepped in.
    if ((service = providerFactory_.createFormattingProvider(fallback)) && chosen.notice)
      chosen.notice = chosen.notice->substr(0, chosen.notice->size() - 1) + ": " + std::string(displayName(fallback)) + " was used instead.";
  }
  if (chosen.notice) {
    providerNotice_ = chosen.notice;
    logLine("Formatting choice passed over: " + *chosen.notice, Level::warning);
  }
  if (!service) co_return std::nullopt;
  std::optional<std::string> customPrompt;
  if (const auto& t = settings_.selectedCustomTemplate.get()) customPrompt = t->prompt;
  std::optional<std::string> answer, failure;
  try {
    auto request = service->format(text, settings_.selectedMode.get(), customPrompt);
    answer = co_await token_.guard(std::move(request));
  } catch (const std::exception& e) {
    failure = LogSanitizer::sanitizeError(e);
  }
  // Asked before the failure is looked at, since ending the run can make the request throw, and
  // that is not a formatting error.
  if (!life->isCurrent(run)) co_return std::nullopt;
  if (failure) {
    logLine("Formatting failed: " + *failure, Level::error);
    co_return std::nullopt;
  }
  if (!answer || trimmed(*answer).empty()) co_return std::nullopt;
  // Set only once a usable answer is there, so a failed or blank attempt does not name a provider
  // as the one that formatted.
  formattedBy_ = used;
  co_return answer;
}

// An empty result has two meanings: with translationFailure_ set the translation was refused, and
// without it the run has ended.
boost::asio::awaitable<std::optional<std::string>> StreamingTranscriptionOrchestrator::applyTranslation(int run, std::string text) {
  const auto life = token_.watch();
  // A translation that cannot be made is said, never passed over: the text goes out as
  // dictated and the card and the record say it was not translated.
  auto refuse = [this](std::string why) -> std::optional<std::string> {
    logLine("Translation not made, the text is delivered untranslated: " + why, Level::error);
    translationFailure_ = std::move(why);
    return std::nullopt;
  };
  auto service = providerFactory_.createEffectiveTranslationProvider();
  if (!service)
    co_return refuse(TranscriptionError(TranscriptionError::Kind::translationProviderNotConfigured).errorDescription().value_or(""));
  std::optional<std::string> answer, failure;
  try {
    auto request = service->translate(text, settings_.selectedDictationLanguage.get(), settings_.selectedTargetLanguage.get());
    answer = co_await token_.guard(std::move(request));
  } catch (const LocalProviderError& e) {
    // This error's own description is used as it stands; other exceptions pass through the
    // sanitizer, because the reason is both logged and stored.
    failure = e.errorDescription();
  } catch (const std::exception& e) {
    failure = LogSanitizer::sanitizeError(e);
  }
  // Must precede refuse(), which writes to members: an ended run would otherwise leave its failure
  // on a newer run or touch an object already destroyed.
  if (!life->isCurrent(run)) co_return std::nullopt;
  if (failure) co_return refuse("Translation failed: " + *failure);
  if (!answer || trimmed(*answer).empty()) co_return refuse("The translator returned no text.");
  co_return answer;
}

// Ends the run before releasing the session, so that a coroutine woken by the release already
// finds itself out of date. reset() then clears what observers see.
void StreamingTranscriptionOrchestrator::cancel() {
  logLine("cancel() called, current state: " + std::string(name(state.get())));
  token_.end();
  releaseSession();
  reset();
}

// Returns to idle from whatever state, ending a run still in progress. The results of the last run
// are dropped too, so the formatter, the translation failure and the notice must be read before
// this call.
void StreamingTranscriptionOrchestrator::reset() {
  logLine("reset() called, previous state: " + std::string(name(state.get())));
  token_.end();
  formattedBy_.reset();
  translationFailure_.reset();
  providerNotice_.reset();
  // A reset must not leave the microphone streaming to the cloud.
  releaseSession();
  state = StreamState::idle;
  // Cleared after the release, so that text published while the service disconnects is wiped as
  // well.
  partialTranscript = std::string();
  fullTranscript = std::string();
  error = std::nullopt;
  audioLevel = 0.0f;
  cancellables_.clear();
}

}  // namespace orvale
