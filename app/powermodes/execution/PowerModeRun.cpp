/*
 * Takes a text through the stages of a Power Mode run and leaves a new version in the
 * orchestrator's session. performRun gathers input-action, webhook and knowledge results into
 * orchestrator fields, and prompts later builds the model's messages from them. Generation tries
 * streaming first and makes one plain request when streaming cannot be used; the output is stored
 * in the session before it is delivered. Answers and regenerations skip the gathering and reuse
 * those fields as they stand. After each guarded wait the run number is checked again, and a run
 * that is no longer current returns without further writes to the orchestrator.
 */
#include "app/powermodes/execution/PowerModeRun.h"

#include "app/persistence/MemorySettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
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
    // Walks back over scheme characters, but not past `at`, so text that an earlier pass already
    // copied cannot be copied twice.
    std::size_t schemeStart = found;
    while (schemeStart > at && (std::isalnum(static_cast<unsigned char>(text[schemeStart - 1])) != 0 ||
                                text[schemeStart - 1] == '+' || text[schemeStart - 1] == '-' || text[schemeStart - 1] == '.'))
      --schemeStart;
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
    // When the host scan stopped at "@", hostEnd still points there, so the mark for cut text is
    // added even if no path followed the host.
    if (urlEnd > hostEnd) out += "/…";
    at = urlEnd;
  }
  out.append(text.substr(std::min(at, text.size())));
  return out;
}

// Rethrows the stored failure to get at its type. LogSanitizer runs first and the URLs are
// shortened in what it returns; a failure not derived from std::exception has no text to show and
// gets a fixed one.
std::string sanitizedForLog(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return withURLsShortened(LogSanitizer::sanitizeError(e));
  } catch (...) {
    return "unknown error";
  }
}

// A stop can surface in two forms: as asio's operation_aborted from a wait that was cut off, or as
// a TranscriptionError of kind cancelled. Both must count, or generateStreamingOutput would mark a
// stopped text as interrupted by an error.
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

// A missing provider configuration and a blank key both come back as an empty string, which
// gatherKnowledge takes as "do not configure the documents".
std::string powerModeOpenAIKey(const SharedSettings& settings) {
  auto config = settings.providers().getAIProviderConfig(AIProvider::openAI);
  return config ? config->apiKey : std::string();
}

}  // namespace

// ---- The run ----

