/*
 * Carries one Power Mode from a recording, a note search or given text to its published state,
 * which holds the step, session, messages and audio bars. A recording goes from `startRecording`
 * to `stopRecording`, which transcribes it and hands the text to `PowerModeRun` for generation.
 * `token_` numbers the runs: after an await, a coroutine checks that its number is still current
 * before it touches the state, so a cancelled run cannot overwrite what came later. The note
 * search and the dictated search query work beside this, sharing the recorder and the
 * transcription but taking no run number.
 */
#include "app/powermodes/execution/PowerModeOrchestrator.h"

#include "app/powermodes/execution/PowerModeRun.h"

#include "app/audio/AudioRecorder.h"
#include "app/persistence/CoreDataManager.h"
#include "app/persistence/MemorySettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "core/LogSanitizer.h"
#include "core/models/PromptContext.h"
#include "core/services/SharedLogManager.h"
#include "platform/text/Text.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cmath>
#include <random>

namespace orvale {

namespace asio = boost::asio;
using Level = LogEntry::LogLevel;
using Step = PowerModeExecutionState::Step;

namespace {

// Draws evenly between -0.15 and 0.15. The generator is seeded once per thread and kept, so calls
// from several threads share no state and need no lock.
float powerModeBarJitter() {
  static thread_local std::mt19937 rng{std::random_device{}()};
  return std::uniform_real_distribution<float>(-0.15f, 0.15f)(rng);
}

void logPowerModeToSharedLog(std::string message, std::string category, Level level) {
  SharedLogManager::logDetached(std::move(message), std::move(category), level);
}

// What a failure reads as to the user: a TranscriptionError its description, any other error its text.
std::string describedFailure(const std::exception_ptr& failure) {
  // Rethrowing is the way to reach the type inside an `exception_ptr`; the handlers go from the
  // most telling error to the unknown one.
  try {
    std::rethrow_exception(failure);
  } catch (const TranscriptionError& e) {
    return e.errorDescription().value_or("An error occurred");
  } catch (const std::exception& e) {
    // An exception with an empty text would show the user a blank message, so it gets the general
    // one.
    return *e.what() != '\0' ? std::string(e.what()) : std::string("An error occurred");
  } catch (...) {
    return "An error occurred";
  }
}

}  // namespace

// ---- The generation task ----

PowerModeGenerationTask::PowerModeGenerationTask(asio::any_io_executor executor)
    : wake_(std::move(executor), asio::steady_timer::time_point::max()) {}

// The flag is set before the timer is woken, so a waiter in `cancelled()` finds it true when it
// resumes. A cancel that comes before anyone waits is not lost either, since the loop there tests
// the flag first.
void PowerModeGenerationTask::cancel() {
  cancelled_ = true;
  wake_.cancel();
}

// Completes once `cancel()` has been called, which lets it be raced against other work. The timer
// is set to the farthest time there is, so in practice a wait ends by cancellation and not by
// expiry.
asio::awaitable<void> PowerModeGenerationTask::cancelled() {
  while (!cancelled_) {
    boost::system::error_code ignored;
    // An aborted wait is reported through the error code instead of an exception, because the
    // abort is the normal wake-up here and the flag decides what it meant.
    co_await wake_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    // Woken by cancel(), or this wait was itself cancelled (the race it is in was decided).
    if (!cancelled_) {
      auto state = co_await asio::this_coro::cancellation_state;
      if (state.cancelled() != asio::cancellation_type::none) throw boost::system::system_error(asio::error::operation_aborted);
    }
  }
}

// ---- Construction ----

std::shared_ptr<PowerModeOrchestrator> PowerModeOrchestrator::make(PowerMode powerMode, Dependencies deps) {
  // The orchestrator has to be owned by a `shared_ptr`, since its coroutines call
  // `shared_from_this()`.
  return std::make_shared<PowerModeOrchestrator>(MadeByMake{}, std::move(powerMode), std::move(deps));
}

std::shared_ptr<PowerModeOrchestrator> PowerModeOrchestrator::make(PowerMode powerMode) {
  return make(std::move(powerMode), Dependencies{});
}

// Any dependency left unset falls back to the app's own, so a caller can replace just the ones it
// cares about.
PowerModeOrchestrator::PowerModeOrchestrator(MadeByMake, PowerMode powerMode, Dependencies deps)
    : powerMode_(std::move(powerMode)),
      settings_(deps.settings ? *deps.settings : SharedSettings::shared()),
      recorder_(deps.recorder ? std::move(deps.recorder) : std::make_shared<AudioRecorder>()),
      providers_(deps.providers ? std::move(deps.providers) : std::make_shared<ProviderFactory>(settings_)),
      knowledge_(deps.knowledge ? std::move(deps.knowledge) : std::make_shared<AppPowerModeKnowledge>()),
      history_(deps.history ? deps.history : &CoreDataManager::shared().historyStore()),
      pasteboard_(deps.pasteboard ? std::move(deps.pasteboard) : generalPasteboard()),
      clock_(deps.clock ? *deps.clock : platform::Clock::system()),
      log_(deps.log ? std::move(deps.log) : Logger(&logPowerModeToSharedLog)),
      jitter_(deps.jitter ? std::move(deps.jitter) : std::function<float()>(powerModeBarJitter)),
      context_(deps.context),
      run_(std::make_unique<PowerModeRun>(*this)) {
  // Settled before the input and output executors, because the ones built below both share this
  // webhook executor.
  webhookExecutor_ = deps.webhookExecutor ? std::move(deps.webhookExecutor) : WebhookExecutor::make(settings_, clock_);
  if (deps.inputActions) {
    inputActions_ = std::move(deps.inputActions);
  } else {
    InputActionExecutor::Dependencies input;
    input.settings = &settings_;
    input.webhookExecutor = webhookExecutor_;
    input.clock = &clock_;  // and a bridge of its own on that clock
    inputActions_ = InputActionExecutor::make(std::move(input));
  }
  if (deps.outputActions) {
    outputActions_ = std::move(deps.outputActions);
  } else {
    OutputActionExecutor::Dependencies output;
    output.settings = &settings_;
    output.webhookExecutor = webhookExecutor_;
    ShortcutBridge::Dependencies bridge;
    bridge.clock = &clock_;
    output.shortcutBridge = ShortcutBridge::make(std::move(bridge));
    output.pasteboard = pasteboard_;
    // The depth travels with the output actions, so a mode they chain to can be told how deep it
    // is; `runChainedPowerModes` puts that number into the next orchestrator's dependencies.
    output.chainDepth = deps.chainDepth;
    outputActions_ = OutputActionExecutor::make(std::move(output));
  }
  noteWriter_ = deps.noteWriter ? std::move(deps.noteWriter) : std::make_shared<ObsidianNoteWriter>();
  // The recorder's duration and level feed the published copies and the bars.
  recorderFeed_ = recorder_->objectDidChange().connect([this] {
    // Values are assigned only when they differ from the published ones. The bars are computed
    // anew just when the level changes, so a steady level does not make them shake through fresh
    // jitter.
    if (recordingDuration.get() != recorder_->duration()) recordingDuration = recorder_->duration();
    const float level = recorder_->currentLevel();
    if (audioLevel.get() != level) {
      audioLevel = level;
      audioLevels = waveform(level, jitter_);
    }
  });
}

// Ends the current run, so whoever still holds a `token_.watch()` finds that run no longer
// current.
PowerModeOrchestrator::~PowerModeOrchestrator() { token_.end(); }

// Each bar is the level moved by a sine of its index times a jitter, then held within 0 and 1. Bar
// 0 equals the level, as sin 0 is 0, and a level of 0 gives twelve empty bars. With level 0.8 and
// jitter 0.15, bar 3 is 0.8 + 0.8 * sin(1.5) * 0.15, about 0.92; with level 1 it would be about
// 1.15 and is cut to 1.
std::array<float, 12> PowerModeOrchestrator::waveform(float level, const std::function<float()>& jitter) {
  std::array<float, 12> bars{};
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const float bar = level + level * std::sin(0.5f * static_cast<float>(i)) * jitter();
    bars[i] = std::max(0.0f, std::min(1.0f, bar));
  }
  return bars;
}

