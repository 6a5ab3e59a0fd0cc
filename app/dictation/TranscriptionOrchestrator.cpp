/*
 * Drives one dictation from the microphone to delivered text: stopping the recorder leads through
 * validation and transcription with retries to either an edit of existing text or formatting,
 * translation and Arabizi, then to history and the hand-off. The steps share member state, such as
 * the published texts, the recorded prompts and the list of processing steps, from which the
 * history record is built at the end. A run number from token_ ties coroutines to their run: after
 * a suspension the code asks the locally held watch whether the run is still current before it
 * touches members, because the orchestrator itself may be gone. Failed steps throw; stopRecording
 * may then keep the audio in a queue, and the retry methods feed a queued entry back into the same
 * delivery path.
 */
#include "app/dictation/TranscriptionOrchestrator.h"

#include "app/audio/AudioRecorder.h"
#include "app/catalogue/RemoteConfigManager.h"
#include "app/engines/LocalProviderError.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "core/ArabiziFormatter.h"
#include "core/Constants.h"
#include "core/LogSanitizer.h"
#include "platform/store/Containers.h"
#include "platform/RawEnum.h"
#include "platform/text/Text.h"
#include "platform/store/UserDefaults.h"

#include <cmath>
#include <cstdio>
#include <random>

namespace orvale {

namespace fs = std::filesystem;
using Level = LogEntry::LogLevel;

// Sent by applyEdit in the place of a custom formatting prompt. Its length is also counted there
// as a literal, so a change to this wording must be carried into that number.
const std::string TranscriptionOrchestrator::editorSystemPrompt =
    "You are a text editor. Modify the provided text according to the user's instructions.\n"
    "Return ONLY the modified text, nothing else.\n"
    "Preserve the original language unless translation is requested.\n"
    "Do not add explanations, prefixes, or commentary.";
// Built from editorSystemPrompt during static initialisation, which is sound because that string
// is defined above it in the same source file. Swapping the two definitions would read a string
// not yet constructed.
const std::string TranscriptionOrchestrator::editPromptRecordPrefix =
    "System: " + TranscriptionOrchestrator::editorSystemPrompt + "\n\nUser:\n";

namespace {

// The count is made signed so that it can go straight into the token and price arithmetic.
std::int64_t characterTotal(std::string_view text) { return static_cast<std::int64_t>(platform::text::characterCount(text)); }
// The tokens a call is priced by: what the service's reply counted, else the estimate of a
// quarter token per character of what was sent and what came back.
TokenUsage callTokens(std::optional<TokenUsage> counted, std::int64_t sentCharacters, std::string_view answer) {
  // A reported count replaces both halves of the estimate; the two are not mixed. Without one, 403
  // characters sent and 90 received give 100 and 22 tokens, since the division drops the
  // remainder, and an answer of three characters counts as 0.
  return counted.value_or(TokenUsage{sentCharacters / 4, characterTotal(answer) / 4});
}
std::string count(std::string_view text) { return std::to_string(platform::text::characterCount(text)); }
// Only translate asks this: for these two services it prices the characters of the source text
// instead of the tokens.
bool isCharacterPriced(AIProvider p) { return p == AIProvider::deepL || p == AIProvider::azure; }
std::string trimmedText(std::string_view s) { return std::string(platform::text::trimWhitespaceAndNewlines(s)); }

// Each thread seeds its own generator once, so calls need no lock. The result lies from -0.15 up
// to, but not including, 0.15.
float uniformJitter() {
  static thread_local std::mt19937 rng{std::random_device{}()};
  return std::uniform_real_distribution<float>(-0.15f, 0.15f)(rng);
}

}  // namespace

// Takes each dependency from deps when given and otherwise falls back to a shared or default one;
// a recorder is created and owned only when none was passed in. Members are initialised in the
// order of their declaration in the class, not of this list, so settings_, records_, catalogue_
// and clock_ must be declared before the members built from them. The log callback and the
// recorder feed capture this, which ties them to this object's address.
TranscriptionOrchestrator::TranscriptionOrchestrator(Dependencies deps)
    : settings_(deps.settings ? *deps.settings : SharedSettings::shared()),
      ownedRecorder_(deps.audioRecorder ? nullptr : std::make_unique<AudioRecorder>()),
      audioRecorder_(deps.audioRecorder ? *deps.audioRecorder : *ownedRecorder_),
      providerFactory_(deps.providerFactory ? std::move(*deps.providerFactory) : ProviderFactory(settings_)),
      records_(deps.records ? *deps.records : CoreDataRecordStore::shared()),
      pasteboard_(deps.pasteboard ? std::move(deps.pasteboard) : generalPasteboard()),
      catalogue_(deps.catalogue ? *deps.catalogue : RemoteConfigManager::shared()),
      appGroup_(deps.appGroup ? std::move(deps.appGroup)
                              : std::make_shared<platform::UserDefaults>(platform::UserDefaults::suite(
                                    platform::ContainerPaths::shared(), Constants::appGroupIdentifier))),
      supportFolder_(deps.supportFolder ? *deps.supportFolder : platform::ContainerPaths::shared().appSupport()),
      clock_(deps.clock ? *deps.clock : platform::Clock::system()),
      log_(audioLogOrShared(std::move(deps.log))),
      recordWriter_(settings_, records_, catalogue_, clock_,
                    [this](const std::string& message, Level level) { logLine(message, level); }),
      jitter_(deps.jitter ? std::move(deps.jitter) : std::function<float()>(uniformJitter)) {
  // The recorder's duration and level feed the published copies and the waveform.
  recorderFeed_ = audioRecorder_.objectDidChange().connect([this] {
    // The published copies are assigned only when the value differs, so a change notice from the
    // recorder that alters neither leaves them alone.
    if (recordingDuration.get() != audioRecorder_.duration()) recordingDuration = audioRecorder_.duration();
    const float level = audioRecorder_.currentLevel();
    if (audioLevel.get() != level) {
      audioLevel = level;
      // The bars are drawn anew only with a new level; a steady level keeps its last jitter.
      audioLevels = waveform(level, jitter_);
    }
  });
}

// Ending the run lets a coroutine that resumes later see through its own watch that it is no
// longer current, and so keep away from the destroyed members.
TranscriptionOrchestrator::~TranscriptionOrchestrator() { token_.end(); }

platform::Date TranscriptionOrchestrator::now() const { return clock_.now(); }

void TranscriptionOrchestrator::logLine(const std::string& message, Level level) const { log_(message, kLogCategory, level); }

// Spreads one level over twelve bars, each shifted by a sine of its position times a fresh jitter
// value. Passing the jitter in makes the result repeatable with a fixed function.
std::array<float, 12> TranscriptionOrchestrator::waveform(float level, const std::function<float()>& jitter) {
  std::array<float, 12> bars{};
  for (std::size_t i = 0; i < bars.size(); ++i) {
    // The shift is proportional to the level, so silence stays flat. Bar 0 has a sine of 0 and
    // shows the level itself; with level 0.5 and jitter 0.15, bar 3 gets 0.5 + 0.5 * 0.997 * 0.15,
    // about 0.575.
    float b = level + level * std::sin(0.5f * static_cast<float>(i)) * jitter();
    // A level near 1 with a positive shift would pass the top, so the bar is held within 0 to 1.
    bars[i] = std::max(0.0f, std::min(1.0f, b));
  }
  return bars;
}

// ---- Start, stop, cancel, reset ----

boost::asio::awaitable<void> TranscriptionOrchestrator::startRecording() {
  // The watch is a local of the coroutine, so it can still be asked after a suspension during
  // which the orchestrator was destroyed.
  const auto life = token_.watch();
  // Beginning a new run makes an earlier one out of date; what that one was still waiting for is
  // dropped when it resumes. Everything the last run left behind is cleared next, before the first
  // suspension.
  const int run = token_.begin();
  transcribedText = std::string();
  formattedText = std::string();
  errorMessage = std::nullopt;
  operationStartTime_ = now();
  processingSteps_.clear();
  providerNotice_.reset();
  lastTranscriptionPromptHint_ = lastFormattingPrompt_ = lastTranslationPrompt_ = lastEditPrompt_ = std::nullopt;
  capturedMemorySources_ = std::nullopt;
  processingStartTime_ = std::nullopt;
  rawTranscription_ = std::nullopt;
  recordingFile_ = std::nullopt;
  keptRecordingId = std::nullopt;
  // The quality is read from the settings for each recording and must reach the recorder before it
  // starts.
  audioRecorder_.setAudioQuality(settings_.audioQuality.get());
  // Set before the recorder has actually started, so a stop that arrives while the start is still
  // pending passes the state check in stopRecording.
  state = RecordingState::recording();
  logLine("Recording started (mode: " + std::string(platform::rawValue(mode)) +
          (activeContext ? ", context: " + activeContext->name : std::string()) + ")");
  std::optional<TranscriptionError> failure;
  try {
    co_await audioRecorder_.startRecording();
  } catch (const TranscriptionError& e) {
    failure = e;
  } catch (const std::exception& e) {
    failure = TranscriptionError::recordingFailed(e.what());
  }
  // Both handlers only store the error, so this one check covers them. If the run was cancelled or
  // replaced while the recorder was starting, its failure is not shown over the newer state.
  if (failure && life->isCurrent(run)) handleError(*failure);
}

boost::asio::awaitable<void> TranscriptionOrchestrator::stopRecording() {
  const auto life = token_.watch();
  // A stop without a running recording, such as a second stop while the first is being processed,
  // does nothing.
  if (state.get() != RecordingState::recording()) co_return;
  const int run = token_.begin();  // the recording's run goes on as the pipeline's
  std::optional<TranscriptionError> failure;
  // Error texts are copied out here because the caught exceptions end with their handlers. The
  // plain text is meant for the user, the sanitized one for the log.
  std::optional<std::string> otherDescription, otherSanitized, localMessage;
  try {
    co_await runPipeline(run, {});
  } catch (const TranscriptionError& e) {
    failure = e;
  } catch (const LocalProviderError& e) {
    // An on-device engine's failure says what happened on the device; it is no network error.
    localMessage = e.errorDescription();
    otherSanitized = LogSanitizer::sanitizeError(e);
  } catch (const std::exception& e) {
    // The general handler stands last, since a std::exception handler placed earlier would also
    // take the more specific types derived from it. What arrives here is reported as a network
    // error.
    otherDescription = e.what();
    otherSanitized = LogSanitizer::sanitizeError(e);
  }
  // A cancelled, reset or replaced run ends here without a trace.
  if (!life->isCurrent(run)) co_return;
  if (failure) {
    logLine("Transcription error: " + LogSanitizer::sanitizeError(*failure), Level::error);
    handleError(*failure);
  } else if (localMessage) {
    logLine("Transcription error: " + *otherSanitized, Level::error);
    failRun(*localMessage);
  } else if (otherDescription) {
    logLine("Transcription error (network): " + *otherSanitized, Level::error);
    handleError(TranscriptionError::networkError(*otherDescription));
  }
}

void TranscriptionOrchestrator::cancel() {
  // The run ends before the recorder is cancelled, so a coroutine woken by the cancellation
  // already finds itself out of date and reports nothing.
  token_.end();
  audioRecorder_.cancelRecording();
  // Forgetting the file means a cancelled recording is not put in the retry queue. Clearing
  // keptRecordingId only drops the reference; an entry already queued stays there.
  recordingFile_ = std::nullopt;
  keptRecordingId = std::nullopt;
  state = RecordingState::idle();
  transcribedText = std::string();
  formattedText = std::string();
  errorMessage = std::nullopt;
}

void TranscriptionOrchestrator::reset() {
  // As in cancel, the run ends first. Beyond that, the published duration, level and bars go back
  // to zero, and the data collected for the history record is dropped.
  token_.end();
  keptRecordingId = std::nullopt;
  state = RecordingState::idle();
  transcribedText = std::string();
  formattedText = std::string();
  errorMessage = std::nullopt;
  recordingDuration = 0.0;
  audioLevel = 0.0f;
  audioLevels = std::array<float, 12>{};
  operationStartTime_ = processingStartTime_ = std::nullopt;
  processingSteps_.clear();
  providerNotice_.reset();
  lastTranscriptionPromptHint_ = lastFormattingPrompt_ = lastTranslationPrompt_ = lastEditPrompt_ = std::nullopt;
  capturedMemorySources_ = std::nullopt;
}

// ---- The pipeline ----

std::optional<TranscriptionError> TranscriptionOrchestrator::validateRecording(std::optional<std::int64_t> fileSize) {
  namespace V = Constants::AudioValidation;
  // Checks the duration before the size and returns the first objection, or nothing when the
  // recording may go on. A duration exactly on the minimum or maximum is accepted.
  const double d = recordingDuration.get();
  if (d < V::minDuration) return TranscriptionError::audioTooShort(d, V::minDuration);
  if (d > V::maxDuration) return TranscriptionError::audioTooLong(d, V::maxDuration);
  // This only logs; a long recording within the maximum is still processed.
  if (d > V::warnDuration)
    logLine("Long recording warning: " + std::to_string(static_cast<long long>(d)) + "s - may take longer to process",
            Level::warning);
  // An unknown size passes, because the caller gives no value when the file could not be measured.
  // The message wants mebibytes: 31,457,280 bytes become 30.
  if (fileSize && *fileSize > V::maxFileSize)
    return TranscriptionError::fileTooLarge(static_cast<double>(*fileSize) / 1'048'576, 25);
  return std::nullopt;
}

boost::asio::awaitable<void> TranscriptionOrchestrator::runPipeline(int run, fs::path) {
  const auto life = token_.watch();
  // The recorder must be stopped first: it hands over the path of the file that is measured and
  // transcribed below.
  const fs::path url = audioRecorder_.stopRecording();
  processingStartTime_ = now();
  recordingFile_ = url;
  // Keeps this recording's length apart from the published value, which follows the recorder. The
  // price of the transcription and a kept recording's entry both use this copy.
  stoppedDuration_ = recordingDuration.get();
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", stoppedDuration_);
  logLine(std::string("Recording stopped (") + seconds + "s)");
  std::error_code ec;
  // The overload with an error code does not throw; a failure turns into an empty size in the next
  // line, and only the duration is then checked.
  const auto size = fs::file_size(url, ec);
  if (auto invalid = validateRecording(ec ? std::nullopt : std::optional<std::int64_t>(static_cast<std::int64_t>(size)))) {
    recordingFile_ = std::nullopt;  // an invalid recording is not kept for a retry
    throw *invalid;
  }

  state = RecordingState::processing();
  logLine("Transcription started (provider: " + std::string(shortName(settings_.providers().selectedTranscriptionProvider.get())) + ")");
  std::string text = co_await transcribeRetrying(run, url);
  if (!life->isCurrent(run)) co_return;
  transcribedText = text;
  // Remembered so that a failure in a later step still has the transcript: the kept recording is
  // then marked a partial success and its retry skips transcription.
  rawTranscription_ = text;
  logLine("Transcription complete (" + count(text) + " chars)");
  co_await deliverTranscript(run, std::move(text));
}

// Shared by new recordings and retries. In edit mode the transcript is an instruction about
// existing text, so it goes to applyEdit and skips vocabulary, translation and Arabizi; otherwise
// it is the text to process.
boost::asio::awaitable<void> TranscriptionOrchestrator::deliverTranscript(int run, std::string text) {
  const auto life = token_.watch();
  if (editing()) {
    logLine("Edit mode: applying edits to original text (" + count(*editOriginalText) + " chars)");
    state = RecordingState::formatting();
    logLine("Applying edits...");
    // Copied before the suspension, so the history record is given the same original that was
    // edited, even if the member changes during the wait.
    const std::string original = *editOriginalText;
    std::string edited = co_await applyEdit(run, original, text);
    if (!life->isCurrent(run)) co_return;
    formattedText = edited;
    logLine("Edit complete (" + count(edited) + " chars)");
    // History comes before completeWorkflow, which passes on the note left by a record that was
    // not saved.
    saveEditToHistory(original, text);
    completeWorkflow();
    co_return;
  }

  co_await processTranscript(run, std::move(text));
}

boost::asio::awaitable<void> TranscriptionOrchestrator::processTranscript(int run, std::string text) {
  const auto life = token_.watch();
  // Vocabulary is applied before any model sees the text, so the formatter and the translator work
  // on the corrected words.
  const std::string processed = settings_.applyVocabulary(text);
  const bool hasContent = activeContext ? buildPromptContext().hasContent() : false;
  // Raw mode needs no formatting service unless a template or a context with content asks for one.
  // In that plain case the vocabulary result is the formatted text, and no formatting step or cost
  // arises.
  if (!customTemplate && mode == FormattingMode::raw && !hasContent) {
    formattedText = processed;
  } else {
    state = RecordingState::formatting();
    logLine("Formatting started (mode: " + std::string(platform::rawValue(mode)) +
            (activeContext ? " with context '" + activeContext->name + "'" : std::string()) + ")");
    auto formatted = co_await format(run, processed);
    if (!life->isCurrent(run)) co_return;
    // An empty result means that the formatter answered with blank text; the dictation goes on
    // with the text it was given. A failed call throws instead and ends the run.
    formattedText = formatted.value_or(processed);
    logLine("Formatting complete (" + count(formattedText.get()) + " chars)");
  }

  if (translateEnabled) {
    state = RecordingState::translating();
    logLine("Translation started (to: " + std::string(platform::rawValue(targetLanguage)) + ")");
    // Translation works on the formatted text, and this copy is also what remains if the
    // translator answers with nothing.
    const std::string before = formattedText.get();
    auto translated = co_await translate(run, before);
    if (!life->isCurrent(run)) co_return;
    formattedText = translated.value_or(before);
    logLine("Translation complete (" + count(formattedText.get()) + " chars)");
  }

  // Last change to the text, made before saving so that the history, the clipboard and the
  // keyboard all get the same wording.
  applyArabiziIfNeeded();
  saveToHistory();
  completeWorkflow();
}

// The check between choosing a service and using it: a null service throws the error kind the
// caller names, and forced privacy mode refuses a provider that is not local. It throws before the
// caller has built a request, so no text leaves the device in either case.
template <class P>
std::shared_ptr<P> TranscriptionOrchestrator::guardProvider(std::shared_ptr<P> service, TranscriptionError::Kind missing) const {
  if (!service) throw TranscriptionError(missing);
  if (settings_.forcePrivacyMode.get() && !isLocalProvider(service->providerId()))
    throw TranscriptionError::privacyModeBlocksCloudProvider(std::string(displayName(service->providerId())));
  return service;
}

// Adds one entry to the run's step list, which goes into the history record. The end time is taken
// here, so callers append as soon as the answer is in. They also do so before testing for a blank
// answer, so that a blank one still shows its time and cost.
void TranscriptionOrchestrator::appendStep(ProcessingStepType type, const ProviderUse& use, platform::Date start,
                                           std::optional<std::int64_t> in, std::optional<std::int64_t> out, double cost,
                                           std::optional<std::string> prompt) {
  ProcessingStepInfo step;
  step.id = platform::UUID::random();
  step.stepType = type;
  step.provider = use.provider;
  step.modelName = use.model;
  step.startTime = start;
  step.endTime = now();
  step.inputTokens = in;
  step.outputTokens = out;
  step.cost = cost;
  step.prompt = std::move(prompt);
  processingSteps_.push_back(std::move(step));
}

// Makes a single attempt and throws on failure; repeating is left to transcribeRetrying. The
// service is held in a local shared pointer, so it lives through the wait even if the orchestrator
// does not.
boost::asio::awaitable<std::string> TranscriptionOrchestrator::transcribe(int run, fs::path url) {
  const auto life = token_.watch();
  const auto start = now();
  auto service = guardProvider(providerFactory_.createEffectiveTranscriptionProvider());
  const PromptContext context = buildPromptContext();
  std::optional<std::string> hint = context.buildTranscriptionHint();
  lastTranscriptionPromptHint_ = hint;
  // Taken from the same context that gave the hint, so the history names the sources used for this
  // request and not those of a later moment.
  capturedMemorySources_ = TranscriptionRecordWriter::memorySources(context);
  auto request = service->transcribe(url, sourceLanguage, hint);
  std::string text = co_await token_.guard(std::move(request));
  // Must come before any use of members below. Throwing instead of returning an empty text keeps a
  // dead run from looking like a successful one.
  if (!life->isCurrent(run)) throw TranscriptionError(TranscriptionError::Kind::cancelled);
  const ProviderUse use{service->providerId(), service->model()};
  // Transcription is priced by the length of the audio, so the step carries no token counts.
  appendStep(ProcessingStepType::transcription, use, start, std::nullopt, std::nullopt,
             catalogue_.transcriptionCost(use.provider, use.model, stoppedDuration_), hint);
  // A blank transcript is a failed transcription: there is nothing to deliver.
  if (trimmedText(text).empty()) throw TranscriptionError(TranscriptionError::Kind::emptyResponse);
  co_return text;
}

namespace {

// Worth another try: what the error itself calls retryable, and a gateway or service that
// answered 502, 503 or 504 (an overloaded or restarting service says so that way).
bool transientTranscriptionFailure(const TranscriptionError& e) {
  // A 503 is tried again in any case, while a 500 is tried again only if the error calls itself
  // retryable.
  if (e.isRetryable()) return true;
  return e.kind() == TranscriptionError::Kind::serverError && e.statusCode() >= 502 && e.statusCode() <= 504;
}

}  // namespace

// Repeats transcribe for passing failures with a wait that doubles each time. With three retries
// allowed there are up to four attempts, with waits of 1, 2 and 4 seconds between them; the fourth
// failure has attempt 3, which reaches the limit, and is thrown.
boost::asio::awaitable<std::string> TranscriptionOrchestrator::transcribeRetrying(int run, fs::path url) {
  const auto life = token_.watch();
  for (std::int64_t attempt = 0;; ++attempt) {
    // The error is carried out of the handler because C++ does not allow co_await inside one, and
    // the wait below needs it.
    std::optional<TranscriptionError> failure;
    try {
      co_return co_await transcribe(run, url);
    } catch (const TranscriptionError& e) {
      failure = e;
    }
    // An ended run (the orchestrator may be gone with it) touches nothing of its owner.
    if (!life->isCurrent(run)) throw *failure;
    // Read anew after each failure, so switching retries off during a wait takes effect at the
    // next one. A negative count is treated as zero.
    const std::int64_t retries = settings_.autoRetryEnabled.get() ? std::max<std::int64_t>(0, settings_.maxRetryCount.get()) : 0;
    if (!transientTranscriptionFailure(*failure) || attempt >= retries) throw *failure;
    // The exponent stops at 20, which keeps the shift within range for any retry count; the
    // longest wait is 1,048,576 seconds.
    const auto delay = std::chrono::seconds(std::int64_t{1} << std::min<std::int64_t>(attempt, 20));
    logLine("Transcription failed, retrying in " + std::to_string(delay.count()) + "s (retry " + std::to_string(attempt + 1) + " of " +
                std::to_string(retries) + "): " + LogSanitizer::sanitizeError(*failure),
            Level::warning);
    // The wait runs under the token's guard like the service calls do, and is followed by the same
    // check before the next attempt touches members.
    co_await token_.guard(clock_.sleepFor(delay));
    if (!life->isCurrent(run)) throw TranscriptionError(TranscriptionError::Kind::cancelled);
  }
}

// Restores the choices stored with a queued recording and runs it again; an unknown id does
// nothing. The record is copied out of the queue, so later changes to the queue do not disturb the
// run.
boost::asio::awaitable<void> TranscriptionOrchestrator::retryPendingAudio(platform::UUID id) {
  std::optional<PendingAudio> record;
  for (const auto& p : settings_.pendingAudioQueue.get())
    if (p.id == id) record = p;
  if (!record) co_return;
  mode = record->mode;
  translateEnabled = record->translateEnabled;
  // The target is stored only when translation was on; otherwise the present one stays.
  if (record->targetLanguage) targetLanguage = *record->targetLanguage;
  // If the stored template has since been deleted, no template is set and the recording is
  // formatted by its mode alone.
  customTemplate = std::nullopt;
  if (record->customTemplateId)
    for (const auto& t : settings_.customTemplates.get())
      if (t.id == *record->customTemplateId) customTemplate = t;
  // Context, power mode and original text are not part of the stored entry. They are cleared so
  // that those of the present screen do not affect an older recording, and the language comes from
  // the present settings.
  activeContext = std::nullopt;
  activePowerMode = std::nullopt;
  editOriginalText = std::nullopt;
  sourceLanguage = settings_.selectedDictationLanguage.get();
  co_await retryRecord(std::move(*record));
}

// Retries the recording the last failure kept, using the mode, template, context and edit text
// that are set now rather than the stored ones. That lets the user change a choice before trying
// again.
boost::asio::awaitable<void> TranscriptionOrchestrator::retryKeptRecording() {
  const auto id = keptRecordingId.get();
  if (!id) co_return;
  std::optional<PendingAudio> record;
  for (const auto& p : settings_.pendingAudioQueue.get())
    if (p.id == *id) record = p;
  if (!record) {
    keptRecordingId = std::nullopt;  // deleted or used meanwhile
    co_return;
  }
  settings_.updatePendingAudio(*id, PendingAudioStatus::processing, std::nullopt);
  co_await retryRecord(std::move(*record));
}

// Runs a queued record as a run of its own, then settles its queue entry: removed on success,
// marked failed with the message on failure, or set back to pending when the run was ended or
// replaced.
boost::asio::awaitable<void> TranscriptionOrchestrator::retryRecord(PendingAudio record) {
  const platform::UUID id = record.id;
  const int run = token_.begin();
  const auto life = token_.watch();
  SharedSettings* const settings = &settings_;  // outlives this orchestrator, which may go mid-run
  transcribedText = std::string();
  formattedText = std::string();
  errorMessage = std::nullopt;
  operationStartTime_ = now();
  processingSteps_.clear();
  providerNotice_.reset();
  lastTranscriptionPromptHint_ = lastFormattingPrompt_ = lastTranslationPrompt_ = lastEditPrompt_ = std::nullopt;
  capturedMemorySources_ = std::nullopt;
  processingStartTime_ = std::nullopt;
  recordingFile_ = std::nullopt;  // a kept recording is never kept a second time
  // The recorder is not involved here, so both durations come from the record: one prices the
  // transcription, the published one goes into the history.
  stoppedDuration_ = record.duration;
  recordingDuration = record.duration;
  // An empty stored transcript counts as none, and the audio is then transcribed again.
  const bool hasPartial = record.rawTranscription && !record.rawTranscription->empty();
  rawTranscription_ = hasPartial ? record.rawTranscription : std::nullopt;
  logLine(std::string("Retrying kept recording") + (hasPartial ? " from its partial transcript" : ""));

  std::optional<std::string> failure, sanitized;
  state = RecordingState::processing();
  try {
    std::string text;
    if (hasPartial) {
      // No transcription takes place on this path, so the step list and the cost of this run begin
      // with what follows it.
      text = *record.rawTranscription;
    } else {
      text = co_await transcribeRetrying(run, record.audioFileURL);
      if (!life->isCurrent(run)) throw TranscriptionError(TranscriptionError::Kind::cancelled);
      rawTranscription_ = text;
    }
    transcribedText = text;
    co_await deliverTranscript(run, std::move(text));
  } catch (const TranscriptionError& e) {
    failure = e.errorDescription().value_or("An error occurred");
    sanitized = LogSanitizer::sanitizeError(e);
  } catch (const LocalProviderError& e) {
    failure = e.errorDescription();
    sanitized = LogSanitizer::sanitizeError(e);
  } catch (const std::exception& e) {
    failure = TranscriptionError::networkError(e.what()).errorDescription().value_or("An error occurred");
    sanitized = LogSanitizer::sanitizeError(e);
  }
  // Asked before any member is used. The local settings pointer serves the update of the queue,
  // since reading settings_ would need an orchestrator that still exists.
  if (!life->isCurrent(run)) {
    // An ended or replaced attempt leaves the record waiting for the next one.
    settings->finishPendingAudioAttempt(id, PendingAudioStatus::pending, std::nullopt);
    co_return;
  }
  if (failure) {
    logLine("Retry of kept recording failed: " + *sanitized, Level::error);
    // The entry and its audio stay in the queue for another attempt. failRun is not used, because
    // there is no new recording to keep or cancel.
    settings_.finishPendingAudioAttempt(id, PendingAudioStatus::failed, *failure);
    state = RecordingState::error(*failure);
    errorMessage = *failure;
    co_return;
  }
  // Removed only after the text has been delivered, so that a failure on the way does not cost the
  // user the recording.
  settings_.removePendingAudioAndFile(id);
  // Another recording may be the one on offer by now; its id is left alone.
  if (keptRecordingId.get() == id) keptRecordingId = std::nullopt;
  logLine("Retry of kept recording delivered");
}

// Picks the service for formatting and for edits. The result may be null, which callers turn into
// an error through guardProvider. When a choice was passed over, the notice is kept in
// providerNotice_ until completeWorkflow shows it with the finished text.
std::shared_ptr<FormattingProvider> TranscriptionOrchestrator::formattingService() {
  // The dictation's context as its screen shows it, else the one the settings hold active.
  auto chosen = providerFactory_.chooseFormattingProvider(ProviderUsageCategory::formatting, std::nullopt,
                                                          activeContext ? activeContext : settings_.activeContext());
  // The translation selection only when no formatting choice gives a service.
  if (!chosen.service) {
    const AIProvider translation = settings_.providers().selectedTranslationProvider.get();
    // The fallback is named only if it gave a service and there is a notice to extend. The
    // notice's last character is replaced: "No key is set." would become "No key is set: ", the
    // provider's name and " was used instead."
    if ((chosen.service = providerFactory_.createFormattingProvider(translation)) && chosen.notice)
      chosen.notice = chosen.notice->substr(0, chosen.notice->size() - 1) + ": " + std::string(displayName(translation)) +
                      " was used instead.";
  }
  if (chosen.notice) {
    providerNotice_ = chosen.notice;
    logLine("Formatting choice passed over: " + *chosen.notice, LogEntry::LogLevel::warning);
  }
  // A member of a local is not moved by a plain return, so the move is written out to hand over
  // the pointer without a copy.
  return std::move(chosen.service);
}

// Returns the formatted text, or nothing for a blank answer, so the caller can keep what it had.
// Errors and an ended run throw.
boost::asio::awaitable<std::optional<std::string>> TranscriptionOrchestrator::format(int run, std::string text) {
  const auto life = token_.watch();
  const auto start = now();
  auto service = guardProvider(formattingService());
  const PromptContext context = buildPromptContext();
  std::optional<std::string> customPrompt;
  if (customTemplate) customPrompt = customTemplate->prompt;
  // Stored before the request is sent; the step appended after the answer carries the same prompt.
  lastFormattingPrompt_ = TranscriptionRecordWriter::buildPrompt(mode, customPrompt, context, text);
  auto request = service->format(text, mode, customPrompt, std::optional<PromptContext>(context));
  std::string answer = co_await token_.guard(std::move(request));
  if (!life->isCurrent(run)) throw TranscriptionError(TranscriptionError::Kind::cancelled);
  const ProviderUse use{service->providerId(), service->model()};
  // Usage is read from the service right after its answer, so that the count belongs to this call.
  const auto [in, out] = callTokens(service->lastUsage(), characterTotal(text), answer);
  appendStep(ProcessingStepType::formatting, use, start, in, out, catalogue_.llmCost(use.provider, use.model, in, out),
             lastFormattingPrompt_);
  if (trimmedText(answer).empty()) {
    logLine("Formatting returned no text; keeping the text before it", Level::warning);
    co_return std::nullopt;
  }
  co_return answer;
}

// Follows the same course as format, with its own error for a missing service and its own pricing.
// Nothing is returned for a blank answer.
boost::asio::awaitable<std::optional<std::string>> TranscriptionOrchestrator::translate(int run, std::string text) {
  const auto life = token_.watch();
  const auto start = now();
  // A missing translator says so: the transcription provider is there, the text is too.
  auto service = guardProvider(providerFactory_.createEffectiveTranslationProvider(),
                               TranscriptionError::Kind::translationProviderNotConfigured);
  const PromptContext context = buildPromptContext();
  // The tone is inferred from the context, then used both in the recorded prompt and in the
  // request, so the two agree.
  const Formality formality = context.inferFormality();
  lastTranslationPrompt_ = TranscriptionRecordWriter::buildTranslationPromptRecord(sourceLanguage, targetLanguage, formality, text);
  auto request = service->translate(text, sourceLanguage, targetLanguage, formality, std::optional<PromptContext>(context));
  std::string answer = co_await token_.guard(std::move(request));
  if (!life->isCurrent(run)) throw TranscriptionError(TranscriptionError::Kind::cancelled);
  const ProviderUse use{service->providerId(), service->model()};
  const auto [in, out] = callTokens(service->lastUsage(), characterTotal(text), answer);
  // For a service priced by character, a text of 1,200 characters is charged as 1,200 whatever the
  // length of the answer. The token counts still go into the step.
  const double cost = isCharacterPriced(use.provider) ? catalogue_.characterCost(use.provider, use.model, characterTotal(text))
                                                      : catalogue_.llmCost(use.provider, use.model, in, out);
  appendStep(ProcessingStepType::translation, use, start, in, out, cost, lastTranslationPrompt_);
  if (trimmedText(answer).empty()) {
    logLine("Translation returned no text; keeping the text before it", Level::warning);
    co_return std::nullopt;
  }
  co_return answer;
}

// Has the formatting service change the text as the dictated instructions say. Raw mode with the
// editor prompt as custom prompt and no context leaves the usual formatting choices out of the
// request. Unlike format, it throws on a blank answer.
boost::asio::awaitable<std::string> TranscriptionOrchestrator::applyEdit(int run, std::string originalText,
                                                                         std::string instructions) {
  const auto life = token_.watch();
  const auto start = now();
  auto service = guardProvider(formattingService());
  const std::string userMessage = "Original text:\n" + originalText + "\n\nInstructions:\n" + instructions;
  lastEditPrompt_ = editPromptRecordPrefix + userMessage;
  auto request = service->format(userMessage, FormattingMode::raw, std::optional<std::string>(editorSystemPrompt),
                                 std::optional<PromptContext>());
  std::string answer = co_await token_.guard(std::move(request));
  if (!life->isCurrent(run)) throw TranscriptionError(TranscriptionError::Kind::cancelled);
  const ProviderUse use{service->providerId(), service->model()};
  // The 244 is the number of characters in editorSystemPrompt, which is sent along with the
  // message. A message of 156 characters is therefore estimated at 400 / 4 = 100 input tokens.
  const auto [in, out] = callTokens(service->lastUsage(), 244 + characterTotal(userMessage), answer);
  appendStep(ProcessingStepType::formatting, use, start, in, out, catalogue_.llmCost(use.provider, use.model, in, out),
             lastEditPrompt_);
  // An empty edit would replace the user's text with nothing.
  if (trimmedText(answer).empty()) throw TranscriptionError(TranscriptionError::Kind::emptyResponse);
  co_return answer;
}

void TranscriptionOrchestrator::applyArabiziIfNeeded() {
  if (!settings_.effectiveOutputArabizi()) return;
  // Without a language chosen for this dictation, the one in the settings decides. If that is
  // empty too, it matches neither Arabic variant and the text stays as it is.
  const auto language = sourceLanguage ? sourceLanguage : settings_.effectiveDictationLanguage();
  if (language != Language::arabic && language != Language::egyptianArabic) return;
  logLine("Applying Arabizi (Franco-Arabic) formatting");
  formattedText = ArabiziFormatter::toArabizi(formattedText.get());
}

// ---- Failure ----

void TranscriptionOrchestrator::keepFailedRecording(const std::string& message) {
  // recordingFile_ is empty for recordings that failed validation and for retries, so neither is
  // queued from here.
  if (!recordingFile_ || !settings_.keepFailedRecordings.get()) return;
  std::error_code ec;
  if (!fs::exists(*recordingFile_, ec)) return;
  const fs::path folder = supportFolder_ / kPendingFolderName;
  try {
    platform::ensurePrivateDirectory(folder);
  } catch (const std::exception&) {
    return;  // the recording is deleted as without the setting
  }
  const fs::path kept = folder / recordingFile_->filename();
  // A rename cannot cross file systems, so on failure the file is copied and the source removed.
  // The entry is queued only once the audio is in its new place; if the copy fails as well,
  // nothing is queued.
  fs::rename(*recordingFile_, kept, ec);
  if (ec) {
    ec.clear();
    fs::copy_file(*recordingFile_, kept, fs::copy_options::overwrite_existing, ec);
    if (ec) return;
    fs::remove(*recordingFile_, ec);
  }
  PendingAudio pending;
  pending.id = platform::UUID::random();
  pending.audioFileURL = kept;
  pending.createdAt = now();
  pending.duration = stoppedDuration_;
  pending.mode = mode;
  pending.translateEnabled = translateEnabled;
  if (translateEnabled) pending.targetLanguage = targetLanguage;
  if (customTemplate) pending.customTemplateId = customTemplate->id;
  // If transcription succeeded and, say, formatting failed, the transcript is stored and the entry
  // is a partial success; a retry then starts from that text.
  pending.status = rawTranscription_ ? PendingAudioStatus::partialSuccess : PendingAudioStatus::failed;
  pending.rawTranscription = rawTranscription_;
  pending.lastError = message;
  pending.lastAttemptAt = now();
  settings_.pendingAudioQueue.modify([&](std::vector<PendingAudio>& queue) { queue.push_back(pending); });
  // Publishing the id is what lets retryKeptRecording find this entry.
  keptRecordingId = pending.id;
  logLine("Recording kept for retry", Level::warning);
}

void TranscriptionOrchestrator::handleError(const TranscriptionError& error) {
  failRun(error.errorDescription().value_or("An error occurred"));
}

// Common end of a failed recording. It sets the published error state and leaves the recorder free
// for the next start.
void TranscriptionOrchestrator::failRun(const std::string& message) {
  // Has to come before cancelRecording below: the file is moved away first, so dropping the
  // recorder's own recording cannot take the kept audio with it.
  keepFailedRecording(message);
  recordingFile_ = std::nullopt;
  state = RecordingState::error(message);
  errorMessage = message;
  audioRecorder_.cancelRecording();
}

// ---- History and hand-off ----

TranscriptionRecordWriter::Run TranscriptionOrchestrator::currentRun() const {
  // A snapshot of the members for the record writer, taken without changing them. It is complete
  // only when the final text is set and the last step appended, which is why saving comes late in
  // the run.
  TranscriptionRecordWriter::Run run;
  run.transcribedText = transcribedText.get();
  run.formattedText = formattedText.get();
  run.mode = mode;
  run.recordingDuration = recordingDuration.get();
  run.translateEnabled = translateEnabled;
  run.targetLanguage = targetLanguage;
  run.sourceLanguage = sourceLanguage;
  run.context = activeContext;
  run.powerMode = activePowerMode;
  run.steps = processingSteps_;
  // A retried recording has no processing start of its own, since no recorder was stopped; its
  // time counts from the start of the retry.
  run.processingStart = processingStartTime_ ? processingStartTime_ : operationStartTime_;
  run.memorySources = capturedMemorySources_;
  return run;
}

CostBreakdown TranscriptionOrchestrator::buildCostBreakdown() const { return recordWriter_.buildCostBreakdown(currentRun()); }

// The writer's answer is held in notSaved_ until completeWorkflow puts it into the completed
// state, so a history problem does not stop the delivery.
void TranscriptionOrchestrator::saveToHistory() { notSaved_ = recordWriter_.save(currentRun()); }

void TranscriptionOrchestrator::saveEditToHistory(const std::string& originalText, const std::string& instructions) {
  notSaved_ = recordWriter_.saveEdit(currentRun(), originalText, instructions);
}

void TranscriptionOrchestrator::completeWorkflow() {
  const std::string text = formattedText.get();
  // The text goes to the app group and the clipboard before pendingAutoInsert is raised, so that
  // whoever acts on the flag finds the new text already there.
  if (appGroup_) appGroup_->set(platform::PropertyListValue(text), std::string(Constants::Keys::lastTranscription));
  if (pasteboard_) pasteboard_(text);
  auto status = settings_.processingStatus();
  status.isProcessing = false;
  status.currentStep = ProcessingStep::complete;
  status.pendingAutoInsert = true;
  status.lastCompletedText = text;
  status.lastUpdateAt = now();
  settings_.setProcessingStatus(status);
  logLine(std::string("Set pendingAutoInsert=true for keyboard (editMode: ") + (editing() ? "true" : "false") + ")");
  // The edit marker is written only for edits, next to the text already stored in the app group.
  if (editing()) {
    if (appGroup_) {
      appGroup_->set(platform::PropertyListValue(true), std::string(Constants::EditMode::lastResultWasEdit));
      appGroup_->synchronize();
    }
    logLine("Set lastResultWasEdit=true for keyboard");
  }
  // The text is delivered either way; a record the history did not keep is said so.
  state = RecordingState::complete(text, std::exchange(notSaved_, std::nullopt), std::exchange(providerNotice_, std::nullopt));
  logLine("Transcription workflow complete, copied to clipboard");
  // The recorder's audio is deleted only here, once the text is delivered; until then a failure
  // could still keep it. Clearing the path then leaves nothing for a later failure to queue.
  audioRecorder_.deleteRecording();
  recordingFile_ = std::nullopt;
}

}  // namespace orvale