asio::awaitable<void> PowerModeRun::performRun(int run, std::string text, Kind kind,
                                                        std::optional<std::set<platform::UUID>> selectedOutputActionIds) {
  // Holds the orchestrator, and with it this object, until the coroutine ends; without it the
  // screen could release both while a wait is pending.
  auto self = o_.shared_from_this();
  const auto life = o_.token_.watch();
  o_.transcribedText = text;
  const std::string processed = o_.settings_.applyVocabulary(text);
  // The vocabulary-corrected text replaces the raw one, because regenerate and answerQuestion
  // later start from transcribedText and should send the model the same words as this run.
  o_.transcribedText = processed;
  o_.state = PowerModeExecutionState::step(RunStep::thinking);

  // Emptied even if the mode has no enabled input action: makePromptInput reads this field on
  // every generation and would otherwise put an earlier run's results into the new prompt.
  o_.inputActionResults_.clear();
  std::vector<InputAction> enabled;
  for (const auto& a : o_.powerMode_.inputActions)
    if (a.isEnabled) enabled.push_back(a);
  if (!enabled.empty()) {
    try {
      auto results = co_await o_.token_.guard(o_.inputActions_->execute(std::move(enabled)));
      if (!life->isCurrent(run)) co_return;
      o_.inputActionResults_ = std::move(results);
      o_.log("Executed " + std::to_string(o_.inputActionResults_.size()) + " input actions", "PowerMode", RunLevel::info);
    } catch (...) {
      if (!life->isCurrent(run)) co_return;
      // A thrown input failure ends the run here, unlike webhook and knowledge failures, which let
      // it go on. A single result that carries its own error does not throw and is merely left out
      // of the prompt.
      o_.log("Input action failed: " + sanitizedForLog(std::current_exception()), "PowerMode", RunLevel::error);
      o_.failRun(std::current_exception());
      co_return;
    }
  }

  o_.webhookContextResults_.clear();
  if (!o_.powerMode_.enabledWebhookIds.empty() && !o_.settings_.webhooksOfType(o_.powerMode_, WebhookType::contextSource).empty()) {
    try {
      auto results = co_await o_.token_.guard(o_.webhookExecutor_->fetchContextSources(o_.powerMode_));
      if (!life->isCurrent(run)) co_return;
      o_.webhookContextResults_ = std::move(results);
    } catch (...) {
      // The fetch reports each failure in its results; only an ended run lands here.
      if (!life->isCurrent(run)) co_return;
    }
  }

  // Reports no failure of its own, since it logs and swallows them. The check below is still
  // needed, as it also returns early when the run ended during one of its waits.
  co_await gatherKnowledge(run, processed, kind);
  if (!life->isCurrent(run)) co_return;

  std::string output;
  try {
    output = co_await o_.token_.guard(runGenerationTask(processed));
  } catch (...) {
    if (!life->isCurrent(run)) co_return;
    o_.failRun(std::current_exception());
    co_return;
  }
  if (!life->isCurrent(run)) co_return;

  // The session is changed on a copy and assigned back as a whole. This comes before delivery, so
  // the new version is kept even when an output action fails.
  auto s = o_.session.get();
  s.addResult(makeResult(processed, output));
  o_.session = s;
  o_.settings_.incrementPowerModeUsage(o_.powerMode_.id);
  // Both fields are reset before deliver runs, because deliver fills them; resetting them
  // afterwards would wipe the message about a note that was not saved.
  o_.outputActionResults_.clear();
  o_.noteActionMessage = std::nullopt;
  co_await deliver(run, processed, output, kind, selectedOutputActionIds);
  if (!life->isCurrent(run)) co_return;

  if (kind == Kind::recorded && o_.powerMode_.obsidianAction && o_.powerMode_.obsidianAction->action != ObsidianAction::none) {
    if (auto problem = o_.noteActionProblem(*o_.powerMode_.obsidianAction)) {
      // Nothing to confirm: the result screen says why no note is written.
      o_.log("Obsidian action skipped: " + *problem, "Obsidian", RunLevel::warning);
      // From here there are three outcomes for a recorded run: a message why no note is written, a
      // write in the background, or a pending action for the user to confirm. Handed-over text
      // gets none of them.
      o_.noteActionMessage = std::move(problem);
    } else if (o_.powerMode_.obsidianAction->autoExecute) {
      // The task keeps the orchestrator: the screen may let go of it once the run is complete.
      auto write = [self, action = *o_.powerMode_.obsidianAction, output]() -> asio::awaitable<void> {
        co_await self->executeObsidianAction(action, output);
      };
      // The lambda is passed uncalled, so co_spawn keeps its captures for as long as the write
      // runs. Calling it here would leave the coroutine pointing into a lambda that is destroyed
      // when performRun returns. The run completes without waiting for the write.
      asio::co_spawn(co_await asio::this_coro::executor, std::move(write), asio::detached);
    } else {
      o_.pendingObsidianAction = PowerModeOrchestrator::PendingObsidianAction{*o_.powerMode_.obsidianAction, output};
    }
  }
  o_.state = PowerModeExecutionState::complete(o_.session.get());
}