void PowerModeOrchestrator::log(std::string message, std::string category, Level level) const {
  try {
    log_(std::move(message), std::move(category), level);
  } catch (...) {
    // logging never fails the caller
  }
}

// Gives 0 while no start time is set, as after `reset()`; `cancel()` leaves the start time in
// place.
double PowerModeOrchestrator::secondsSinceStart() const {
  if (!startTime_) return 0;
  return std::chrono::duration<double>(clock_.now() - *startTime_).count();
}

// ---- Derived values ----

std::optional<ConversationContext> PowerModeOrchestrator::activeContext() const {
  // A context given at construction wins over the one active in the settings.
  const std::optional<platform::UUID> id = context_ ? *context_ : settings_.activeContextId.get();
  if (!id) return std::nullopt;
  for (const auto& c : settings_.contexts.get())
    if (c.id == *id) return c;
  // The id may name a context that is no longer in the list; that counts as having none.
  return std::nullopt;
}

// Keeps the order of the search results, not the order of selection, and ignores selected ids that
// are not among the present results.
std::vector<ObsidianSearchResult> PowerModeOrchestrator::selectedObsidianResults() const {
  std::vector<ObsidianSearchResult> out;
  const auto& ids = selectedObsidianResultIds.get();
  for (const auto& r : manualObsidianResults.get())
    if (ids.contains(r.id)) out.push_back(r);
  return out;
}

