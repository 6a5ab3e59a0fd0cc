// The stop of a streamed dictation: the service told the audio ended, its transcript given
// time to settle, the stream released, the final transcript chosen (the whole recording
// transcribed again where that is better or where the stream missed audio), then vocabulary,
// formatting and translation, the delivery to the keyboard and a history record.

#include "app/catalogue/RemoteConfigManager.h"
#include "app/dictation/DictationRecordStore.h"
#include "app/dictation/ProviderFactory.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/tethra/TethraSessionManager.h"
#include "core/Constants.h"
#include "core/models/DomainJargon.h"
#include "core/protocols/StreamingTranscriptionProvider.h"
#include "core/protocols/TranscriptionProvider.h"
#include "core/services/speech/AudioUtils.h"
#include "platform/audio/PCMResampler.h"
#include "platform/text/Text.h"
#include "platform/store/UserDefaults.h"

#include <algorithm>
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

constexpr std::string_view kNoSpeechMessage = "No speech detected";

std::string trimmedFinal(std::string_view s) { return std::string(platform::text::trimWhitespaceAndNewlines(s)); }
std::string finalCharCount(std::string_view s) { return std::to_string(platform::text::characterCount(s)); }
// Assumes 16-bit mono PCM, two bytes a sample: 64000 bytes at 16000 Hz give 64000 / 32000 = "2.0".
// A rate of zero or less gives "0.0" instead of a division by zero.
std::string seconds(std::size_t bytes, int sampleRate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", sampleRate > 0 ? static_cast<double>(bytes) / (sampleRate * 2.0) : 0.0);
  return text;
}

// A pause on the injected clock; false when the wait was cancelled.
boost::asio::awaitable<bool> pause(platform::Clock& clock, platform::Clock::Duration duration) {
  bool slept = true;
  try {
    co_await clock.sleepFor(duration);
  } catch (const std::exception&) {
    slept = false;
  }
  co_return slept;
}

}  // namespace

// Uses the transcription provider selected in the settings, whichever service streamed the
// dictation. A missing provider, like a failed request, leaves as an exception, which
// batchPassOverAudio turns into a failure text.
boost::asio::awaitable<std::string> TethraSessionManager::transcribeWithDomainHint(std::filesystem::path audioURL) {
  auto& settings = *deps_.settings;
  auto provider = deps_.providers->createTranscriptionProvider(settings.providers().selectedTranscriptionProvider.get());
  if (!provider) throw TranscriptionError(TranscriptionError::Kind::providerNotConfigured);
  std::optional<std::string> hint = domainHint();
  if (hint) log("Calling Whisper API with domain hint: " + hint->substr(0, 60) + "...");
  else log("Calling Whisper API for transcription...");
  std::optional<Language> language = settings.effectiveDictationLanguage();
  co_return co_await provider->transcribe(audioURL, language, hint);
}

