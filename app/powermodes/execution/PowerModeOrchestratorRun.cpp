// The run of a Power Mode between transcription and the finished result: context gathering,
// knowledge, generation and delivery, and the follow-ups that add versions to the session.

#include "app/persistence/MemorySettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/powermodes/execution/PowerModeOrchestrator.h"
#include "core/LogSanitizer.h"
#include "core/services/SharedLogManager.h"
#include "core/services/text/PowerModePromptBuilder.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>

namespace orvale {

namespace asio = boost::asio;
using RunLevel = LogEntry::LogLevel;
using RunStep = PowerModeExecutionState::Step;

namespace {

// A failure that ends a run and says itself what the user should do.
class PowerModeRunFailure : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Log lines keep no more of a URL than its scheme and host: a webhook's or an opened page's
// path and query may carry tokens or the user's text.
std::string withURLsShortened(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    auto found = text.find("://", at);
    if (found == std::string_view::npos) break;
    // The scheme is found by walking back from "://" over letters, digits, '+', '-' and '.'. The
    // walk stops at `at`, so it cannot run into text an earlier pass has already copied.
    std::size_t schemeStart = found;
    while (schemeStart > at && (std::isalnum(static_cast<unsigned char>(text[schemeStart - 1])) != 0 ||
                                text[schemeStart - 1] == '+' || text[schemeStart - 1] == '-' || text[schemeStart - 1] == '.'))
      --schemeStart;
    // 3 is the length of "://". A port stays with the host, because ':' does not end the scan.
    std::size_t hostEnd = found + 3;
    while (hostEnd < text.size() && text[hostEnd] != '/' && text[hostEnd] != '?' && text[hostEnd] != '#' &&
           text[hostEnd] != ' ' && text[hostEnd] != '@')
      ++hostEnd;
    std::size_t urlEnd = hostEnd;
    while (urlEnd < text.size() && text[urlEnd] != ' ' && text[urlEnd] != '\n') ++urlEnd;
    // Credentials before "@" go too.
    std::string_view host = text.substr(found + 3, hostEnd - found - 3);
    if (hostEnd < text.size() && text[hostEnd] == '@') {
      auto rest = text.substr(hostEnd + 1, urlEnd - hostEnd - 1);
      host = rest.substr(0, rest.find_first_of("/?#"));
    }
    out.append(text.substr(at, schemeStart - at));
    out.append(text.substr(schemeStart, found + 3 - schemeStart));
    out.append(host);
    // Marks that something was cut. With credentials `hostEnd` sits at the "@", so the mark then
    // appears even when no path followed the host.
    if (urlEnd > hostEnd) out += "/…";
    at = urlEnd;
  }
  // Copies what follows the last URL, or the whole text when none was found. A text that ends in a
  // URL leaves `at` equal to the size, which yields an empty piece.
  out.append(text.substr(std::min(at, text.size())));
  return out;
}

// Needs a non-null pointer, as rethrowing a null one is undefined; the callers pass
// std::current_exception() from inside a catch block. The sanitizer runs first and the URL
// shortening works on its result.
std::string sanitizedForLog(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return withURLsShortened(LogSanitizer::sanitizeError(e));
  } catch (...) {
    return "unknown error";
  }
}

// A stop can surface in two forms: Asio's operation_aborted from an awaited operation, or the
// app's own cancelled error. Other system errors, such as a refused connection, count as real
// failures.
bool isCancellation(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const boost::system::system_error& e) {
    return e.code() == asio::error::operation_aborted;
  } catch (const TranscriptionError& e) {
    return e.kind() == TranscriptionError::Kind::cancelled;
  } catch (...) {
    return false;
  }
}

// Empty when OpenAI is not set up; `gatherKnowledge` then leaves document search unconfigured.
std::string powerModeOpenAIKey(const SharedSettings& settings) {
  auto config = settings.providers().getAIProviderConfig(AIProvider::openAI);
  return config ? config->apiKey : std::string();
}

}  // namespace