// Fills lastCombinedRAGResult_ or leaves it empty; no failure in here ends the run. With documents
// in the mode, documents and vaults are searched with the text. Without documents, notes picked by
// hand take the place of the vault search, and with neither picks nor vaults it returns before the
// state shows a knowledge step.
asio::awaitable<void> PowerModeRun::gatherKnowledge(int run, std::string text, Kind kind) {
  const auto life = o_.token_.watch();
  o_.lastCombinedRAGResult_ = std::nullopt;
  const bool hasDocuments = !o_.powerMode_.knowledgeDocumentIds.empty();
  const bool hasVaults = !o_.powerMode_.obsidianVaultIds.empty();
  // Picks count only for a recorded run, and only if there is both a selection and a loaded list
  // to select from.
  const bool manual =
      kind == Kind::recorded && !o_.selectedObsidianResultIds.get().empty() && !o_.manualObsidianResults.get().empty();
  if (!hasDocuments) {
    if (manual) {
      o_.state = PowerModeExecutionState::step(RunStep::queryingKnowledge);
      o_.lastCombinedRAGResult_ = CombinedRAGResult{{}, o_.selectedObsidianResults()};
      co_return;
    }
    if (!hasVaults) co_return;
  }
  o_.state = PowerModeExecutionState::step(RunStep::queryingKnowledge);
  try {
    if (!o_.knowledge_->documentsConfigured()) {
      if (auto key = powerModeOpenAIKey(o_.settings_); !key.empty()) co_await o_.token_.guard(o_.knowledge_->configureDocuments(key));
      if (!life->isCurrent(run)) co_return;
    }
    // Made at first need and then kept on the orchestrator, so later runs reuse it. The result may
    // be null, which is why the query below tests it again.
    if (!o_.noteSearch_ && hasVaults) {
      auto made = co_await o_.token_.guard(o_.knowledge_->makeNoteSearch(o_.settings_));
      if (!life->isCurrent(run)) co_return;
      o_.noteSearch_ = std::move(made);
    }
    // Without an OpenAI key nothing is retrieved at all, not even from the vaults.
    if (!o_.knowledge_->documentsConfigured()) co_return;
    std::vector<SimilarityResult> documents;
    if (hasDocuments) {
      documents = co_await o_.token_.guard(o_.knowledge_->queryDocuments(text, o_.powerMode_));
      if (!life->isCurrent(run)) co_return;
    }
    std::vector<ObsidianSearchResult> notes;
    if (hasVaults && o_.noteSearch_) {
      // The local copy keeps the search object alive during the wait, even if the orchestrator's
      // member is replaced meanwhile.
      auto search = o_.noteSearch_;
      notes = co_await o_.token_.guard(search->query(text, o_.powerMode_.obsidianVaultIds, o_.powerMode_.maxObsidianChunks,
                                                  o_.powerMode_.ragConfiguration.similarityThreshold));
      if (!life->isCurrent(run)) co_return;
    }
    // Stored only once both queries have succeeded. If the note query throws, the documents
    // already found are dropped too, and the prompt is built without any knowledge.
    o_.lastCombinedRAGResult_ = CombinedRAGResult{std::move(documents), std::move(notes)};
  } catch (...) {
    if (!life->isCurrent(run)) co_return;
    o_.log("RAG/Obsidian query failed (non-fatal): " + sanitizedForLog(std::current_exception()), "RAG", RunLevel::warning);
  }
}