// Counts what is known before a run: the instruction, the memories and the text of the selected
// notes. A memory that is switched off goes in as none even when it has text.
TokenCounter::ContextTokens PowerModeOrchestrator::contextTokens() const {
  std::vector<std::string> notes;
  for (const auto& r : selectedObsidianResults()) notes.push_back(r.chunkContent);
  return TokenCounter::countContextTokens(
      powerMode_.instruction, settings_.memory().globalMemoryEnabled.get() ? settings_.memory().globalMemory.get() : std::nullopt,
      powerMode_.memoryEnabled ? powerMode_.memory : std::nullopt, {}, notes, std::nullopt, std::nullopt, std::nullopt);
}

// Names the memories in a fixed order: global, context, mode. Each needs both its switch on and a
// memory present to be listed.
std::vector<std::string> PowerModeOrchestrator::memorySourceNames() const {
  std::vector<std::string> names;
  if (settings_.memory().globalMemoryEnabled.get() && settings_.memory().globalMemory.get()) names.emplace_back(kGlobalMemoryLabel);
  if (auto context = activeContext(); context && context->useContextMemory && context->contextMemory)
    names.push_back(context->name);
  if (powerMode_.memoryEnabled && powerMode_.memory) names.push_back(powerMode_.name);
  return names;
}

// ---- Recording ----

asio::awaitable<void> PowerModeOrchestrator::startRecording(bool refinement) {
  // Holds the orchestrator alive while the coroutine is suspended, even if every other owner lets
  // go meanwhile. The other coroutines that take `self` do it for the same reason.
  auto self = shared_from_this();
  // From idle, a mode with note vaults opens the note search and records nothing. That leaves the
  // state at `obsidianSearch`, so the next call fails this test and goes on to record.
  if (state.get() == PowerModeExecutionState::idle() && powerMode_.inputConfig.includeObsidianVaults &&
      !powerMode_.obsidianVaultIds.empty()) {
    enterObsidianSearch();
    co_return;
  }
  // From here this run is the current one and any earlier run is stale. `life` is what the code
  // after the await asks whether that still holds.
  const int run = token_.begin();
  const auto life = token_.watch();
  // Keeps the output to be refined as it stands now. Without a current result it stays empty, and
  // `stopRecording` then treats the recording as a fresh one even though refinement was asked for.
  refining_ = std::nullopt;
  if (refinement)
    if (auto current = session.get().currentResult()) refining_ = current->markdownOutput;
  providerNotices = std::vector<std::string>{};
  transcribedText = std::string();
  errorMessage = std::nullopt;
  startTime_ = clock_.now();
  recorder_->setAudioQuality(settings_.audioQuality.get());
  // Set before the await, so the recording step already shows while the recorder is starting.
  state = PowerModeExecutionState::step(Step::recording);
  std::optional<TranscriptionError> failure;
  try {
    co_await token_.guard(recorder_->startRecording());
  } catch (const TranscriptionError& e) {
    failure = e;
  } catch (const std::exception& e) {
    // Errors of other kinds are turned into a `TranscriptionError`, the one type `handleError`
    // takes.
    failure = TranscriptionError::recordingFailed(e.what());
  }
  // If the user cancelled while the recorder was starting, the failure is dropped; reporting it
  // would replace the idle state with an error.
  if (failure && life->isCurrent(run)) handleError(*failure);
}