// ---- The run ----

asio::awaitable<void> PowerModeOrchestrator::performRun(int run, std::string text, RunKind kind,
                                                        std::optional<std::set<platform::UUID>> selectedOutputActionIds) {
  // Holds the orchestrator across the awaits below. `gatherKnowledge` and `deliver` take no such
  // hold of their own and rely on this one while they are awaited here.
  auto self = shared_from_this();
  // Asked after each await whether `run` is still the current one. The check has to come before a
  // member or published field is written, because a newer run may already be using the same
  // fields.
  const auto life = token_.watch();
  transcribedText = text;
  const std::string processed = settings_.applyVocabulary(text);
  // From here on the text with the vocabulary applied is the user input: it is searched with,
  // prompted with, stored in the version and reused by the follow-ups.
  transcribedText = processed;
  state = PowerModeExecutionState::step(RunStep::thinking);

  // Cleared even when nothing is enabled, since `makePromptInput` reads this member and would
  // otherwise carry an earlier run's results into the prompt.
  inputActionResults_.clear();
  std::vector<InputAction> enabled;
  for (const auto& a : powerMode_.inputActions)
    if (a.isEnabled) enabled.push_back(a);
  if (!enabled.empty()) {
    try {
      auto results = co_await token_.guard(inputActions_->execute(std::move(enabled)));
      if (!life->isCurrent(run)) co_return;
      inputActionResults_ = std::move(results);
      log("Executed " + std::to_string(inputActionResults_.size()) + " input actions", "PowerMode", RunLevel::info);
    } catch (...) {
      // An ended run often lands here because its await was cancelled. That must not show as an
      // error over whatever replaced it.
      if (!life->isCurrent(run)) co_return;
      log("Input action failed: " + sanitizedForLog(std::current_exception()), "PowerMode", RunLevel::error);
      // An exception from the input actions ends the run, unlike a failed knowledge query. A
      // single action that reports its error in its result does not: `makePromptInput` just leaves
      // it out.
      failRun(std::current_exception());
      co_return;
    }
  }

  // Cleared outside the condition for the same reason as the input results: a run that fetches
  // nothing must not prompt with old content.
  webhookContextResults_.clear();
  if (!powerMode_.enabledWebhookIds.empty() && !settings_.webhooksOfType(powerMode_, WebhookType::contextSource).empty()) {
    try {
      auto results = co_await token_.guard(webhookExecutor_->fetchContextSources(powerMode_));
      if (!life->isCurrent(run)) co_return;
      webhookContextResults_ = std::move(results);
    } catch (...) {
      // The fetch reports each failure in its results; only an ended run lands here.
      if (!life->isCurrent(run)) co_return;
    }
  }

  // Must come before generation, which reads what this leaves in `lastCombinedRAGResult_`. It
  // handles its own query failures, so no try block is needed here.
  co_await gatherKnowledge(run, processed, kind);
  if (!life->isCurrent(run)) co_return;

  std::string output;
  try {
    // Streams when it can and otherwise asks for the whole reply. A stream cut short after some
    // text returns normally, with a marker at the end, and is then stored and delivered like a
    // full reply.
    output = co_await token_.guard(runGenerationTask(processed));
  } catch (...) {
    if (!life->isCurrent(run)) co_return;
    failRun(std::current_exception());
    co_return;
  }
  if (!life->isCurrent(run)) co_return;

  // The session is copied, changed and assigned back, so observers see one change with the new
  // version already in it. `makeResult` reads the published session, which does not yet hold this
  // version, and numbers it from there.
  auto s = session.get();
  s.addResult(makeResult(processed, output));
  session = s;
  settings_.incrementPowerModeUsage(powerMode_.id);
  // Emptied only now that a new output exists: a run that fails in generation leaves the previous
  // delivery's results and note message in place.
  outputActionResults_.clear();
  noteActionMessage = std::nullopt;
  // Awaited before `complete` is set, so the result screen opens with the action results and any
  // note message already filled in. The references passed stay valid because this coroutine owns
  // the strings.
  co_await deliver(run, processed, output, kind, selectedOutputActionIds);
  if (!life->isCurrent(run)) co_return;

  // Only recorded runs use the mode's note action; handed-over text, chained runs included, skips
  // it.
  if (kind == RunKind::recorded && powerMode_.obsidianAction && powerMode_.obsidianAction->action != ObsidianAction::none) {
    if (auto problem = noteActionProblem(*powerMode_.obsidianAction)) {
      // Nothing to confirm: the result screen says why no note is written.
      log("Obsidian action skipped: " + *problem, "Obsidian", RunLevel::warning);
      noteActionMessage = std::move(problem);
    } else if (powerMode_.obsidianAction->autoExecute) {
      // The task keeps the orchestrator: the screen may let go of it once the run is complete.
      auto write = [self, action = *powerMode_.obsidianAction, output]() -> asio::awaitable<void> {
        co_await self->executeObsidianAction(action, output);
      };
      // co_spawn is given the lambda rather than a started coroutine, so it keeps the captured
      // action and output alive until the write has finished.
      asio::co_spawn(co_await asio::this_coro::executor, std::move(write), asio::detached);
    } else {
      // Without auto-execute nothing is written yet: the action and this exact output wait in the
      // published field for `confirmPendingObsidianAction`.
      pendingObsidianAction = PendingObsidianAction{*powerMode_.obsidianAction, output};
    }
  }
  state = PowerModeExecutionState::complete(session.get());
}