// The reference parameters point into performRun's frame, so this must be awaited there and not
// spawned on its own. Failures of output actions are logged and swallowed; the run still
// completes.
asio::awaitable<void> PowerModeRun::deliver(int run, const std::string& input, const std::string& output,
                                                     Kind kind,
                                                     const std::optional<std::set<platform::UUID>>& selectedOutputActionIds) {
  const auto life = o_.token_.watch();
  // A mode whose user emptied its output actions delivers through none, not the older path.
  if (kind == Kind::recorded && o_.powerMode_.outputActions.empty() && !o_.powerMode_.explicitActions) {
    o_.pasteboard_(output);
    if (!o_.powerMode_.enabledWebhookIds.empty()) {
      auto context = o_.activeContext();
      std::optional<std::string> contextName = context ? std::optional(context->name) : std::nullopt;
      auto hooks = o_.webhookExecutor_;
      // Everything the sending needs is captured by value, since input and output are references
      // into a run that may finish first. Destinations go before triggers, and nobody waits for
      // either.
      auto send = [hooks, mode = o_.powerMode_, input, output, contextName]() -> asio::awaitable<void> {
        co_await hooks->executeOutputDestinations(mode, input, output, contextName);
        co_await hooks->executeAutomationTriggers(mode, input, output, contextName);
      };
      asio::co_spawn(co_await asio::this_coro::executor, std::move(send), asio::detached);
    }
    co_return;
  }
  // No selection means all enabled actions, while an empty set means none. With A and B enabled
  // and C disabled, no selection runs A and B, the set {B, C} runs only B, and the empty set runs
  // nothing.
  std::vector<OutputAction> chosen;
  for (const auto& a : o_.powerMode_.outputActions)
    if (a.isEnabled && (!selectedOutputActionIds || selectedOutputActionIds->contains(a.id))) chosen.push_back(a);
  if (!chosen.empty()) {
    try {
      const auto context = o_.activeContext();
      auto results = co_await o_.token_.guard(o_.outputActions_->execute(std::move(chosen), output, o_.powerMode_, input,
                                                                   context ? std::optional(context->name) : std::nullopt));
      if (!life->isCurrent(run)) co_return;
      o_.outputActionResults_ = std::move(results);
      // A note output action writes nothing yet; the result screen says so instead of silence.
      for (const auto& r : o_.outputActionResults_)
        if (r.actionType == OutputActionType::obsidianSave && !r.success)
          o_.noteActionMessage = "Note not saved: " + r.error.value_or(std::string(displayName(r.actionType)));
      o_.log("Executed " + std::to_string(o_.outputActionResults_.size()) + " output actions", "PowerMode", RunLevel::info);
    } catch (...) {
      if (!life->isCurrent(run)) co_return;
      o_.log("Output action failed: " + sanitizedForLog(std::current_exception()), "PowerMode", RunLevel::error);
    }
  }
  // Reached after a failed action as well, because the catch above falls through. A recorded run
  // that has output actions gets no copy here; its pasteboard is left to those actions.
  if (kind == Kind::handedOver) o_.pasteboard_(output);
}

// Starts a fresh run for text that did not come from a recording. The fields of an earlier run are
// reset before performRun, above all the two refinement fields: left set, they would make prompts
// add the old selected text to this request.
asio::awaitable<void> PowerModeRun::processExistingText(std::string text,
                                                                 std::optional<std::set<platform::UUID>> selectedOutputActionIds) {
  auto self = o_.shared_from_this();
  const int run = o_.token_.begin();
  o_.transcribedText = text;
  o_.errorMessage = std::nullopt;
  o_.providerNotices = std::vector<std::string>{};
  o_.startTime_ = o_.clock_.now();
  o_.refining_ = std::nullopt;
  o_.generationRefines_ = false;
  co_await performRun(run, std::move(text), Kind::handedOver, std::move(selectedOutputActionIds));
}

// Must be called before the result is added to the session: the version number is the count of
// stored results plus one, so with two stored the new one becomes 3.
PowerModeResult PowerModeRun::makeResult(const std::string& userInput, const std::string& output) const {
  PowerModeResult r;
  r.id = platform::UUID::random();
  r.powerModeId = o_.powerMode_.id;
  r.powerModeName = o_.powerMode_.name;
  r.userInput = userInput;
  r.markdownOutput = output;
  r.timestamp = o_.clock_.now();
  r.processingDuration = o_.secondsSinceStart();
  r.versionNumber = static_cast<std::int64_t>(o_.session.get().results.size()) + 1;
  // Knowledge counts only when document chunks reached the prompt.
  if (o_.lastCombinedRAGResult_) {
    const auto& docs = o_.lastCombinedRAGResult_->documentResults;
    // Uses the same limit as makePromptInput, so the ids name just the documents whose chunks went
    // into the prompt. Chunks from A, A and B within the limit give the ids A and B, in order of
    // first appearance.
    for (std::size_t i = 0; i < docs.size() && i < PowerModeOrchestrator::kPromptChunksPerKind; ++i) {
      const auto& id = docs[i].chunk.documentId;
      if (std::find(r.ragDocumentIds.begin(), r.ragDocumentIds.end(), id) == r.ragDocumentIds.end()) r.ragDocumentIds.push_back(id);
    }
    r.usedRAG = !r.ragDocumentIds.empty();
  }
  r.globalMemoryEnabled = o_.settings_.memory().globalMemoryEnabled.get();
  auto context = o_.activeContext();
  r.contextMemoryEnabled = context && context->useContextMemory;
  r.powerModeMemoryEnabled = o_.powerMode_.memoryEnabled;
  // Empty after a stream that was stopped or broke off with partial text; provider, model and
  // token counts then keep their defaults.
  if (o_.lastGeneration_) {
    r.provider = o_.lastGeneration_->provider;
    r.model = o_.lastGeneration_->model;
    if (const auto& usage = o_.lastGeneration_->usage) {
      r.inputTokens = usage->input;
      r.outputTokens = usage->output;
    }
  }
  return r;
}