asio::awaitable<void> PowerModeOrchestrator::stopRecording() {
  auto self = shared_from_this();
  // Only a recording can be stopped, so a second call, or one after `cancel()`, does nothing.
  if (state.get() != PowerModeExecutionState::step(Step::recording)) co_return;
  const int run = token_.begin();  // the recording's run goes on as the transcription's
  const auto life = token_.watch();
  std::filesystem::path file;
  try {
    file = recorder_->stopRecording();
  } catch (const TranscriptionError& e) {
    // Nothing has been awaited since the run began, so the error can be reported without asking
    // whether the run is current.
    handleError(e);
    co_return;
  } catch (const std::exception& e) {
    handleError(TranscriptionError::networkError(e.what()));
    co_return;
  }
  state = PowerModeExecutionState::step(Step::transcribing);
  std::string text;
  std::exception_ptr failure;
  try {
    text = co_await token_.guard(transcribe(file));
  } catch (...) {
    // Held until after the clean-up below, so success and failure pass through the same steps
    // before they part.
    failure = std::current_exception();
  }
  // The recording has served its purpose once transcribed, whether that worked or not.
  recorder_->deleteRecording();
  // A run that was cancelled or replaced during transcription drops its text and its failure
  // alike, and leaves the state to whoever ended it.
  if (!life->isCurrent(run)) co_return;
  if (failure) {
    failRun(failure);
    co_return;
  }
  // Tells the generation whether this text refines the earlier output kept in `refining_` or
  // starts anew; it is put back once the run is done.
  generationRefines_ = refining_.has_value();
  co_await run_->performRun(run, std::move(text), PowerModeRun::Kind::recorded, std::nullopt);
  generationRefines_ = false;
}

// Serves both the main recording and the dictated search query. It picks the provider from the
// mode's override and the active context, publishes a notice if a choice was passed over, and
// sends the audio with a hint built from the context, mode, memory and vocabulary. With no
// provider to use it throws `providerNotConfigured`.
asio::awaitable<std::string> PowerModeOrchestrator::transcribe(std::filesystem::path audioURL) {
  auto self = shared_from_this();
  const auto context = activeContext();
  auto chosen = providers_->chooseTranscriptionProvider(powerMode_.transcriptionProviderOverride, context);
  noteProviderChoice(chosen.notice, "Transcription");
  auto provider = std::move(chosen.service);
  if (!provider) throw TranscriptionError(TranscriptionError::Kind::providerNotConfigured);
  std::vector<TranscriptionRecord> recent;
  // Earlier transcriptions are read only for an active context; without one the list stays empty
  // and the hint is built from the rest.
  if (context) recent = history_->transcriptionsInContext(context->id);
  const auto hint = PromptContext::from(context, powerMode_, settings_.memory().globalMemory.get(), settings_.vocabularyEntries(), recent)
                        .buildTranscriptionHint();
  co_return co_await provider->transcribe(std::move(audioURL), std::nullopt, hint);
}

// Puts the same message into the state and into `errorMessage`, and gives up whatever the recorder
// was doing. It does not check the run, so after an await the caller must do that first.
void PowerModeOrchestrator::handleError(const TranscriptionError& error) {
  const std::string message = error.errorDescription().value_or("An error occurred");
  state = PowerModeExecutionState::error(message);
  errorMessage = message;
  recorder_->cancelRecording();
}

// Turns any failure of a run into the text the user reads. URL errors and system errors are
// wrapped as network errors so they read alike; what is not recognised here falls through to
// `describedFailure`.
std::string PowerModeOrchestrator::messageFor(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const TranscriptionError& e) {
    return e.errorDescription().value_or("An error occurred");
  } catch (const URLError& e) {
    return TranscriptionError::networkError(e.localizedDescription()).errorDescription().value_or("An error occurred");
  } catch (const boost::system::system_error& e) {
    // An aborted Asio operation means that the work was cancelled, not that the network failed, so
    // it gets the wording for a cancel.
    if (e.code() == asio::error::operation_aborted) return *TranscriptionError(TranscriptionError::Kind::cancelled).errorDescription();
    return TranscriptionError::networkError(e.what()).errorDescription().value_or("An error occurred");
  } catch (...) {
    return describedFailure(failure);
  }
}