asio::awaitable<void> PowerModeOrchestrator::gatherKnowledge(int run, std::string text, RunKind kind) {
  const auto life = token_.watch();
  // Reset first, so that every early return and the failure path below leave no result, and
  // neither the prompt nor the version's knowledge fields see an earlier run's chunks.
  lastCombinedRAGResult_ = std::nullopt;
  const bool hasDocuments = !powerMode_.knowledgeDocumentIds.empty();
  const bool hasVaults = !powerMode_.obsidianVaultIds.empty();
  const bool manual =
      kind == RunKind::recorded && !selectedObsidianResultIds.get().empty() && !manualObsidianResults.get().empty();
  // Notes picked by hand replace retrieval only in a mode without documents. They need no OpenAI
  // key, as nothing is queried. A mode with documents goes on to query, and its vaults are
  // searched with the text instead.
  if (!hasDocuments) {
    if (manual) {
      state = PowerModeExecutionState::step(RunStep::queryingKnowledge);
      lastCombinedRAGResult_ = CombinedRAGResult{{}, selectedObsidianResults()};
      co_return;
    }
    // Neither documents nor vaults: return before the state changes, so the knowledge step is not
    // shown.
    if (!hasVaults) co_return;
  }
  state = PowerModeExecutionState::step(RunStep::queryingKnowledge);
  try {
    // Configuring is done once and skipped when the knowledge object already reports it. With an
    // empty key the call is not made, and the check further down ends the gathering.
    if (!knowledge_->documentsConfigured()) {
      if (auto key = powerModeOpenAIKey(settings_); !key.empty()) co_await token_.guard(knowledge_->configureDocuments(key));
      if (!life->isCurrent(run)) co_return;
    }
    // Made on first need and kept for later runs. It can still be null after this, which is why
    // the vault query tests it again.
    if (!noteSearch_ && hasVaults) {
      auto made = co_await token_.guard(knowledge_->makeNoteSearch(settings_));
      if (!life->isCurrent(run)) co_return;
      noteSearch_ = std::move(made);
    }
    // Without an OpenAI key nothing is retrieved at all, not even from the vaults.
    if (!knowledge_->documentsConfigured()) co_return;
    std::vector<SimilarityResult> documents;
    if (hasDocuments) {
      documents = co_await token_.guard(knowledge_->queryDocuments(text, powerMode_));
      if (!life->isCurrent(run)) co_return;
    }
    std::vector<ObsidianSearchResult> notes;
    if (hasVaults && noteSearch_) {
      // A local owner keeps the search object alive during the await, even if the member changes
      // meanwhile.
      auto search = noteSearch_;
      notes = co_await token_.guard(search->query(text, powerMode_.obsidianVaultIds, powerMode_.maxObsidianChunks,
                                                  powerMode_.ragConfiguration.similarityThreshold));
      if (!life->isCurrent(run)) co_return;
    }
    // Stored only once both queries have succeeded. If the vault query throws, the document chunks
    // already found are dropped too and the prompt goes without knowledge.
    lastCombinedRAGResult_ = CombinedRAGResult{std::move(documents), std::move(notes)};
  } catch (...) {
    if (!life->isCurrent(run)) co_return;
    // Logged and swallowed: the run continues to generation without retrieved chunks.
    log("RAG/Obsidian query failed (non-fatal): " + sanitizedForLog(std::current_exception()), "RAG", RunLevel::warning);
  }
}