// ---- Generation ----

PowerModePromptInput PowerModeRun::makePromptInput(const std::string& userInput) const {
  // Each memory is copied only when its own switch is on; otherwise its field stays at the
  // default. Webhook and input-action results enter only if they have content and no error, so a
  // failed source is simply absent from the prompt.
  PowerModePromptInput input;
  input.powerMode = o_.powerMode_;
  input.userInput = userInput;
  if (o_.settings_.memory().globalMemoryEnabled.get()) input.globalMemory = o_.settings_.memory().globalMemory.get();
  if (auto context = o_.activeContext(); context && context->useContextMemory) input.contextMemory = context->contextMemory;
  if (o_.powerMode_.memoryEnabled) input.powerModeMemory = o_.powerMode_.memory;
  if (o_.lastCombinedRAGResult_) {
    const auto& docs = o_.lastCombinedRAGResult_->documentResults;
    for (std::size_t i = 0; i < docs.size() && i < PowerModeOrchestrator::kPromptChunksPerKind; ++i)
      input.ragChunks.push_back({docs[i].documentName, docs[i].chunk.content, docs[i].score});
    const auto& notes = o_.lastCombinedRAGResult_->obsidianResults;
    for (std::size_t i = 0; i < notes.size() && i < PowerModeOrchestrator::kPromptChunksPerKind; ++i)
      input.obsidianChunks.push_back({notes[i].noteTitle, notes[i].vaultName, notes[i].chunkContent, notes[i].similarity});
  }
  for (const auto& w : o_.webhookContextResults_)
    if (!w.error && w.content) input.webhookContexts.push_back({w.webhookName, *w.content});
  for (const auto& r : o_.inputActionResults_)
    if (!r.error && r.content) input.inputActionContexts.push_back({r.label, std::string(platform::rawValue(r.actionType)), *r.content});
  return input;
}

// Returns the system prompt first and the user message second. A regeneration never refines, so at
// most one of the two notes is appended. The selected text has to be set before either builder is
// called, as both read the same input.
std::pair<std::string, std::string> PowerModeRun::prompts(const std::string& userInput, bool isRegeneration) const {
  auto input = makePromptInput(userInput);
  const bool refines = o_.generationRefines_ && o_.refining_ && !isRegeneration;
  if (refines) {
    input.selectedText = o_.refining_;
    input.selectedTextSource = std::string(PowerModeOrchestrator::kRefinementSource);
  }
  std::string system = PowerModePromptBuilder::buildSystemPrompt(input);
  if (isRegeneration) system += PowerModeOrchestrator::kRegenerationNote;
  if (refines) system += PowerModeOrchestrator::kRefinementNote;
  return {std::move(system), PowerModePromptBuilder::buildUserMessage(input)};
}