// Does what `handleError` does, but for an exception of any type, which `messageFor` puts into
// words. The same rule holds: check first that the run is still current.
void PowerModeOrchestrator::failRun(const std::exception_ptr& failure) {
  const std::string message = messageFor(failure);
  state = PowerModeExecutionState::error(message);
  errorMessage = message;
  recorder_->cancelRecording();
}

void PowerModeOrchestrator::cancel() {
  // Ended before anything else, so a coroutine woken by the cancels below finds its run stale and
  // leaves the idle state alone. The session and its results stay; `reset()` is what drops them.
  token_.end();
  if (generationTask) generationTask->cancel();
  recorder_->cancelRecording();
  state = PowerModeExecutionState::idle();
  transcribedText = std::string();
  errorMessage = std::nullopt;
}

// Goes further than `cancel()`: it also starts a new, empty session and clears the timing, the
// provider notices, the note search fields and the action results. The search object in
// `noteSearch_` is kept, so the next note search need not build it again.
void PowerModeOrchestrator::reset() {
  token_.end();
  if (generationTask) generationTask->cancel();
  state = PowerModeExecutionState::idle();
  session = PowerModeSession::make(platform::UUID::random());
  transcribedText = std::string();
  errorMessage = std::nullopt;
  providerNotices = std::vector<std::string>{};
  recordingDuration = 0.0;
  audioLevel = 0.0f;
  audioLevels = std::array<float, 12>{};
  startTime_ = std::nullopt;
  obsidianSearchQuery = std::string();
  manualObsidianResults = std::vector<ObsidianSearchResult>{};
  selectedObsidianResultIds = std::set<platform::UUID>{};
  isDictatingSearchQuery = false;
  inputActionResults_.clear();
  outputActionResults_.clear();
  noteActionMessage = std::nullopt;
}

// Stores the given text, perhaps edited, in the current version before copying it, so the session
// and the pasteboard agree. The version is replaced in place under a new id and time and adds no
// entry to the history of versions. Without a current result nothing is stored or copied.
void PowerModeOrchestrator::copyResult(const std::string& text) {
  auto s = session.get();
  if (!s.currentResult()) return;
  // The index is used directly on the vector below, so a value outside it must end here.
  if (s.currentVersionIndex < 0 || s.currentVersionIndex >= static_cast<std::int64_t>(s.results.size())) return;
  auto& result = s.results[static_cast<std::size_t>(s.currentVersionIndex)];
  result.id = platform::UUID::random();
  result.timestamp = clock_.now();
  result.markdownOutput = text;
  session = s;
  pasteboard_(text);
}

void PowerModeOrchestrator::copyToPasteboard(const std::string& text) { pasteboard_(text); }

// Works on a copy of the session and assigns it back whole, as the published value is changed by
// assignment; `goToNextVersion` does the same.
void PowerModeOrchestrator::goToPreviousVersion() {
  if (!session.get().canGoToPrevious()) return;
  auto s = session.get();
  s.goToPrevious();
  session = s;
}

void PowerModeOrchestrator::goToNextVersion() {
  if (!session.get().canGoToNext()) return;
  auto s = session.get();
  s.goToNext();
  session = s;
}

// Starts the search from the mode's default query and clears results and selection left from an
// earlier one. It only sets the fields; the search itself waits for `searchObsidian`.
void PowerModeOrchestrator::enterObsidianSearch() {
  obsidianSearchQuery = powerMode_.defaultObsidianSearchQuery;
  manualObsidianResults = std::vector<ObsidianSearchResult>{};
  selectedObsidianResultIds = std::set<platform::UUID>{};
  state = PowerModeExecutionState::step(Step::obsidianSearch);
}

// ---- The note search ----

asio::awaitable<std::shared_ptr<PowerModeNoteSearch>> PowerModeOrchestrator::noteSearch() {
  // Made on first need and then reused. A null search is not remembered as an answer: the next
  // call asks again, so it can succeed once the settings allow one.
  if (!noteSearch_) noteSearch_ = co_await knowledge_->makeNoteSearch(settings_);
  co_return noteSearch_;
}