asio::awaitable<void> PowerModeOrchestrator::deliver(int run, const std::string& input, const std::string& output,
                                                     RunKind kind,
                                                     const std::optional<std::set<platform::UUID>>& selectedOutputActionIds) {
  const auto life = token_.watch();
  // A mode whose user emptied its output actions delivers through none, not the older path.
  if (kind == RunKind::recorded && powerMode_.outputActions.empty() && !powerMode_.explicitActions) {
    // This path is for recorded modes with no output actions that the user did not empty on
    // purpose: it copies the output and notifies the webhooks.
    pasteboard_(output);
    if (!powerMode_.enabledWebhookIds.empty()) {
      auto context = activeContext();
      std::optional<std::string> contextName = context ? std::optional(context->name) : std::nullopt;
      // The task owns the executor and copies of its inputs, so it does not depend on the
      // orchestrator. It is not awaited: the run completes without waiting for the webhooks,
      // destinations going before triggers.
      auto hooks = webhookExecutor_;
      auto send = [hooks, mode = powerMode_, input, output, contextName]() -> asio::awaitable<void> {
        co_await hooks->executeOutputDestinations(mode, input, output, contextName);
        co_await hooks->executeAutomationTriggers(mode, input, output, contextName);
      };
      asio::co_spawn(co_await asio::this_coro::executor, std::move(send), asio::detached);
    }
    co_return;
  }
  // No set means every enabled action, while an empty set means none. A disabled action stays out
  // even if its id was selected.
  std::vector<OutputAction> chosen;
  for (const auto& a : powerMode_.outputActions)
    if (a.isEnabled && (!selectedOutputActionIds || selectedOutputActionIds->contains(a.id))) chosen.push_back(a);
  if (!chosen.empty()) {
    try {
      const auto context = activeContext();
      auto results = co_await token_.guard(outputActions_->execute(std::move(chosen), output, powerMode_, input,
                                                                   context ? std::optional(context->name) : std::nullopt));
      if (!life->isCurrent(run)) co_return;
      // If several note actions fail, the loop below leaves the message of the last one.
      outputActionResults_ = std::move(results);
      // A note output action writes nothing yet; the result screen says so instead of silence.
      for (const auto& r : outputActionResults_)
        if (r.actionType == OutputActionType::obsidianSave && !r.success)
          noteActionMessage = "Note not saved: " + r.error.value_or(std::string(displayName(r.actionType)));
      log("Executed " + std::to_string(outputActionResults_.size()) + " output actions", "PowerMode", RunLevel::info);
    } catch (...) {
      if (!life->isCurrent(run)) co_return;
      // A delivery failure does not fail the run: the version is already in the session, and
      // `performRun` goes on to `complete`.
      log("Output action failed: " + sanitizedForLog(std::current_exception()), "PowerMode", RunLevel::error);
    }
  }
  // A handed-over run copies its output after the actions, even if they threw. A recorded run with
  // actions gets no copy from here.
  if (kind == RunKind::handedOver) pasteboard_(output);
}