// Expects a non-null provider; callers test for that first and call this before building prompts.
// A blocked provider causes a throw, not a switch to another one.
std::shared_ptr<FormattingProvider> PowerModeRun::checkedProvider(std::shared_ptr<FormattingProvider> provider) const {
  // Privacy Mode sends nothing to a cloud service: checked before any request is made.
  if (o_.settings_.forcePrivacyMode.get() && !isLocalProvider(provider->providerId()))
    throw TranscriptionError::privacyModeBlocksCloudProvider(std::string(displayName(provider->providerId())));
  return provider;
}

// May return null, which the streaming path takes as "not possible" and generateOutput turns into
// a failure. When streaming is declined, the choice is made a second time for the plain request.
std::shared_ptr<FormattingProvider> PowerModeRun::chosenLanguageModel() {
  auto chosen = o_.providers_->chooseFormattingProvider(ProviderUsageCategory::powerMode, o_.powerMode_.providerOverride, o_.activeContext());
  o_.noteProviderChoice(chosen.notice, "Language model");
  return std::move(chosen.service);
}

asio::awaitable<std::string> PowerModeRun::runGenerationTask(std::string userInput) {
  auto self = o_.shared_from_this();
  auto task = std::make_shared<PowerModeGenerationTask>(co_await asio::this_coro::executor);
  // Published before the first request, so that a stop can reach the stream through the
  // orchestrator while it is running.
  o_.generationTask = task;
  auto streamed = co_await generateStreamingOutput(userInput, false);
  // Tests whether there is a value, not whether there is text: a stream that ended normally
  // without a word counts as the answer and no second request follows.
  if (streamed) co_return std::move(*streamed);
  o_.state = PowerModeExecutionState::step(RunStep::generating);
  co_return co_await generateOutput(std::move(userInput), false);
}

// An empty optional means that no request was made and the caller should use generateOutput. Once
// a request is made, the outcome is the full text, the partial text with a marker, or a throw if
// nothing had arrived.
asio::awaitable<std::optional<std::string>> PowerModeRun::generateStreamingOutput(std::string userInput,
                                                                                         bool isRegeneration) {
  using namespace asio::experimental::awaitable_operators;
  auto self = o_.shared_from_this();
  if (!o_.settings_.powerModeStreamingEnabled.get()) co_return std::nullopt;
  auto provider = chosenLanguageModel();
  if (!provider) co_return std::nullopt;
  auto streaming = std::dynamic_pointer_cast<StreamingFormattingProvider>(provider);
  if (!streaming || !streaming->supportsStreaming()) co_return std::nullopt;
  checkedProvider(provider);
  auto [system, user] = prompts(userInput, isRegeneration);
  auto task = o_.generationTask ? o_.generationTask : std::make_shared<PowerModeGenerationTask>(co_await asio::this_coro::executor);
  o_.lastGeneration_ = std::nullopt;

  std::string text;
  o_.state = PowerModeExecutionState::streaming(text);
  bool cancelled = false;
  std::exception_ptr failure;
  try {
    auto stream = co_await streaming->formatStreaming(user, FormattingMode::raw, system, std::nullopt);
    while (true) {
      if (task->isCancelled()) {
        cancelled = true;
        break;
      }
      // The race waits for the first branch that succeeds: a failing stream must reach it as a
      // value, or the wait would run on until the stop.
      auto got = co_await (platform::detail::failureAsValue(stream.next()) || task->cancelled());
      // failureAsValue adds two alternatives to the race's result: index 0 holds a piece, 1 the
      // stream's failure and 2 the stop. The rethrow leads to the catch below, where a
      // cancellation in disguise is told from a real failure.
      if (got.index() == 1) std::rethrow_exception(std::get<1>(got));
      if (got.index() == 2) {
        cancelled = true;
        break;
      }
      auto& piece = std::get<0>(got);
      // An empty piece value is the normal end of the stream.
      if (!piece) break;
      // Checked per piece before it is used: a piece after the stop is dropped.
      if (task->isCancelled()) {
        cancelled = true;
        break;
      }
      text += *piece;
      // Publishes the whole text so far, not the piece: "Hello" and " there" show as "Hello", then
      // "Hello there".
      o_.state = PowerModeExecutionState::streaming(text);
    }
  } catch (...) {
    failure = std::current_exception();
    cancelled = isCancellation(failure);
  }
  if (!cancelled && !failure) {
    // The stream has ended: the service's counts (if it sent any) are recorded by now.
    o_.lastGeneration_ = PowerModeOrchestrator::GenerationUse{provider->providerId(), provider->model(), provider->lastUsage()};
    co_return text;
  }
  if (text.empty()) {
    if (cancelled) throw TranscriptionError(TranscriptionError::Kind::cancelled);
    std::rethrow_exception(failure);
  }
  // Partial text is returned like a normal output, so performRun stores and delivers it, marker
  // included. lastGeneration_ stays empty, as usage is only read after a complete stream.
  co_return text + (cancelled ? PowerModeOrchestrator::kCancelledMarker : PowerModeOrchestrator::kInterruptedMarker);
}