asio::awaitable<void> PowerModeOrchestrator::searchObsidian() {
  auto self = shared_from_this();
  // Copied before the first await, so typing in the field during the search does not change the
  // query under way.
  const std::string query = obsidianSearchQuery.get();
  // A query of nothing but whitespace lists the notes instead of searching.
  if (platform::text::trimWhitespace(query).empty()) {
    co_await loadObsidianNotes();
    co_return;
  }
  isSearchingObsidian = true;
  try {
    auto search = co_await noteSearch();
    // Having no search is not treated as an error: the earlier results stay and only the busy flag
    // is cleared.
    if (!search) {
      isSearchingObsidian = false;
      co_return;
    }
    auto results = co_await search->query(query, powerMode_.obsidianVaultIds, powerMode_.maxObsidianChunks,
                                          kManualSearchMinSimilarity);
    // All hits start out selected. The ids are gathered before the results are moved into the
    // published value, as the local vector must not be read after that.
    std::set<platform::UUID> ids;
    for (const auto& r : results) ids.insert(r.id);
    manualObsidianResults = std::move(results);
    selectedObsidianResultIds = std::move(ids);
  } catch (const std::exception& e) {
    // The log gets the sanitized text, while the user sees the error's own description.
    log("Obsidian search failed: " + LogSanitizer::sanitizeError(e), "Obsidian", Level::error);
    errorMessage = describedFailure(std::current_exception());
  }
  isSearchingObsidian = false;
}

// Fills the same results and selection as a search, again with everything selected. A failure here
// is only logged: `errorMessage` is left as it was and the earlier list stays.
asio::awaitable<void> PowerModeOrchestrator::loadObsidianNotes() {
  auto self = shared_from_this();
  isSearchingObsidian = true;
  try {
    auto search = co_await noteSearch();
    if (search) {
      auto results = co_await search->loadAllNotes(powerMode_.obsidianVaultIds, kNoteListLimit);
      std::set<platform::UUID> ids;
      for (const auto& r : results) ids.insert(r.id);
      manualObsidianResults = std::move(results);
      selectedObsidianResultIds = std::move(ids);
    }
  } catch (const std::exception& e) {
    log("Failed to load Obsidian notes: " + LogSanitizer::sanitizeError(e), "Obsidian", Level::error);
  }
  isSearchingObsidian = false;
}

// `erase` returns how many ids it removed; 0 means the id was not selected, so it is added
// instead.
void PowerModeOrchestrator::toggleObsidianSelection(const platform::UUID& id) {
  auto ids = selectedObsidianResultIds.get();
  if (!ids.erase(id)) ids.insert(id);
  selectedObsidianResultIds = std::move(ids);
}

void PowerModeOrchestrator::selectAllObsidianResults() {
  std::set<platform::UUID> ids;
  for (const auto& r : manualObsidianResults.get()) ids.insert(r.id);
  selectedObsidianResultIds = std::move(ids);
}

// Uses the same recorder as the main recording but leaves `state` alone and begins no run;
// `isDictatingSearchQuery` alone marks that the dictation is going on.
asio::awaitable<void> PowerModeOrchestrator::startSearchQueryDictation() {
  auto self = shared_from_this();
  isDictatingSearchQuery = true;
  recorder_->setAudioQuality(settings_.audioQuality.get());
  try {
    co_await recorder_->startRecording();
  } catch (...) {
    isDictatingSearchQuery = false;
    errorMessage = describedFailure(std::current_exception());
  }
}

asio::awaitable<void> PowerModeOrchestrator::stopSearchQueryDictation() {
  auto self = shared_from_this();
  // Without a dictation under way the recorder must not be stopped here, since it may be busy with
  // the main recording.
  if (!isDictatingSearchQuery.get()) co_return;
  std::filesystem::path file;
  try {
    file = recorder_->stopRecording();
  } catch (...) {
    errorMessage = describedFailure(std::current_exception());
    isDictatingSearchQuery = false;
    co_return;
  }
  std::optional<std::string> text;
  std::exception_ptr failure;
  try {
    text = co_await transcribe(file);
  } catch (...) {
    failure = std::current_exception();
  }
  // Kept neither after a query nor after a failure: a spoken query is not stored anywhere.
  recorder_->deleteRecording();
  if (failure) {
    errorMessage = describedFailure(failure);
  } else {
    // The spoken text replaces the query after the vocabulary is applied. No search is started;
    // the caller does that with `searchObsidian`.
    obsidianSearchQuery = settings_.applyVocabulary(*text);
  }
  isDictatingSearchQuery = false;
}