// An exception and an empty result from the save both end as nullopt, so the caller has one
// failure case to handle. On success the caller owns the file and has to delete it.
std::optional<std::filesystem::path> TethraSessionManager::saveStreamingAudioAsWAV(const platform::Bytes& audio,
                                                                                   int sampleRate) {
  std::optional<std::filesystem::path> file;
  try {
    file = AudioUtils::saveAsWAV(audio, sampleRate, "tethra_", *deps_.temporaryFolder);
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

// Ends with either text or failure set and lets no transcription error escape. Text that is
// present but empty still counts as success here; stopStreaming decides what an empty answer
// means.
boost::asio::awaitable<TethraSessionManager::BatchPass> TethraSessionManager::batchPassOverAudio(platform::Bytes audio,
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
  // Reached after success and failure alike, so the temporary recording is deleted either way.
  // With the error_code overload a failed delete doesn't throw and can't cost the transcript.
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  co_return pass;
}

// Takes the recording out and resets the streaming state, so it yields the audio once per
// dictation. Whatever is still needed from the stream, such as its incomplete flag, has to be read
// before this call.
platform::Bytes TethraSessionManager::endStreamingCapture() {
  platform::Bytes audio;
  std::shared_ptr<StreamingTranscriptionProvider> provider;
  {
    // Audio and provider leave the shared state in one locked step, so no other holder of the lock
    // sees a half-ended stream. The provider is disconnected further down, after the lock is
    // released, so its callbacks can't run into a lock held here.
    platform::MutexLock guard(capture_->lock);
    audio = std::move(capture_->stream.accumulated);
    provider = std::move(capture_->stream.provider);
    capture_->stream = {};
    capture_->capturing = false;
  }
  log("Accumulated streaming audio: " + std::to_string(audio.size()) + " bytes");
  isRecording = false;
  // The shared flag is written and synchronized before the widget reloads; in another order the
  // widget could redraw from the old value.
  withDefaults([](platform::UserDefaults& d) { d.set(false, keyString(K::tethraWidgetIsRecording)); });
  synchronize();
  reloadWidget();
  stopAudioLevelUpdates();
  log("Captured " + std::to_string(audio.size()) + " bytes (" + seconds(audio.size(), streamingTargetSampleRate_) +
      "s) of streaming audio");
  if (provider) provider->disconnect();
  // The member is emptied before disconnect runs, so anything that call triggers already finds no
  // connecting provider.
  if (auto connecting = std::exchange(connectingProvider_, nullptr)) connecting->disconnect();
  streamingCancellables_.clear();
  subscribedProvider_.reset();
  displayPending_ = false;
  isStreamingMode = false;
  return audio;
}

// Returns early once the text has settled, otherwise after kTranscriptMaxPolls reads.
// stopStreaming ignores the returned text and reads the transcript again later, so what counts
// here is the time given to the service.
boost::asio::awaitable<std::string> TethraSessionManager::waitForStableTranscript(
    std::shared_ptr<StreamingTranscriptionProvider> provider) {
  std::weak_ptr<TethraSessionManager> weak = weak_from_this();
  platform::Clock& clock = *deps_.clock;
  std::string last;
  int stable = 0;
  for (int poll = 0;; ++poll) {
    // The manager can be destroyed during the pause, so the weak pointer is checked before any
    // member is used again. A cancelled pause ends the wait as well, with the last text seen.
    if (!co_await pause(clock, kTranscriptPollInterval) || weak.expired()) co_return last;
    std::string current = provider->fullTranscript();
    // Empty reads never count as stable, so a service that has sent nothing yet is polled up to
    // the limit. With "A" on every read, the first read only sets last, the next two raise stable
    // to 1 and 2, and the fourth ends the loop.
    if (!current.empty() && current == last) {
      // The fourth equal read in a row.
      if (stable >= 2) {
        // poll starts at zero and each round pauses first, so poll 3 means four intervals have
        // passed.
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

// Subscribes first, then signals the end of audio, then waits for whichever comes first: the end
// of the session, an error state or the time limit. None of these is thrown; the caller goes on
// with whatever transcript the provider holds.
boost::asio::awaitable<void> TethraSessionManager::waitForOnDeviceFinal(std::shared_ptr<StreamingTranscriptionProvider> provider) {
  // The session's end wakes the wait at once. A recogniser that failed ends in an error state
  // instead, looked at every 5 ms of real time (the decode runs on the pool, not on the injected
  // clock), for at most kOnDeviceFinalLimit.
  auto tick = std::make_shared<boost::asio::steady_timer>(deps_.executor);
  // The flag and the timer are shared with the callback, which may run on another thread and whose
  // dispatched cancel may run after this coroutine has finished.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  // Connected before finishAudio, because a session that ends at once would otherwise notify
  // nobody and the wait would run on to its limit.
  platform::ScopedConnection watch = provider->sessionEndedPublisher().connect([ended, tick, executor = deps_.executor] {
    ended->store(true);
    // At once when the service notifies on this loop; otherwise the timer's own loop does it.
    boost::asio::dispatch(executor, [tick] { tick->cancel(); });
  });
  provider->finishAudio();
  const auto deadline = std::chrono::steady_clock::now() + kOnDeviceFinalLimit;
  while (!ended->load() && std::chrono::steady_clock::now() < deadline) {
    if (std::holds_alternative<StreamingConnectionState::Error>(provider->connectionState().value)) break;
    // A cancel that arrives before async_wait has started wakes nothing. The flag is then seen
    // after this short expiry, so a missed wake-up costs about 5 ms.
    tick->expires_after(std::chrono::milliseconds(5));
    boost::system::error_code ec;
    // A cancelled wait reports through ec instead of throwing. The code is not examined, since the
    // loop condition reads the flag again.
    co_await tick->async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
  }
  if (!ended->load()) log("The on-device recogniser did not end its session", LogEntry::LogLevel::warning);
}

// Three cases: still connecting, where only the recording is used; no provider, which is an error;
// and a live stream, which is finished and then judged. Each co_await can outlive the manager or
// the dictation, hence the weak pointer and the run number taken at the start.
boost::asio::awaitable<void> TethraSessionManager::stopStreaming() {
  std::weak_ptr<TethraSessionManager> weak = weak_from_this();
  const int run = streamRun_;
  std::shared_ptr<StreamingTranscriptionProvider> provider;
  bool connecting = false;
  bool incomplete = false;
  {
    // The provider is copied, not moved: the capture stays in place while the service finishes,
    // and endStreamingCapture clears it later. Its state and the finishing mark are handled under
    // the same lock, so they belong to one moment.
    platform::MutexLock guard(capture_->lock);
    provider = capture_->stream.provider;
    connecting = capture_->stream.connecting;
    if (provider) {
      // A stream that is down at the stop has missed audio as well.
      incomplete = capture_->stream.incomplete || provider->connectionState() != StreamingConnectionState::connected();
      capture_->stream.finishing = true;
    }
  }
  // Copied before the first wait, so the WAV is written with the rate of this recording even if
  // the member changes meanwhile.
  const int rate = streamingTargetSampleRate_;

  if (!provider && connecting) {
    // Stopped before the service answered: the connection is dropped and the recording,
    // which holds every word, is transcribed in one piece.
    log("Dictation stopped while the streaming service was connecting; transcribing the recording");
    ++streamRun_;  // the connect, when it returns, finds its dictation over
    auto audio = endStreamingCapture();
    if (audio.empty()) {
      log("Streaming produced no transcript", LogEntry::LogLevel::warning);
      writeResult("error", kNoSpeechMessage);
      co_return;
    }
    auto pass = co_await batchPassOverAudio(std::move(audio), rate);
    if (weak.expired()) co_return;
    if (!pass.text) {
      writeResult("error", pass.failure);
      co_return;
    }
    // With no streamed text to fall back on, a blank transcription is reported as no speech.
    if (trimmedFinal(*pass.text).empty()) {
      log("Streaming produced no transcript", LogEntry::LogLevel::warning);
      writeResult("error", kNoSpeechMessage);
      co_return;
    }
    co_await processStreamingResult(*pass.text);
    co_return;
  }
  if (!provider) {
    log("No streaming provider to stop", LogEntry::LogLevel::error);
    writeResult("error", "Streaming session not active");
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
  // Expiry is tested first, because streamRun_ can't be read once the manager is gone. With a
  // changed run number, going on would let endStreamingCapture wipe the new dictation's audio and
  // state.
  if (weak.expired() || run != streamRun_) co_return;  // a new dictation took over
  {
    // Audio can also be missed during the wait for the last words, so the flag is read a second
    // time and combined with the first. This has to happen before endStreamingCapture, which
    // resets it.
    platform::MutexLock guard(capture_->lock);
    incomplete = incomplete || capture_->stream.incomplete;
  }
  // The audio is taken only now so that buffers arriving during the wait are included. The local
  // provider pointer keeps the object alive past its disconnect, so its transcript can still be
  // read.
  auto audio = endStreamingCapture();
  const std::string streamed = trimmedFinal(provider->fullTranscript());

  std::string transcript;
  if (incomplete) {
    // The service did not hear everything: its text would be reported complete without the
    // words it missed, so the recording is transcribed in one piece instead.
    log("The stream missed audio; transcribing the whole recording", LogEntry::LogLevel::warning);
    if (!audio.empty()) {
      auto pass = co_await batchPassOverAudio(std::move(audio), rate);
      if (weak.expired()) co_return;
      // Unlike the OpenAI branch below, a failure here is reported and not replaced by the
      // streamed text, which is known to have gaps. With no audio at all, transcript stays empty
      // and ends as no speech.
      if (!pass.text) {
        writeResult("error", pass.failure);
        co_return;
      }
      transcript = *pass.text;
    }
  } else if (isOpenAI && !audio.empty()) {
    log("Using batch Whisper API for final transcription (better quality)...");
    auto pass = co_await batchPassOverAudio(std::move(audio), rate);
    if (weak.expired()) co_return;
    // A whitespace-only answer counts as empty, so "  " falls back to the streamed text.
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
    log("No audio data captured", LogEntry::LogLevel::warning);
    transcript = streamed;
  } else {
    transcript = streamed;
    log("Using streaming result for non-OpenAI provider: " + finalCharCount(transcript) + " chars");
  }

  if (trimmedFinal(transcript).empty()) {
    log("Streaming produced no transcript", LogEntry::LogLevel::warning);
    writeResult("error", kNoSpeechMessage);
    co_return;
  }
  co_await processStreamingResult(std::move(transcript));
}

// Vocabulary is applied before formatting and translation, so those work on the corrected words.
// The unmodified text is kept for the history record.
boost::asio::awaitable<void> TethraSessionManager::processStreamingResult(std::string text) {
  std::weak_ptr<TethraSessionManager> weak = weak_from_this();
  auto& settings = *deps_.settings;
  // Read before the wait, so the history tells what was requested when processing began, even if
  // the setting changes meanwhile.
  const bool requested = formattingRequested();
  std::string working = settings.applyVocabulary(text);
  std::optional<std::string> failure;
  std::string result;
  try {
    result = co_await formatAndTranslate(std::move(working));
  } catch (const std::exception& e) {
    // The error is only stored here; logging and reporting need the manager, whose existence is
    // checked first.
    failure = e.what();
  }
  if (weak.expired()) co_return;
  if (failure) {
    log("Failed to process streaming result: " + *failure, LogEntry::LogLevel::error);
    writeResult("error", *failure);
    co_return;
  }
  // Written before the notification is posted, so a keyboard that reacts to it finds the new
  // result.
  writeDeliveredResult(result, true);
  // The keyboard is told first: the history's write and the recent list for the keyboard's
  // panel are no part of the wait between the stop and the text.
  postNotification(N::resultReady);
  saveStreamingHistory(text, result, requested);
}

// Settings are read at the time of saving, after delivery; only the formatting request comes from
// the start of processing. Costs are estimates, as no usage figures from the services reach this
// method.
void TethraSessionManager::saveStreamingHistory(const std::string& rawText, const std::string& result,
                                                bool formattingWasRequested) {
  auto& settings = *deps_.settings;
  const auto now = deps_.clock->now();
  const AIProvider speech = settings.providers().selectedTranscriptionProvider.get();
  const AIProvider llm = settings.providers().selectedTranslationProvider.get();
  const FormattingMode mode = settings.selectedMode.get();
  const auto context = settings.activeContext();
  const double duration = currentDictationDuration.get();

  const auto characters = static_cast<std::int64_t>(platform::text::characterCount(result));
  // About four characters to a token, counted on the final text for input and output alike. 400
  // characters give n = 100, so 100 in and 150 out; 20 characters give n = 5, and the minimums of
  // 50 and 75 apply.
  const std::int64_t n = characters / 4;
  const std::int64_t inputTokens = std::max<std::int64_t>(n, 50);
  const std::int64_t outputTokens = std::max<std::int64_t>(n + 50, 75);

  // The configured model comes first, then the provider's default, then the word "streaming", so
  // the record always has a model name.
  std::optional<std::string> model;
  if (auto config = settings.providers().selectedTranscriptionProviderConfig()) model = config->transcriptionModel;
  if (!model) model = defaultSTTModel(speech);
  const std::string modelName = model.value_or("streaming");

  const double transcriptionCost = deps_.catalogue->transcriptionCost(speech, modelName, duration);
  const auto llmModel = defaultLLMModel(llm);
  // By the mode alone, whether or not formatting ran.
  const double formattingCost =
      (mode == FormattingMode::raw || !llmModel) ? 0 : deps_.catalogue->llmCost(llm, *llmModel, inputTokens, outputTokens);
  // Stays unset, rather than zero, when translation is off or the provider has no default model.
  // DeepL and Azure are costed by character, the others by the same token estimate as formatting.
  std::optional<double> translationCost;
  if (settings.isTranslationEnabled.get() && llmModel) {
    translationCost = (llm == AIProvider::deepL || llm == AIProvider::azure)
                          ? deps_.catalogue->characterCost(llm, *llmModel, characters)
                          : deps_.catalogue->llmCost(llm, *llmModel, inputTokens, outputTokens);
  }
  auto costs = CostBreakdown::make(transcriptionCost, formattingCost, translationCost, inputTokens, outputTokens);
  if (!result.empty()) costs.wordCount = CostBreakdown::countWords(result);

  // Builds a line such as "Transcription + Context: Work + Translation". The formatting part
  // follows the request, while the formatting cost follows the mode, so the two can differ.
  std::string summary = "Transcription";
  if (formattingWasRequested) summary += " + Formatting (" + std::string(displayName(mode)) + ")";
  if (context) {
    summary += " + Context: " + context->name;
    if (context->domainJargon != DomainJargon::none) summary += " (" + std::string(displayName(context->domainJargon)) + ")";
  }
  if (settings.isTranslationEnabled.get()) summary += " + Translation";

  // One step stands for the whole run and carries its total cost. Without a known start time it
  // begins and ends at now, with zero length.
  ProcessingStepInfo step;
  step.id = platform::UUID::random();
  step.stepType = ProcessingStepType::transcription;
  step.provider = speech;
  step.modelName = modelName;
  step.startTime = dictationStartTime_.value_or(now);
  step.endTime = now;
  step.cost = costs.total();
  step.prompt = summary;

  // If the dictation began 12 s ago and 10 s of that was speech, the processing time is 2 s. It
  // can't go below zero, and it stays unset without a start time.
  ProcessingMetadata metadata;
  metadata.steps = {step};
  // What followed the recording: the time spent speaking is not processing.
  if (dictationStartTime_)
    metadata.totalProcessingTime = std::max(0.0, std::chrono::duration<double>(now - *dictationStartTime_).count() - duration);
  metadata.sourceLanguageHint = settings.selectedDictationLanguage.get();
  // Lists the replacement words of the enabled entries, whether or not they occurred in this text.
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
  // Follows the translation setting; the target language is recorded only when it is on.
  r.translated = settings.isTranslationEnabled.get();
  if (r.translated) r.targetLanguage = settings.selectedTargetLanguage.get();
  if (context) {
    r.contextId = context->id;
    r.contextName = context->name;
    r.contextIcon = context->icon;
  }
  r.estimatedCost = costs.total();
  r.costBreakdown = costs;
  r.processingMetadata = metadata;
  r.source = TranscriptionSource::tethra;
  // Saved before the recent list is synchronized and the update trigger set, so that both follow a
  // history that already holds this record.
  deps_.records->saveTranscription(r);
  settings.syncRecentHistoryToAppGroup();
  settings.transcriptionHistoryUpdateTrigger = now;
  log("Streaming result saved to history (" + finalCharCount(result) + " chars)");
}

}  // namespace orvale