asio::awaitable<void> PowerModeOrchestrator::processExistingText(std::string text,
                                                                 std::optional<std::set<platform::UUID>> selectedOutputActionIds) {
  auto self = shared_from_this();
  // Ends the run before it and returns the number that the later currency checks compare with.
  const int run = token_.begin();
  transcribedText = text;
  errorMessage = std::nullopt;
  providerNotices = std::vector<std::string>{};
  startTime_ = clock_.now();
  // Handed-over text is never a refinement. Left set, these two would make `prompts` attach the
  // text of an older version.
  refining_ = std::nullopt;
  generationRefines_ = false;
  co_await performRun(run, std::move(text), RunKind::handedOver, std::move(selectedOutputActionIds));
}

PowerModeResult PowerModeOrchestrator::makeResult(const std::string& userInput, const std::string& output) const {
  PowerModeResult r;
  r.id = platform::UUID::random();
  r.powerModeId = powerMode_.id;
  r.powerModeName = powerMode_.name;
  r.userInput = userInput;
  r.markdownOutput = output;
  r.timestamp = clock_.now();
  r.processingDuration = secondsSinceStart();
  // Counts the versions already published, so the caller must add the result afterwards: with two
  // stored, this one is number 3.
  r.versionNumber = static_cast<std::int64_t>(session.get().results.size()) + 1;
  // Knowledge counts only when document chunks reached the prompt.
  if (lastCombinedRAGResult_) {
    const auto& docs = lastCombinedRAGResult_->documentResults;
    // Uses the same cap as `makePromptInput`, so only documents that reached the prompt are
    // listed, each once. Chunks from A, A, B, A, C, D give A, B, C: the sixth is beyond the limit.
    for (std::size_t i = 0; i < docs.size() && i < kPromptChunksPerKind; ++i) {
      const auto& id = docs[i].chunk.documentId;
      if (std::find(r.ragDocumentIds.begin(), r.ragDocumentIds.end(), id) == r.ragDocumentIds.end()) r.ragDocumentIds.push_back(id);
    }
    r.usedRAG = !r.ragDocumentIds.empty();
  }
  r.globalMemoryEnabled = settings_.memory().globalMemoryEnabled.get();
  auto context = activeContext();
  r.contextMemoryEnabled = context && context->useContextMemory;
  r.powerModeMemoryEnabled = powerMode_.memoryEnabled;
  // Empty after a stream that was stopped or broke off. The version then keeps the default
  // provider and model fields and has no token counts.
  if (lastGeneration_) {
    r.provider = lastGeneration_->provider;
    r.model = lastGeneration_->model;
    if (const auto& usage = lastGeneration_->usage) {
      r.inputTokens = usage->input;
      r.outputTokens = usage->output;
    }
  }
  return r;
}

// ---- Chained Power Modes ----

platform::Connection PowerModeOrchestrator::runChainedPowerModes(std::shared_ptr<OutputActionEvents> events,
                                                                 SharedSettings& settings, asio::any_io_executor executor,
                                                                 ChainedRunMaker make, Logger log) {
  // The default maker and the handler below hold `settings` by reference, so it must outlive the
  // returned connection.
  if (!make)
    make = [&settings](const PowerMode& mode, int depth) {
      Dependencies deps;
      deps.settings = &settings;
      // Passes the depth on, so that the new run knows how many chained runs led to it.
      deps.chainDepth = depth;
      return PowerModeOrchestrator::make(mode, std::move(deps));
    };
  if (!log) log = [](std::string m, std::string c, RunLevel l) { SharedLogManager::logDetached(std::move(m), std::move(c), l); };
  return events->chainPowerMode.connect([&settings, executor, make, log](const OutputActionEvents::ChainRequest& request) {
    // Looked up at each request, so a mode edited or deleted since the connection was made is seen
    // as it stands now.
    const auto& modes = settings.powerModes.get();
    auto target = std::find_if(modes.begin(), modes.end(), [&](const PowerMode& m) { return m.id == request.powerModeId; });
    if (target == modes.end()) {
      log("Chained Power Mode not found: " + request.powerModeId.uuidString(), "PowerMode", RunLevel::warning);
      return;
    }
    log("Running chained Power Mode '" + target->name + "' (depth " + std::to_string(request.depth) + ")", "PowerMode",
        RunLevel::info);
    auto run = make(*target, request.depth);
    // The lambda owns the run; nothing else here holds it once the handler returns. No id set is
    // passed, so every enabled output action runs, which can chain further.
    auto body = [run, input = request.input]() -> asio::awaitable<void> { co_await run->processExistingText(input, std::nullopt); };
    asio::co_spawn(executor, std::move(body), asio::detached);
  });
}