// ---- The note action ----

std::optional<std::string> PowerModeOrchestrator::noteActionProblem(const ObsidianActionConfig& action) const {
  // Tells without writing anything why a note could not be saved, or none if the vault is known
  // and has a folder. `executeObsidianAction` takes its messages from here, so both give the same
  // reason.
  const auto& vaults = settings_.obsidianVaults.get();
  auto found = std::find_if(vaults.begin(), vaults.end(), [&](const ObsidianVault& v) { return v.id == action.targetVaultId; });
  if (found == vaults.end()) return std::string("Note not saved: its vault is not downloaded on this device");
  if (!found->localPath)
    return "Note not saved: " + found->name +
           " has no folder on this device (set ORVALE_NOTES_FOLDER and download the vault again)";
  return std::nullopt;
}

// Resolves the vault, checks that it has a folder, then writes by the kind of action. Outcomes are
// told through the log and `noteActionMessage`; standard exceptions from the writer end there too
// and do not reach the caller.
asio::awaitable<void> PowerModeOrchestrator::executeObsidianAction(ObsidianActionConfig action, std::string content) {
  auto self = shared_from_this();
  const auto& vaults = settings_.obsidianVaults.get();
  auto found = std::find_if(vaults.begin(), vaults.end(), [&](const ObsidianVault& v) { return v.id == action.targetVaultId; });
  if (found == vaults.end()) {
    log("Obsidian action failed: vault not found " + action.targetVaultId.uuidString(), "Obsidian", Level::error);
    noteActionMessage = noteActionProblem(action);
    co_return;
  }
  // Copied out of the settings, because the vault list may change while the writer is awaited and
  // the iterator would then point at nothing.
  const ObsidianVault vault = *found;
  if (action.action != ObsidianAction::none && !vault.localPath) {
    log("Obsidian action failed: vault has no local folder " + vault.name, "Obsidian", Level::error);
    noteActionMessage = noteActionProblem(action);
    co_return;
  }
  auto writer = noteWriter_;
  try {
    switch (action.action) {
      case ObsidianAction::appendToDaily:
        co_await writer->appendToDailyNote(content, vault);
        log("Appended to daily note in vault: " + vault.name, "Obsidian", Level::info);
        noteActionMessage = "Added to today's note in " + vault.name;
        break;
      case ObsidianAction::appendToNote:
        // Appending needs to know which note, so a missing name ends the action, while
        // `createNote` falls back to a default title.
        if (!action.targetNoteName) {
          log("Obsidian action failed: no target note specified", "Obsidian", Level::error);
          noteActionMessage = std::string("Note not saved: the action names no note");
          co_return;
        }
        co_await writer->appendToNote(content, *action.targetNoteName, vault, false);
        log("Appended to note '" + *action.targetNoteName + "' in vault: " + vault.name, "Obsidian", Level::info);
        noteActionMessage = "Added to " + *action.targetNoteName + " in " + vault.name;
        break;
      case ObsidianAction::createNote: {
        // The message and the log show the path the writer returned, not the title asked for.
        auto path = co_await writer->createNote(content, action.targetNoteName.value_or(kDefaultNoteTitle), vault);
        log("Created note '" + path + "' in vault: " + vault.name, "Obsidian", Level::info);
        noteActionMessage = "Created " + path + " in " + vault.name;
        break;
      }
      case ObsidianAction::none: break;
    }
  } catch (const std::exception& e) {
    const auto description = LogSanitizer::sanitizeError(e);
    log("Obsidian action failed: " + description, "Obsidian", Level::error);
    noteActionMessage = "Note not saved: " + description;
  }
}

// Carries out the action that was waiting for the user's consent. It is cleared afterwards even if
// the note was not saved, as `executeObsidianAction` reports that by message and not by exception.
asio::awaitable<void> PowerModeOrchestrator::confirmPendingObsidianAction() {
  auto self = shared_from_this();
  auto pending = pendingObsidianAction.get();
  if (!pending) co_return;
  co_await executeObsidianAction(pending->action, pending->content);
  pendingObsidianAction = std::nullopt;
}