asio::awaitable<std::string> PowerModeRun::generateOutput(std::string userInput, bool isRegeneration) {
  auto self = o_.shared_from_this();
  auto provider = chosenLanguageModel();
  if (!provider) throw PowerModeRunFailure(PowerModeOrchestrator::kNoAIProviderMessage);
  checkedProvider(provider);
  auto [system, user] = prompts(userInput, isRegeneration);
  // Cleared before the request and set after it, since lastUsage belongs to the request that has
  // just finished; a throw in between leaves no figures from an earlier generation.
  o_.lastGeneration_ = std::nullopt;
  auto output = co_await provider->format(user, FormattingMode::raw, system, std::nullopt);
  o_.lastGeneration_ = PowerModeOrchestrator::GenerationUse{provider->providerId(), provider->model(), provider->lastUsage()};
  co_return output;
}

// The answer is appended to transcribedText, so the model gets the request and all answers so far,
// and a later regenerate includes them. It counts as a use of the mode, which a regeneration does
// not.
asio::awaitable<void> PowerModeRun::answerQuestion(std::string answer) {
  auto self = o_.shared_from_this();
  const int run = o_.token_.begin();
  o_.transcribedText = o_.transcribedText.get() + PowerModeOrchestrator::kAnswerSeparator + answer;
  // Each version's time is its own generation's, not the time since the first run began.
  o_.startTime_ = o_.clock_.now();
  o_.state = PowerModeExecutionState::step(RunStep::generating);
  co_await finishFollowUp(run, o_.transcribedText.get(), false, true);
}

asio::awaitable<void> PowerModeRun::regenerate() {
  auto self = o_.shared_from_this();
  // Returns before begin, so calling this with nothing to regenerate does not displace a run that
  // is under way.
  if (o_.transcribedText.get().empty()) co_return;
  const int run = o_.token_.begin();
  o_.startTime_ = o_.clock_.now();
  o_.state = PowerModeExecutionState::step(RunStep::generating);
  co_await finishFollowUp(run, o_.transcribedText.get(), true, false);
}

// Shared end of both follow-ups: one unstreamed generation, a new version in the session and a
// copy to the pasteboard. Output actions, webhooks and note actions are not run again.
asio::awaitable<void> PowerModeRun::finishFollowUp(int run, std::string userInput, bool isRegeneration,
                                                            bool countUsage) {
  const auto life = o_.token_.watch();
  std::string output;
  try {
    output = co_await o_.token_.guard(generateOutput(userInput, isRegeneration));
  } catch (...) {
    if (!life->isCurrent(run)) co_return;
    o_.failRun(std::current_exception());
    co_return;
  }
  if (!life->isCurrent(run)) co_return;
  auto s = o_.session.get();
  s.addResult(makeResult(userInput, output));
  o_.session = s;
  if (countUsage) o_.settings_.incrementPowerModeUsage(o_.powerMode_.id);
  o_.pasteboard_(output);
  o_.state = PowerModeExecutionState::complete(o_.session.get());
}

}  // namespace orvale