// ---- Generation ----

PowerModePromptInput PowerModeOrchestrator::makePromptInput(const std::string& userInput) const {
  PowerModePromptInput input;
  input.powerMode = powerMode_;
  input.userInput = userInput;
  // Each memory goes in only when its own switch is on; the context memory also needs an active
  // context.
  if (settings_.memory().globalMemoryEnabled.get()) input.globalMemory = settings_.memory().globalMemory.get();
  if (auto context = activeContext(); context && context->useContextMemory) input.contextMemory = context->contextMemory;
  if (powerMode_.memoryEnabled) input.powerModeMemory = powerMode_.memory;
  if (lastCombinedRAGResult_) {
    // Takes the first five in the order the search returned them. A mode that retrieves eight
    // chunks still prompts with five, and the same holds for notes.
    const auto& docs = lastCombinedRAGResult_->documentResults;
    for (std::size_t i = 0; i < docs.size() && i < kPromptChunksPerKind; ++i)
      input.ragChunks.push_back({docs[i].documentName, docs[i].chunk.content, docs[i].score});
    const auto& notes = lastCombinedRAGResult_->obsidianResults;
    for (std::size_t i = 0; i < notes.size() && i < kPromptChunksPerKind; ++i)
      input.obsidianChunks.push_back({notes[i].noteTitle, notes[i].vaultName, notes[i].chunkContent, notes[i].similarity});
  }
  // Sources that failed or returned nothing are left out rather than prompted as empty sections;
  // the input actions below are treated alike.
  for (const auto& w : webhookContextResults_)
    if (!w.error && w.content) input.webhookContexts.push_back({w.webhookName, *w.content});
  for (const auto& r : inputActionResults_)
    if (!r.error && r.content) input.inputActionContexts.push_back({r.label, std::string(platform::rawValue(r.actionType)), *r.content});
  return input;
}

std::pair<std::string, std::string> PowerModeOrchestrator::prompts(const std::string& userInput, bool isRegeneration) const {
  auto input = makePromptInput(userInput);
  // Regeneration rules out refinement, so at most one of the two notes is added. The version being
  // refined must be in `input` before either prompt is built.
  const bool refines = generationRefines_ && refining_ && !isRegeneration;
  if (refines) {
    input.selectedText = refining_;
    input.selectedTextSource = std::string(kRefinementSource);
  }
  std::string system = PowerModePromptBuilder::buildSystemPrompt(input);
  if (isRegeneration) system += kRegenerationNote;
  if (refines) system += kRefinementNote;
  return {std::move(system), PowerModePromptBuilder::buildUserMessage(input)};
}

// Needs a non-null provider, so callers test for null first. They call it for its exception and
// ignore the returned pointer.
std::shared_ptr<FormattingProvider> PowerModeOrchestrator::checkedProvider(std::shared_ptr<FormattingProvider> provider) const {
  // Privacy Mode sends nothing to a cloud service: checked before any request is made.
  if (settings_.forcePrivacyMode.get() && !isLocalProvider(provider->providerId()))
    throw TranscriptionError::privacyModeBlocksCloudProvider(std::string(displayName(provider->providerId())));
  return provider;
}