// ---- The run's stages, in PowerModeRun ----

asio::awaitable<void> PowerModeOrchestrator::processExistingText(std::string text,
                                                                 std::optional<std::set<platform::UUID>> selectedOutputActionIds) {
  // Not a coroutine itself: it hands back the awaitable made by `run_`, whose work begins when the
  // caller awaits it. The other forwarding methods below that return an awaitable work the same
  // way.
  return run_->processExistingText(std::move(text), std::move(selectedOutputActionIds));
}

asio::awaitable<std::string> PowerModeOrchestrator::runGenerationTask(std::string userInput) {
  return run_->runGenerationTask(std::move(userInput));
}

asio::awaitable<std::optional<std::string>> PowerModeOrchestrator::generateStreamingOutput(std::string userInput,
                                                                                         bool isRegeneration) {
  return run_->generateStreamingOutput(std::move(userInput), isRegeneration);
}

asio::awaitable<std::string> PowerModeOrchestrator::generateOutput(std::string userInput, bool isRegeneration) {
  return run_->generateOutput(std::move(userInput), isRegeneration);
}

PowerModePromptInput PowerModeOrchestrator::makePromptInput(const std::string& userInput) const {
  return run_->makePromptInput(userInput);
}

asio::awaitable<void> PowerModeOrchestrator::answerQuestion(std::string answer) {
  return run_->answerQuestion(std::move(answer));
}

asio::awaitable<void> PowerModeOrchestrator::regenerate() { return run_->regenerate(); }

// ---- Chained Power Modes ----

platform::Connection PowerModeOrchestrator::runChainedPowerModes(std::shared_ptr<OutputActionEvents> events,
                                                                 SharedSettings& settings, asio::any_io_executor executor,
                                                                 ChainedRunMaker make, Logger log) {
  // The default maker takes only the settings and the depth from here, and the rest falls back to
  // the app's own. Passing another maker changes how chained runs are built without touching the
  // handler.
  if (!make)
    make = [&settings](const PowerMode& mode, int depth) {
      Dependencies deps;
      deps.settings = &settings;
      deps.chainDepth = depth;
      return PowerModeOrchestrator::make(mode, std::move(deps));
    };
  if (!log) log = [](std::string m, std::string c, Level l) { SharedLogManager::logDetached(std::move(m), std::move(c), l); };
  // Starts a run for each chain request as long as the returned connection lasts. The handler
  // keeps `settings` by reference, so they must outlive it; the executor, maker and log are
  // copied.
  return events->chainPowerMode.connect([&settings, executor, make, log](const OutputActionEvents::ChainRequest& request) {
    const auto& modes = settings.powerModes.get();
    auto target = std::find_if(modes.begin(), modes.end(), [&](const PowerMode& m) { return m.id == request.powerModeId; });
    // The requested mode may have been deleted since the action was set up; the request is then
    // logged and dropped.
    if (target == modes.end()) {
      log("Chained Power Mode not found: " + request.powerModeId.uuidString(), "PowerMode", Level::warning);
      return;
    }
    log("Running chained Power Mode '" + target->name + "' (depth " + std::to_string(request.depth) + ")", "PowerMode",
        Level::info);
    auto run = make(*target, request.depth);
    // The coroutine outlives this handler, so it takes its own copy of the input and holds the new
    // orchestrator, which nobody else here keeps alive.
    auto body = [run, input = request.input]() -> asio::awaitable<void> { co_await run->processExistingText(input, std::nullopt); };
    // Detached, so the handler returns without waiting for the chained run and gets no result from
    // it.
    asio::co_spawn(executor, std::move(body), asio::detached);
  });
}

// Adds a notice only if the same text is not listed yet, so repeated choices within a run neither
// show nor log it twice. `startRecording` and `reset()` empty the list, after which it can appear
// again.
void PowerModeOrchestrator::noteProviderChoice(const std::optional<std::string>& notice, const std::string& task) {
  if (!notice) return;
  auto lines = providerNotices.get();
  if (std::find(lines.begin(), lines.end(), *notice) != lines.end()) return;
  lines.push_back(*notice);
  providerNotices = std::move(lines);
  log(task + " choice passed over: " + *notice, "PowerMode", LogEntry::LogLevel::warning);
}

}  // namespace orvale