std::shared_ptr<FormattingProvider> PowerModeOrchestrator::chosenLanguageModel() {
  auto chosen = providers_->chooseFormattingProvider(ProviderUsageCategory::powerMode, powerMode_.providerOverride, activeContext());
  noteProviderChoice(chosen.notice, "Language model");
  // May be null when no provider can serve: streaming then declines and `generateOutput` throws.
  // The move is explicit because returning a member of a local would otherwise copy it.
  return std::move(chosen.service);
}

void PowerModeOrchestrator::noteProviderChoice(const std::optional<std::string>& notice, const std::string& task) {
  if (!notice) return;
  auto lines = providerNotices.get();
  // One run can choose twice, for streaming and again for the plain request. The same notice is
  // then shown and logged once.
  if (std::find(lines.begin(), lines.end(), *notice) != lines.end()) return;
  lines.push_back(*notice);
  providerNotices = std::move(lines);
  log(task + " choice passed over: " + *notice, "PowerMode", LogEntry::LogLevel::warning);
}

asio::awaitable<std::string> PowerModeOrchestrator::runGenerationTask(std::string userInput) {
  auto self = shared_from_this();
  // A new task for each run, because a cancelled one stays cancelled. It is stored before
  // streaming starts, so the stop control has something to act on.
  auto task = std::make_shared<PowerModeGenerationTask>(co_await asio::this_coro::executor);
  generationTask = task;
  auto streamed = co_await generateStreamingOutput(userInput, false);
  // Tests whether there is a value, not whether the text is empty: a stream that ended with no
  // text is still an answer and triggers no second request.
  if (streamed) co_return std::move(*streamed);
  state = PowerModeExecutionState::step(RunStep::generating);
  co_return co_await generateOutput(std::move(userInput), false);
}

asio::awaitable<std::optional<std::string>> PowerModeOrchestrator::generateStreamingOutput(std::string userInput,
                                                                                         bool isRegeneration) {
  using namespace asio::experimental::awaitable_operators;
  auto self = shared_from_this();
  if (!settings_.powerModeStreamingEnabled.get()) co_return std::nullopt;
  auto provider = chosenLanguageModel();
  if (!provider) co_return std::nullopt;
  auto streaming = std::dynamic_pointer_cast<StreamingFormattingProvider>(provider);
  if (!streaming || !streaming->supportsStreaming()) co_return std::nullopt;
  // Throws instead of declining, so a provider blocked by Privacy Mode ends the generation and is
  // not tried again without streaming.
  checkedProvider(provider);
  auto [system, user] = prompts(userInput, isRegeneration);
  // Keeps its own reference, since the stop control clears the field while this loop still needs
  // to see the cancellation.
  auto task = generationTask ? generationTask : std::make_shared<PowerModeGenerationTask>(co_await asio::this_coro::executor);
  // Filled again only if the stream ends normally, so a partial text is never credited with the
  // previous generation's model and tokens.
  lastGeneration_ = std::nullopt;

  std::string text;
  state = PowerModeExecutionState::streaming(text);
  bool cancelled = false;
  std::exception_ptr failure;
  try {
    auto stream = co_await streaming->formatStreaming(user, FormattingMode::raw, system, std::nullopt);
    while (true) {
      // Catches a stop that came while the stream was being opened, before waiting for a piece.
      if (task->isCancelled()) {
        cancelled = true;
        break;
      }
      // The race waits for the first branch that succeeds: a failing stream must reach it as a
      // value, or the wait would run on until the stop.
      auto got = co_await (platform::detail::failureAsValue(stream.next()) || task->cancelled());
      if (got.index() == 1) std::rethrow_exception(std::get<1>(got));
      if (got.index() == 2) {
        cancelled = true;
        break;
      }
      auto& piece = std::get<0>(got);
      if (!piece) break;
      // Checked per piece before it is used: a piece after the stop is dropped.
      if (task->isCancelled()) {
        cancelled = true;
        break;
      }
      text += *piece;
      // Publishes the whole text so far, not the piece: "Hel" then "lo" shows "Hel" and then
      // "Hello".
      state = PowerModeExecutionState::streaming(text);
    }
  } catch (...) {
    failure = std::current_exception();
    // An aborted request is treated as a stop, which decides between the cancelled and the
    // interrupted marker below.
    cancelled = isCancellation(failure);
  }
  if (!cancelled && !failure) {
    // The stream has ended: the service's counts (if it sent any) are recorded by now.
    lastGeneration_ = GenerationUse{provider->providerId(), provider->model(), provider->lastUsage()};
    co_return text;
  }
  // With nothing to keep, the generation fails: a stop as the cancelled error, a broken stream
  // with its original exception.
  if (text.empty()) {
    if (cancelled) throw TranscriptionError(TranscriptionError::Kind::cancelled);
    std::rethrow_exception(failure);
  }
  co_return text + (cancelled ? kCancelledMarker : kInterruptedMarker);
}

asio::awaitable<std::string> PowerModeOrchestrator::generateOutput(std::string userInput, bool isRegeneration) {
  auto self = shared_from_this();
  auto provider = chosenLanguageModel();
  if (!provider) throw PowerModeRunFailure(kNoAIProviderMessage);
  checkedProvider(provider);
  auto [system, user] = prompts(userInput, isRegeneration);
  // Cleared before the request, so a failed one leaves no model behind; the usage is read only
  // once the reply has arrived.
  lastGeneration_ = std::nullopt;
  auto output = co_await provider->format(user, FormattingMode::raw, system, std::nullopt);
  lastGeneration_ = GenerationUse{provider->providerId(), provider->model(), provider->lastUsage()};
  co_return output;
}

asio::awaitable<void> PowerModeOrchestrator::answerQuestion(std::string answer) {
  auto self = shared_from_this();
  const int run = token_.begin();
  // The answer is appended to the input and stays there, so a later answer or regeneration sees
  // the whole exchange: "Plan a trip" becomes "Plan a trip", a blank line and "User answered: in
  // May".
  transcribedText = transcribedText.get() + kAnswerSeparator + answer;
  // Each version's time is its own generation's, not the time since the first run began.
  startTime_ = clock_.now();
  state = PowerModeExecutionState::step(RunStep::generating);
  co_await finishFollowUp(run, transcribedText.get(), false, true);
}

asio::awaitable<void> PowerModeOrchestrator::regenerate() {
  auto self = shared_from_this();
  // Checked before a new run begins, so a call with nothing to regenerate does not end the current
  // one.
  if (transcribedText.get().empty()) co_return;
  const int run = token_.begin();
  startTime_ = clock_.now();
  state = PowerModeExecutionState::step(RunStep::generating);
  co_await finishFollowUp(run, transcribedText.get(), true, false);
}

// Shared end of both follow-ups. It gathers nothing anew: the prompt reuses the knowledge, webhook
// and input results of the last run. The reply is not streamed, and callers must hold the
// orchestrator and have begun `run`.
asio::awaitable<void> PowerModeOrchestrator::finishFollowUp(int run, std::string userInput, bool isRegeneration,
                                                            bool countUsage) {
  const auto life = token_.watch();
  std::string output;
  try {
    output = co_await token_.guard(generateOutput(userInput, isRegeneration));
  } catch (...) {
    if (!life->isCurrent(run)) co_return;
    // The session has not been touched at this point, so the earlier versions remain.
    failRun(std::current_exception());
    co_return;
  }
  if (!life->isCurrent(run)) co_return;
  auto s = session.get();
  s.addResult(makeResult(userInput, output));
  session = s;
  // An answer counts as another use of the mode, a regeneration does not.
  if (countUsage) settings_.incrementPowerModeUsage(powerMode_.id);
  // A follow-up is delivered by this copy alone: no output actions, webhooks or note action run
  // for it.
  pasteboard_(output);
  state = PowerModeExecutionState::complete(session.get());
}

}  // namespace orvale
