#include "app/powermodes/execution/PowerModeOrchestrator.h"

#include "app/dictation/CatalogueTestSupport.h"
#include "app/persistence/MemorySettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/powermodes/execution/PowerModeTestSupport.h"
#include "app/share/ShareImportRecords.h"
#include "core/networking/HTTPClient.h"
#include "platform/json/JSONCoding.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProviderPeers.h"
#include "tests/support/RecordingAudioOutput.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvale {
namespace {

using testing::PowerModeHome;
using testing::ScriptedKnowledge;
using testing::ScriptedProviders;
using Level = LogEntry::LogLevel;
using Step = PowerModeExecutionState::Step;
using ::testing::HasSubstr;

std::string stateName(const PowerModeExecutionState& s) {
  if (std::holds_alternative<PowerModeExecutionState::Streaming>(s.value)) return "streaming";
  if (std::holds_alternative<PowerModeExecutionState::Complete>(s.value)) return "complete";
  if (auto* e = std::get_if<PowerModeExecutionState::Error>(&s.value)) return "error: " + e->message;
  switch (std::get<Step>(s.value)) {
    case Step::idle: return "idle";
    case Step::obsidianSearch: return "obsidianSearch";
    case Step::recording: return "recording";
    case Step::transcribing: return "transcribing";
    case Step::thinking: return "thinking";
    case Step::queryingKnowledge: return "queryingKnowledge";
    case Step::generating: return "generating";
    default: return "other";
  }
}

struct RunFixture {
  PowerModeHome home;
  std::shared_ptr<testing::FakeRecorder> recorder =
      std::make_shared<testing::FakeRecorder>(home.dictation.home.home.path() / "recordings");
  std::shared_ptr<ScriptedProviders> providers = std::make_shared<ScriptedProviders>();
  // The real providers in place of the scripted ones when set.
  std::shared_ptr<ProviderFactoryProtocol> providerFactory;
  std::optional<std::optional<platform::UUID>> context;  // the run's own context when set
  std::shared_ptr<ScriptedKnowledge> knowledge = std::make_shared<ScriptedKnowledge>();
  std::shared_ptr<testing::RecordingAudioOutput> speaker =
      std::make_shared<testing::RecordingAudioOutput>(home.loop.get_executor(), home.clock);
  std::optional<std::string> clipboard;
  PowerMode mode = [] {
    auto m = PowerMode::make("Writer", "Rewrite the request.");
    m.outputActions.clear();
    return m;
  }();
  std::vector<std::string> states;

  std::shared_ptr<PowerModeOrchestrator> make(const PowerMode& m) {
    PowerModeOrchestrator::Dependencies d;
    home.addExecutors(d, home.clock, speaker, [this] { return clipboard; });
    d.settings = &home.settings;
    d.recorder = recorder;
    d.providers = providerFactory ? providerFactory : providers;
    d.knowledge = knowledge;
    d.history = &home.dictation.home.history;
    d.pasteboard = home.dictation.pasteboard();
    d.clock = &home.clock;
    d.log = home.logger();
    d.jitter = [] { return 0.15f; };
    d.context = context;
    auto o = PowerModeOrchestrator::make(m, std::move(d));
    connection = o->state.subscribe([this](const PowerModeExecutionState& s) { states.push_back(stateName(s)); });
    return o;
  }
  std::shared_ptr<PowerModeOrchestrator> make() { return make(mode); }
  void record(PowerModeOrchestrator& o, bool refinement = false) {
    home.await(o.startRecording(refinement));
    if (o.state.get() == PowerModeExecutionState::step(Step::obsidianSearch)) home.await(o.startRecording(refinement));
    home.clock.advance(std::chrono::seconds(2));
    home.await(o.stopRecording());
  }
  std::vector<std::string> pasted() { return home.dictation.pastes(); }
  std::vector<testing::PowerModeLogLine> logged(std::string_view category) {
    std::vector<testing::PowerModeLogLine> out;
    for (auto& l : home.logged())
      if (l.category == category) out.push_back(l);
    return out;
  }
  platform::ScopedConnection connection;
};

SimilarityResult documentChunk(const platform::UUID& document, std::string text) {
  SimilarityResult r;
  r.id = platform::UUID::random();
  r.chunk.id = platform::UUID::random();
  r.chunk.documentId = document;
  r.chunk.content = std::move(text);
  r.score = 0.9f;
  r.documentName = "Handbook";
  return r;
}

ObsidianSearchResult note(std::string title, std::string text) {
  return ObsidianSearchResult{platform::UUID::random(), platform::UUID::random(), "Vault", platform::UUID::random(),
                              title + ".md", title, std::move(text), 0.8f};
}

// ---- State and lifecycle ----

TEST(PowerModeOrchestratorLifecycle, BarsFollowTheLevelWithinZeroAndOne) {
  auto up = [] { return 0.15f; };
  auto down = [] { return -0.15f; };
  EXPECT_EQ(PowerModeOrchestrator::waveform(0, up), (std::array<float, 12>{}));
  for (float bar : PowerModeOrchestrator::waveform(1, up)) {
    EXPECT_LE(bar, 1.0f);
    EXPECT_GE(bar, 0.0f);
  }
  EXPECT_FLOAT_EQ(PowerModeOrchestrator::waveform(0.5f, down)[1], 0.5f - 0.5f * std::sin(0.5f) * 0.15f);
  EXPECT_FLOAT_EQ(PowerModeOrchestrator::waveform(0.5f, up)[0], 0.5f);
}

TEST(PowerModeOrchestratorLifecycle, ANoteVaultModeOpensTheSearchOnlyFromIdleAndWithVaults) {
  RunFixture f;
  auto withVaults = f.mode;
  withVaults.inputConfig.includeObsidianVaults = true;
  withVaults.obsidianVaultIds = {platform::UUID::random()};
  withVaults.defaultObsidianSearchQuery = "standup";
  auto o = f.make(withVaults);
  f.home.await(o->startRecording());
  EXPECT_EQ(stateName(o->state.get()), "obsidianSearch");
  EXPECT_EQ(o->obsidianSearchQuery.get(), "standup");
  const auto picked = platform::UUID::random();
  o->toggleObsidianSelection(picked);
  f.home.await(o->startRecording());  // "Continue"
  EXPECT_EQ(stateName(o->state.get()), "recording");
  EXPECT_TRUE(o->selectedObsidianResultIds.get().contains(picked));

  auto noVaults = f.mode;
  noVaults.inputConfig.includeObsidianVaults = true;
  auto plain = f.make(noVaults);
  f.home.await(plain->startRecording());
  EXPECT_EQ(stateName(plain->state.get()), "recording");
}

TEST(PowerModeOrchestratorLifecycle, ARecordedRunTranscribesUntrimmedStreamsAndDelivers) {
  RunFixture f;
  f.home.settings.powerModes = std::vector<PowerMode>{f.mode};
  auto o = f.make();
  f.record(*o);
  EXPECT_THAT(f.states, ::testing::ElementsAre("recording", "transcribing", "thinking", "streaming", "streaming",
                                               "streaming", "streaming", "complete"));
  EXPECT_EQ(o->transcribedText.get(), "  spoken request  ");
  auto result = o->session.get().currentResult();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->markdownOutput, "Hello there friend");
  EXPECT_EQ(result->userInput, "  spoken request  ");
  EXPECT_EQ(result->versionNumber, 1);
  EXPECT_DOUBLE_EQ(result->processingDuration, 2.0);
  EXPECT_FALSE(result->usedRAG);
  EXPECT_EQ(f.pasted(), std::vector<std::string>{"Hello there friend"});
  EXPECT_EQ(f.home.settings.powerModes.get().front().usageCount, 1);
  EXPECT_FALSE(f.recorder->current) << "the recording is deleted after transcription";
  // The prompt: the system prompt names the mode, the user message carries the input.
  ASSERT_EQ(f.providers->formatter->calls.size(), 1u);
  EXPECT_THAT(*f.providers->formatter->calls[0].system, HasSubstr("Writer"));
  EXPECT_THAT(f.providers->formatter->calls[0].text, HasSubstr("[USER_INPUT]"));
  EXPECT_THAT(f.providers->formatter->calls[0].text, HasSubstr("Rewrite the request."));

  f.record(*o);
  EXPECT_EQ(o->session.get().results.size(), 2u);
  EXPECT_EQ(o->session.get().currentResult()->versionNumber, 2);
}

TEST(PowerModeOrchestratorLifecycle, FailuresKeepTheirOwnTextAndCancelTheRecorder) {
  struct Case {
    const char* name;
    std::function<void(RunFixture&)> arrange;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no transcription provider", [](RunFixture& f) { f.providers->hasTranscriber = false; },
       "No transcription provider is configured. Please set one up in Settings."},
      {"no formatting provider", [](RunFixture& f) { f.providers->hasFormatter = false; },
       "No AI provider is configured. Please set one up in Settings."},
      {"provider error", [](RunFixture& f) { f.providers->transcriber->failure = TranscriptionError::rateLimited(30); },
       *TranscriptionError::rateLimited(30).errorDescription()},
      {"privacy mode and a cloud model",
       [](RunFixture& f) { f.home.settings.forcePrivacyMode = true; },
       "Privacy Mode is on. Anthropic Claude is blocked because it uses cloud processing."},
      {"a required input action", [](RunFixture& f) {
         f.mode.inputActions = {InputAction::clipboard(true)};
       }, "Required action failed: Clipboard is empty or contains non-text data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture f;
    c.arrange(f);
    auto o = f.make();
    f.record(*o);
    EXPECT_EQ(stateName(o->state.get()), "error: " + c.message);
    EXPECT_EQ(o->errorMessage.get(), c.message);
    EXPECT_TRUE(o->session.get().results.empty());
    EXPECT_TRUE(f.pasted().empty());
    EXPECT_FALSE(f.recorder->isRecording());
  }
  // The privacy check comes before any request.
  RunFixture f;
  f.home.settings.forcePrivacyMode = true;
  f.home.settings.powerModeStreamingEnabled = false;
  auto o = f.make();
  f.record(*o);
  EXPECT_TRUE(f.providers->formatter->calls.empty());
}

TEST(PowerModeOrchestratorLifecycle, TheRequiredInputFailureIsLoggedToTheSharedLog) {
  RunFixture f;
  f.mode.inputActions = {InputAction::clipboard(true)};
  auto o = f.make();
  f.record(*o);
  EXPECT_THAT(f.logged("PowerMode"),
              ::testing::Contains(testing::powerModeLine(
                  "PowerMode", Level::error, "Input action failed: Required action failed: Clipboard is empty or contains non-text data")));
}

TEST(PowerModeOrchestratorLifecycle, CancelAndResetEndTheRunThatIsUnderWay) {
  for (bool viaReset : {false, true}) {
    SCOPED_TRACE(viaReset ? "reset" : "cancel");
    RunFixture f;
    f.providers->formatter->gated = true;
    auto o = f.make();
    f.home.await(o->startRecording());
    auto stop = boost::asio::co_spawn(f.home.loop, o->stopRecording(), boost::asio::use_future);
    f.providers->formatter->released = 1;
    ASSERT_TRUE(testing::eventually([&] {
      f.home.settle(1);
      return o->state.get() == PowerModeExecutionState::streaming("Hello");
    }));
    viaReset ? o->reset() : o->cancel();
    f.providers->formatter->released = 3;
    ASSERT_TRUE(f.home.drive(stop));
    f.home.settle();
    EXPECT_EQ(stateName(o->state.get()), "idle");
    EXPECT_TRUE(o->session.get().results.empty()) << "a closed screen gets no version";
    EXPECT_TRUE(f.pasted().empty());
  }
}

TEST(PowerModeOrchestratorLifecycle, CopyResultReplacesOnlyTheCurrentVersion) {
  RunFixture f;
  f.home.settings.powerModeStreamingEnabled = false;
  auto o = f.make();
  for (int i = 0; i < 3; ++i) f.record(*o);
  o->session.modify([](PowerModeSession& s) { s.goToPrevious(); });
  const auto before = o->session.get().results;
  f.home.clock.advance(std::chrono::seconds(5));
  o->copyResult("Edited text");
  const auto& after = o->session.get().results;
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[2], before[2]);
  EXPECT_EQ(after[1].markdownOutput, "Edited text");
  EXPECT_EQ(after[1].versionNumber, 2);
  EXPECT_NE(after[1].id, before[1].id);
  EXPECT_EQ(after[1].timestamp, f.home.clock.now());
  EXPECT_EQ(f.pasted().back(), "Edited text");
}

TEST(PowerModeOrchestratorLifecycle, ActiveContextComesFromTheStoredContextsOnly) {
  RunFixture f;
  auto o = f.make();
  f.home.settings.activeContextId = platform::UUID::random();
  EXPECT_FALSE(o->activeContext());
  ConversationContext c;
  c.id = platform::UUID::random();
  c.name = "Work";
  f.home.settings.contexts = std::vector<ConversationContext>{c};
  f.home.settings.activeContextId = c.id;
  ASSERT_TRUE(o->activeContext());
  EXPECT_EQ(o->activeContext()->name, "Work");
}

// ---- Streaming and generation ----

TEST(PowerModeOrchestratorGeneration, StreamingEndsAsTheTableSays) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::optional<TranscriptionError> failure;
    int cancelAfter;  // pieces received before the stop; -1 never
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"cancelled at the fourth piece", {"a", "b", "c", "d"}, std::nullopt, 3, "abc\n\n*[Generation cancelled]*"},
      {"cancelled before any piece", {"a"}, std::nullopt, 0, "error: Operation was cancelled."},
      {"an empty stream", {}, std::nullopt, -1, ""},
      {"failing after text", {"a", "b"}, TranscriptionError::serverError(500, std::string("boom")), -1,
       "ab\n\n*[Generation interrupted]*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture f;
    f.providers->formatter->pieces = c.pieces;
    f.providers->formatter->failure = c.failure;
    f.providers->formatter->gated = c.cancelAfter >= 0;
    auto o = f.make();
    f.home.await(o->startRecording());
    auto stop = boost::asio::co_spawn(f.home.loop, o->stopRecording(), boost::asio::use_future);
    if (c.cancelAfter >= 0) {
      f.providers->formatter->released = static_cast<std::size_t>(c.cancelAfter);
      ASSERT_TRUE(testing::eventually([&] {
        f.home.settle(1);
        auto text = o->state.get().streamingText();
        return o->generationTask && text && text->size() == static_cast<std::size_t>(c.cancelAfter);
      }));
      o->generationTask->cancel();
      o->generationTask.reset();
      f.providers->formatter->released = 10;
    }
    ASSERT_TRUE(f.home.drive(stop));
    if (c.outcome.starts_with("error")) {
      EXPECT_EQ(stateName(o->state.get()), c.outcome);
      EXPECT_TRUE(o->session.get().results.empty());
    } else {
      EXPECT_EQ(stateName(o->state.get()), "complete");
      ASSERT_TRUE(o->session.get().currentResult());
      EXPECT_EQ(o->session.get().currentResult()->markdownOutput, c.outcome);
    }
    EXPECT_EQ(f.providers->formatter->calls.size(), 1u) << "no second request";
  }
}

TEST(PowerModeOrchestratorGeneration, WithoutStreamingOneRequestIsMade) {
  for (bool settingOff : {true, false}) {
    RunFixture f;
    if (settingOff) f.home.settings.powerModeStreamingEnabled = false;
    else f.providers->formatter->streams = false;
    auto o = f.make();
    f.record(*o);
    EXPECT_THAT(f.states, ::testing::Contains("generating"));
    EXPECT_THAT(f.states, ::testing::Not(::testing::Contains("streaming")));
    EXPECT_EQ(o->session.get().currentResult()->markdownOutput, "Formatted reply");
  }
}

TEST(PowerModeOrchestratorGeneration, AnswersAndRegenerationsAddVersions) {
  RunFixture f;
  f.home.settings.powerModeStreamingEnabled = false;
  f.home.settings.powerModes = std::vector<PowerMode>{f.mode};
  auto o = f.make();
  f.home.await(o->regenerate());
  EXPECT_TRUE(f.providers->formatter->calls.empty()) << "nothing to regenerate yet";
  f.record(*o);
  f.home.await(o->answerQuestion("Formal"));
  f.home.await(o->answerQuestion("Short"));
  EXPECT_EQ(o->transcribedText.get(), "  spoken request  \n\nUser answered: Formal\n\nUser answered: Short");
  EXPECT_EQ(f.home.settings.powerModes.get().front().usageCount, 3);
  f.home.await(o->regenerate());
  EXPECT_EQ(f.home.settings.powerModes.get().front().usageCount, 3) << "a regeneration is no use";
  const auto& calls = f.providers->formatter->calls;
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_FALSE(calls[1].system->ends_with(PowerModeOrchestrator::kRegenerationNote));
  EXPECT_TRUE(calls[3].system->ends_with(PowerModeOrchestrator::kRegenerationNote));
  EXPECT_EQ(o->session.get().results.size(), 4u);
  EXPECT_EQ(o->session.get().currentResult()->versionNumber, 4);
  EXPECT_EQ(stateName(o->state.get()), "complete");
  EXPECT_EQ(f.pasted().size(), 4u);

  f.providers->hasFormatter = false;
  f.home.await(o->regenerate());
  EXPECT_EQ(o->errorMessage.get(), "No AI provider is configured. Please set one up in Settings.");
  EXPECT_EQ(o->session.get().results.size(), 4u);
}

// A version's time is its own generation's: an answer or a regeneration long after the first
// run counts from when it began, not from the first recording.
TEST(PowerModeOrchestratorGeneration, EachVersionTimesItsOwnGeneration) {
  RunFixture f;
  f.home.settings.powerModeStreamingEnabled = false;
  f.providers->formatter->onFormat = [&f] { f.home.clock.advance(std::chrono::milliseconds(500)); };
  auto o = f.make();
  f.record(*o);  // two seconds of speech, then half a second of generation
  EXPECT_DOUBLE_EQ(o->session.get().currentResult()->processingDuration, 2.5);
  f.home.clock.advance(std::chrono::seconds(30));  // the user reads the result
  f.home.await(o->regenerate());
  EXPECT_DOUBLE_EQ(o->session.get().currentResult()->processingDuration, 0.5);
  f.home.clock.advance(std::chrono::seconds(30));
  f.home.await(o->answerQuestion("Shorter"));
  EXPECT_DOUBLE_EQ(o->session.get().currentResult()->processingDuration, 0.5);
}

TEST(PowerModeOrchestratorGeneration, ARefinementCarriesTheCurrentVersion) {
  RunFixture f;
  f.home.settings.powerModeStreamingEnabled = false;
  auto o = f.make();
  f.record(*o);
  f.providers->formatter->reply = "Refined";
  f.record(*o, /*refinement=*/true);
  const auto& calls = f.providers->formatter->calls;
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[1].system->ends_with(PowerModeOrchestrator::kRefinementNote));
  EXPECT_THAT(calls[1].text, HasSubstr("Formatted reply"));
  EXPECT_THAT(calls[0].text, ::testing::Not(HasSubstr("Formatted reply")));
  EXPECT_EQ(o->session.get().currentResult()->versionNumber, 2);
}

TEST(PowerModeOrchestratorGeneration, ThePromptTakesFiveChunksOfEachKindAndOnlyGatheredContent) {
  RunFixture f;
  f.home.settings.powerModeStreamingEnabled = false;
  f.home.settings.providers().configuredAIProviders = std::vector<AIProviderConfig>{testing::DictationSettings::bare(AIProvider::openAI)};
  const auto docA = platform::UUID::random(), docB = platform::UUID::random();
  f.mode.knowledgeDocumentIds = {docA, docB};
  f.mode.obsidianVaultIds = {platform::UUID::random()};
  for (int i = 0; i < 7; ++i) f.knowledge->documents.push_back(documentChunk(i % 2 ? docB : docA, "doc " + std::to_string(i)));
  for (int i = 0; i < 7; ++i) f.knowledge->notes->results.push_back(note("Note " + std::to_string(i), "note " + std::to_string(i)));
  f.clipboard = "from the clipboard";
  f.mode.inputActions = {InputAction::clipboard(false), InputAction::memory(true, false, false, false)};
  auto o = f.make();
  f.record(*o);
  const auto input = o->makePromptInput("x");
  ASSERT_EQ(input.ragChunks.size(), 5u);
  EXPECT_EQ(input.ragChunks[4].content, "doc 4");
  ASSERT_EQ(input.obsidianChunks.size(), 5u);
  ASSERT_EQ(input.inputActionContexts.size(), 1u) << "the memory action had no memory";
  EXPECT_EQ(input.inputActionContexts[0].actionType, "clipboard");
  EXPECT_EQ(input.inputActionContexts[0].content, "from the clipboard");
  auto result = o->session.get().currentResult();
  EXPECT_TRUE(result->usedRAG);
  EXPECT_EQ(result->ragDocumentIds, (std::vector<platform::UUID>{docA, docB}));
  EXPECT_EQ(f.knowledge->configuredKeys, std::vector<std::string>{"sk-test"});
  ASSERT_EQ(f.knowledge->notes->queries.size(), 1u);
  EXPECT_EQ(f.knowledge->notes->queries[0].limit, f.mode.maxObsidianChunks);
  EXPECT_FLOAT_EQ(f.knowledge->notes->queries[0].minSimilarity, f.mode.ragConfiguration.similarityThreshold);
}

// ---- Knowledge ----

TEST(PowerModeOrchestratorKnowledge, TheKnowledgeTable) {
  struct Case {
    const char* name;
    bool documents, vaults, picked, key;
    std::optional<RAGOrchestratorError> failure;
    bool queryingKnowledge;
    std::size_t noteQueries;
    std::optional<std::size_t> notesUsed;  // none: no knowledge result at all
    std::size_t warnings;
  };
  const std::vector<Case> cases = {
      {"nothing", false, false, false, true, std::nullopt, false, 0, std::nullopt, 0},
      {"picked notes without documents", false, true, true, true, std::nullopt, true, 0, 1, 0},
      {"vaults alone", false, true, false, true, std::nullopt, true, 1, 2, 0},
      {"documents win over picked notes", true, true, true, true, std::nullopt, true, 1, 2, 0},
      {"no OpenAI key", true, true, false, false, std::nullopt, true, 0, std::nullopt, 0},
      {"a failing document query skips the vaults", true, true, false, true, RAGOrchestratorError::noRelevantChunksFound(),
       true, 0, std::nullopt, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture f;
    f.home.settings.powerModeStreamingEnabled = false;
    if (c.key)
      f.home.settings.providers().configuredAIProviders = std::vector<AIProviderConfig>{testing::DictationSettings::bare(AIProvider::openAI)};
    if (c.documents) f.mode.knowledgeDocumentIds = {platform::UUID::random()};
    if (c.vaults) f.mode.obsidianVaultIds = {platform::UUID::random()};
    f.knowledge->documentFailure = c.failure;
    f.knowledge->notes->results = {note("A", "a"), note("B", "b")};
    auto o = f.make();
    if (c.vaults) f.home.await(o->startRecording());  // the note search opens first
    if (c.picked) {
      o->manualObsidianResults = std::vector<ObsidianSearchResult>{note("Picked", "picked")};
      o->selectAllObsidianResults();
    }
    f.record(*o);
    EXPECT_EQ(stateName(o->state.get()), "complete");
    EXPECT_EQ(std::count(f.states.begin(), f.states.end(), "queryingKnowledge"), c.queryingKnowledge ? 1 : 0);
    EXPECT_EQ(f.knowledge->notes->queries.size(), c.noteQueries);
    if (c.notesUsed) {
      ASSERT_TRUE(o->lastCombinedRAGResult());
      EXPECT_EQ(o->lastCombinedRAGResult()->obsidianResults.size(), *c.notesUsed);
    } else {
      EXPECT_FALSE(o->lastCombinedRAGResult());
    }
    EXPECT_FALSE(o->session.get().currentResult()->usedRAG) << "no document chunk reached the prompt";
    auto warnings = f.logged("RAG");
    ASSERT_EQ(warnings.size(), c.warnings);
    if (c.warnings) EXPECT_EQ(warnings[0].message, "RAG/Obsidian query failed (non-fatal): " +
                                                       RAGOrchestratorError::noRelevantChunksFound().errorDescription());
  }
}

// ---- Delivery ----

TEST(PowerModeOrchestratorDelivery, WhereTheOutputGoes) {
  struct Case {
    const char* name;
    std::vector<OutputAction> actions;
    std::size_t pastes;
    std::size_t results;
    std::optional<std::string> loggedFailure;
    bool emptiedByTheUser = false;  // the editor saved the empty list on purpose
  };
  auto disabled = OutputAction::clipboard(1, false);
  disabled.isEnabled = false;
  auto send = OutputAction::make(platform::UUID::random(), OutputActionType::insertAndSend, true, true, std::nullopt, 1);
  const std::vector<Case> cases = {
      {"no output actions", {}, 1, 0, std::nullopt},
      {"output actions the user emptied", {}, 0, 0, std::nullopt, true},
      {"all disabled", {disabled}, 0, 0, std::nullopt},
      {"a clipboard action", {OutputAction::clipboard(1, false)}, 1, 1, std::nullopt},
      {"a failing required action", {send, OutputAction::clipboard(2, false)}, 0, 0,
       "Output action failed: Required action failed: Insert & Send is not supported on this platform"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture f;
    f.home.settings.powerModeStreamingEnabled = false;
    f.mode.outputActions = c.actions;
    f.mode.explicitActions = c.emptiedByTheUser;
    auto o = f.make();
    f.record(*o);
    EXPECT_EQ(stateName(o->state.get()), "complete");
    EXPECT_EQ(f.pasted().size(), c.pastes);
    EXPECT_EQ(o->outputActionResults().size(), c.results);
    if (c.loggedFailure)
      EXPECT_THAT(f.logged("PowerMode"), ::testing::Contains(testing::powerModeLine("PowerMode", Level::error, *c.loggedFailure)));
  }
}

// A webhook output action sends what its switches include: the run's input and the active
// context's name among them; switched off, neither goes.
TEST(PowerModeOrchestratorDelivery, AWebhookActionSendsTheInputAndTheContextName) {
  for (const bool included : {true, false}) {
    SCOPED_TRACE(included ? "included" : "left out");
    RunFixture f;
    testing::FakePeer peer;
    peer.on("POST", "/hook", testing::Reply::json(200, "{}"));
    f.home.settings.powerModeStreamingEnabled = false;
    auto hook = testing::webhookNamed("Out", WebhookType::outputDestination, peer.url("/hook"));
    hook.includeInput = included;
    hook.includeContext = included;
    f.home.settings.webhooks = std::vector<Webhook>{hook};
    ConversationContext work;
    work.id = platform::UUID::random();
    work.name = "Work";
    f.home.settings.contexts = std::vector<ConversationContext>{work};
    f.home.settings.activeContextId = work.id;
    f.mode.outputActions = {OutputAction::webhook(hook.id, "Out", 1, false)};
    auto o = f.make();
    f.record(*o);
    ASSERT_EQ(o->outputActionResults().size(), 1u);
    EXPECT_TRUE(o->outputActionResults()[0].success);
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto body = nlohmann::json::parse(requests[0].body);
    if (included) {
      EXPECT_EQ(body.value("input", ""), "  spoken request  ");
      EXPECT_EQ(body.value("contextName", ""), "Work");
    } else {
      EXPECT_FALSE(body.contains("input"));
      EXPECT_FALSE(body.contains("contextName"));
    }
    EXPECT_EQ(body.value("output", ""), "Formatted reply");
  }
}

TEST(PowerModeOrchestratorDelivery, LogLinesKeepNoMoreOfAURLThanItsSchemeAndHost) {
  RunFixture f;
  f.home.settings.powerModeStreamingEnabled = false;
  f.home.desktop->openStatus = 1;  // the browser refuses: the required action fails
  auto open = OutputAction::make(platform::UUID::random(), OutputActionType::openURL, true, true, std::nullopt, 1);
  open.urlTemplate = "https://hooks.example/private/path?token=abc&q={{output}}";
  f.mode.outputActions = {open};
  auto o = f.make();
  f.record(*o);
  EXPECT_EQ(stateName(o->state.get()), "complete");
  bool found = false;
  for (const auto& line : f.home.logged()) {
    EXPECT_EQ(line.message.find("/private"), std::string::npos) << line.message;
    EXPECT_EQ(line.message.find("token"), std::string::npos) << line.message;
    EXPECT_EQ(line.message.find("Formatted"), std::string::npos) << line.message;
    found = found || line.message.starts_with("Output action failed: ");
  }
  EXPECT_TRUE(found);
}

TEST(PowerModeOrchestratorDelivery, ANoteActionRunsAtOnceOrWaitsForConfirmation) {
  for (bool automatic : {true, false}) {
    SCOPED_TRACE(automatic ? "automatic" : "pending");
    RunFixture f;
    f.home.settings.powerModeStreamingEnabled = false;
    ObsidianVault vault;
    vault.id = platform::UUID::random();
    vault.name = "Notes";
    vault.localPath = (f.home.dictation.home.home.path() / "vault").string();
    std::filesystem::create_directories(*vault.localPath);
    f.home.settings.obsidianVaults = std::vector<ObsidianVault>{vault};
    f.mode.obsidianAction = ObsidianActionConfig{ObsidianAction::createNote, vault.id, std::nullopt, automatic};
    auto o = f.make();
    f.record(*o);
    if (!automatic) {
      ASSERT_TRUE(o->pendingObsidianAction.get());
      EXPECT_EQ(o->pendingObsidianAction.get()->content, "Formatted reply");
      f.home.await(o->confirmPendingObsidianAction());
      EXPECT_FALSE(o->pendingObsidianAction.get());
    } else {
      EXPECT_FALSE(o->pendingObsidianAction.get());
    }
    ASSERT_TRUE(testing::eventually([&] {
      f.home.settle(1);
      for (const auto& l : f.logged("Obsidian"))
        if (l.message.starts_with("Created note '")) return true;
      return false;
    }));
    auto lines = f.logged("Obsidian");
    EXPECT_THAT(lines.back().message, HasSubstr("Power Mode Output"));
    EXPECT_THAT(lines.back().message, ::testing::EndsWith("' in vault: Notes"));
  }
}

// A recorded run's note action says on the run what became of the note: a vault that is not on
// this device, or has no folder here, writes nothing and asks nothing; a written note says where.
TEST(PowerModeOrchestratorDelivery, TheNoteActionsOutcomeIsOnTheRun) {
  struct Case {
    const char* name;
    bool known, hasFolder, automatic;
    std::string message;
  } cases[] = {
      {"vault gone, automatic", false, false, true, "Note not saved: its vault is not downloaded on this device"},
      {"vault gone, confirmed", false, false, false, "Note not saved: its vault is not downloaded on this device"},
      {"no folder, automatic", true, false, true,
       "Note not saved: Notes has no folder on this device (set ORVALE_NOTES_FOLDER and download the vault again)"},
      {"no folder, confirmed", true, false, false,
       "Note not saved: Notes has no folder on this device (set ORVALE_NOTES_FOLDER and download the vault again)"},
      {"written", true, true, true, "Created Inbox/Power Mode Output.md in Notes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture f;
    f.home.settings.powerModeStreamingEnabled = false;
    ObsidianVault vault;
    vault.id = platform::UUID::random();
    vault.name = "Notes";
    if (c.hasFolder) {
      vault.localPath = (f.home.dictation.home.home.path() / "vault").string();
      std::filesystem::create_directories(*vault.localPath);
    }
    if (c.known) f.home.settings.obsidianVaults = std::vector<ObsidianVault>{vault};
    f.mode.obsidianAction = ObsidianActionConfig{ObsidianAction::createNote, vault.id, std::nullopt, c.automatic};
    auto o = f.make();
    f.record(*o);
    EXPECT_FALSE(o->pendingObsidianAction.get());
    ASSERT_TRUE(testing::eventually([&] {
      f.home.settle(1);
      return o->noteActionMessage.get().has_value();
    }));
    EXPECT_EQ(*o->noteActionMessage.get(), c.message);
    // The next run starts without the last one's outcome.
    o->reset();
    EXPECT_FALSE(o->noteActionMessage.get());
  }
}

// The note output action, which writes nothing, says so on the run with its reason.
TEST(PowerModeOrchestratorDelivery, ANoteOutputActionSaysOnTheRunThatNothingWasSaved) {
  const auto vaultId = platform::UUID::random();
  struct Case {
    std::optional<platform::UUID> vault;
    std::string message;
  } cases[] = {
      {std::nullopt, "Note not saved: Target vault not specified"},
      {vaultId, "Note not saved: Obsidian save (Create New Note) not yet implemented for vault " + vaultId.uuidString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    RunFixture f;
    f.home.settings.powerModeStreamingEnabled = false;
    f.mode.outputActions = {OutputAction::clipboard(1, false),
                            OutputAction::obsidianSave(2, ObsidianSaveAction::createNote, c.vault, std::nullopt, false, false)};
    auto o = f.make();
    f.record(*o);
    EXPECT_EQ(stateName(o->state.get()), "complete");
    ASSERT_TRUE(o->noteActionMessage.get());
    EXPECT_EQ(*o->noteActionMessage.get(), c.message);
  }
}

TEST(PowerModeOrchestratorDelivery, NoteActionsLogWhatHappened) {
  RunFixture f;
  ObsidianVault vault;
  vault.id = platform::UUID::random();
  vault.name = "Notes";
  vault.localPath = (f.home.dictation.home.home.path() / "vault").string();
  std::filesystem::create_directories(*vault.localPath);
  f.home.settings.obsidianVaults = std::vector<ObsidianVault>{vault};
  auto o = f.make();
  const auto missing = platform::UUID::random();
  f.home.await(o->executeObsidianAction({ObsidianAction::appendToDaily, missing, std::nullopt, false}, "x"));
  f.home.await(o->executeObsidianAction({ObsidianAction::appendToNote, vault.id, std::nullopt, false}, "x"));
  f.home.await(o->executeObsidianAction({ObsidianAction::appendToNote, vault.id, "../outside", false}, "x"));
  f.home.await(o->executeObsidianAction({ObsidianAction::none, vault.id, std::nullopt, false}, "x"));
  auto lines = f.logged("Obsidian");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].message, "Obsidian action failed: vault not found " + missing.uuidString());
  EXPECT_EQ(lines[1].message, "Obsidian action failed: no target note specified");
  EXPECT_THAT(lines[2].message, ::testing::StartsWith("Obsidian action failed: "));
  EXPECT_FALSE(std::filesystem::exists(f.home.dictation.home.home.path() / "outside.md"));
}

TEST(PowerModeOrchestratorDelivery, HandedOverTextRunsTheSelectedActionsAndAlwaysPastes) {
  RunFixture f;
  f.home.settings.powerModeStreamingEnabled = false;
  auto notify = OutputAction::notification(std::string("Done"), 1, false);
  auto other = OutputAction::notification(std::string("Other"), 2, false);
  f.mode.outputActions = {notify, other};
  f.mode.enabledWebhookIds = {platform::UUID::random()};
  f.mode.obsidianAction = ObsidianActionConfig{ObsidianAction::appendToDaily, platform::UUID::random(), std::nullopt, false};
  auto o = f.make();
  o->manualObsidianResults = std::vector<ObsidianSearchResult>{note("Picked", "picked")};
  o->selectAllObsidianResults();
  f.home.await(o->processExistingText("shared text", std::set<platform::UUID>{notify.id}));
  EXPECT_EQ(stateName(o->state.get()), "complete");
  ASSERT_EQ(f.home.notifications.added.size(), 1u);
  EXPECT_EQ(f.home.notifications.added[0].content.title, "Done");
  EXPECT_EQ(f.pasted(), std::vector<std::string>{"Formatted reply"});
  EXPECT_FALSE(o->pendingObsidianAction.get());
  EXPECT_FALSE(o->lastCombinedRAGResult()) << "picked notes are not used for handed-over text";
  EXPECT_EQ(o->session.get().currentResult()->userInput, "shared text");

  f.home.await(o->processExistingText("again", std::set<platform::UUID>{}));
  EXPECT_EQ(f.home.notifications.added.size(), 1u);
  EXPECT_EQ(f.pasted().size(), 2u);
}

TEST(PowerModeOrchestratorDelivery, AChainedModeRunsOverTheHandedOnOutput) {
  RunFixture f;
  f.home.settings.powerModeStreamingEnabled = false;
  auto target = f.mode;
  target.id = platform::UUID::random();
  target.name = "Next";
  f.home.settings.powerModes = std::vector<PowerMode>{target};
  auto events = std::make_shared<OutputActionEvents>();
  std::vector<int> depths;
  std::shared_ptr<PowerModeOrchestrator> made;
  platform::ScopedConnection chains = PowerModeOrchestrator::runChainedPowerModes(
      events, f.home.settings, f.home.loop.get_executor(),
      [&](const PowerMode& m, int depth) {
        depths.push_back(depth);
        made = f.make(m);
        return made;
      },
      f.home.logger());
  const auto unknown = platform::UUID::random();
  events->chainPowerMode.emit({unknown, "lost", 1});
  events->chainPowerMode.emit({target.id, "handed on", 2});
  ASSERT_TRUE(testing::eventually([&] {
    f.home.settle(1);
    return made && made->session.get().currentResult();
  }));
  EXPECT_EQ(made->session.get().currentResult()->userInput, "handed on");
  EXPECT_EQ(made->powerMode().id, target.id);
  EXPECT_EQ(depths, std::vector<int>{2});
  EXPECT_THAT(f.logged("PowerMode"), ::testing::Contains(testing::powerModeLine(
                                         "PowerMode", Level::warning, "Chained Power Mode not found: " + unknown.uuidString())));
}

// ---- The note search ----

TEST(PowerModeOrchestratorSearch, SearchListAndDictation) {
  RunFixture f;
  f.mode.obsidianVaultIds = {platform::UUID::random()};
  f.mode.maxObsidianChunks = 4;
  f.knowledge->notes->results = {note("A", "a"), note("B", "b")};
  auto o = f.make();
  o->obsidianSearchQuery = " \t ";
  f.home.await(o->searchObsidian());
  EXPECT_EQ(f.knowledge->notes->listLimits, std::vector<std::int64_t>{50});
  EXPECT_EQ(o->selectedObsidianResultIds.get().size(), 2u);

  o->obsidianSearchQuery = "  standup\n";
  f.home.await(o->searchObsidian());
  ASSERT_EQ(f.knowledge->notes->queries.size(), 1u);
  EXPECT_EQ(f.knowledge->notes->queries[0].text, "  standup\n");
  EXPECT_EQ(f.knowledge->notes->queries[0].limit, 4);
  EXPECT_FLOAT_EQ(f.knowledge->notes->queries[0].minSimilarity, 0.3f);

  const auto kept = o->manualObsidianResults.get();
  f.knowledge->notes->failure = "store closed";
  f.home.await(o->searchObsidian());
  EXPECT_EQ(o->errorMessage.get(), "store closed");
  EXPECT_EQ(o->manualObsidianResults.get().size(), kept.size());
  o->errorMessage = std::nullopt;
  o->obsidianSearchQuery = "";
  f.home.await(o->searchObsidian());
  EXPECT_FALSE(o->errorMessage.get()) << "a failed list sets no message";
  EXPECT_EQ(f.logged("Obsidian").size(), 2u);
  EXPECT_FALSE(o->isSearchingObsidian.get());

  f.providers->transcriber->text = "spoken query";
  f.home.await(o->startSearchQueryDictation());
  f.home.await(o->stopSearchQueryDictation());
  EXPECT_EQ(o->obsidianSearchQuery.get(), "spoken query");
  EXPECT_EQ(f.knowledge->notes->queries.size(), 2u) << "no search follows a dictated query";
  EXPECT_FALSE(f.recorder->current);
  EXPECT_FALSE(o->isDictatingSearchQuery.get());
}

TEST(PowerModeOrchestratorSearch, MemorySourcesInOrder) {
  RunFixture f;
  f.mode.memoryEnabled = true;
  f.mode.memory = "mode memory";
  ConversationContext c;
  c.id = platform::UUID::random();
  c.name = "Work";
  c.useContextMemory = true;
  c.contextMemory = "";
  f.home.settings.contexts = std::vector<ConversationContext>{c};
  f.home.settings.activeContextId = c.id;
  auto o = f.make();
  f.home.settings.memory().globalMemory = std::nullopt;
  EXPECT_EQ(o->memorySourceNames(), (std::vector<std::string>{"Work", "Writer"}));
  f.home.settings.memory().globalMemory = std::string();
  EXPECT_EQ(o->memorySourceNames(), (std::vector<std::string>{"Global", "Work", "Writer"}));
}

// A run given its context (an import runs with the one its screen shows, or none) uses that
// one and never the active context in its place: in the prompt, in its version's memory flags
// and in what it hands its output actions.
TEST(PowerModeOrchestratorContext, ARunGivenItsContextNeverTakesTheActiveOne) {
  auto context = [](std::string name, std::string memory) {
    ConversationContext c;
    c.id = platform::UUID::random();
    c.name = std::move(name);
    c.useContextMemory = true;
    c.contextMemory = std::move(memory);
    return c;
  };
  const auto team = context("Team Notes", "Team memory: ship on Fridays");
  const auto own = context("Personal", "Personal memory: short answers");
  struct Case {
    const char* name;
    std::optional<std::optional<platform::UUID>> given;
    std::optional<std::string> used;  // the context whose memory reaches the prompt
  };
  const std::vector<Case> cases{
      {"not given: the active one", std::nullopt, "Team Notes"},
      {"given none", std::optional<std::optional<platform::UUID>>(std::in_place, std::nullopt), std::nullopt},
      {"given another", std::optional<std::optional<platform::UUID>>(std::in_place, own.id), "Personal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture f;
    f.home.settings.contexts = std::vector<ConversationContext>{team, own};
    f.home.settings.activeContextId = team.id;
    f.context = c.given;
    auto o = f.make();
    f.home.await(o->processExistingText("draft a note", std::set<platform::UUID>{}));
    ASSERT_EQ(stateName(o->state.get()), "complete");
    ASSERT_EQ(f.providers->formatter->calls.size(), 1u);
    const auto& call = f.providers->formatter->calls.back();
    const std::string prompt = call.system.value_or("") + "\n" + call.text;
    EXPECT_EQ(prompt.find("ship on Fridays") != std::string::npos, c.used == std::string("Team Notes"));
    EXPECT_EQ(prompt.find("short answers") != std::string::npos, c.used == std::string("Personal"));
    const auto shown = o->activeContext();
    EXPECT_EQ(shown ? std::optional(shown->name) : std::nullopt, c.used);
    EXPECT_EQ(o->session.get().currentResult()->contextMemoryEnabled, c.used.has_value());
  }
}

// ---- Over the real providers and their services' fake peers ----

using platform::json::Json;
using testing::BodyStep;
using testing::Reply;

std::string sseEvent(const std::string& type, const Json& data) {
  return "event: " + type + "\ndata: " + data.dump() + "\n\n";
}

// A streamed messages answer as the service sends it: the message and block openings, a
// `text_delta` per piece (each its own chunk, a little apart), then the block's and message's ends.
Reply anthropicStream(const std::vector<std::string>& pieces) {
  std::vector<BodyStep> steps;
  steps.push_back(BodyStep::chunk(sseEvent(
      "message_start", {{"type", "message_start"},
                        {"message", {{"id", "msg_1"}, {"type", "message"}, {"role", "assistant"}, {"content", Json::array()},
                                     {"model", "claude-sonnet-4-5"}, {"usage", {{"input_tokens", 40}, {"output_tokens", 1}}}}}})));
  steps.push_back(BodyStep::chunk(sseEvent(
      "content_block_start",
      {{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "text"}, {"text", ""}}}})));
  for (const auto& piece : pieces) {
    steps.push_back(BodyStep::pause(std::chrono::milliseconds(15)));
    steps.push_back(BodyStep::chunk(sseEvent(
        "content_block_delta",
        {{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "text_delta"}, {"text", piece}}}})));
  }
  steps.push_back(BodyStep::chunk(sseEvent("content_block_stop", {{"type", "content_block_stop"}, {"index", 0}})));
  steps.push_back(BodyStep::chunk(
      sseEvent("message_delta", {{"type", "message_delta"},
                                 {"delta", {{"stop_reason", "end_turn"}, {"stop_sequence", nullptr}}},
                                 {"usage", {{"output_tokens", 3}}}})));
  steps.push_back(BodyStep::chunk(sseEvent("message_stop", {{"type", "message_stop"}})));
  return Reply::sse(std::move(steps));
}

// A run whose transcription goes to the OpenAI peer and whose chat goes to the Anthropic one,
// through the provider factory the app uses.
struct PeerRunFixture {
  RunFixture run;
  testing::FakePeer peer;
  URLSession session;
  HTTPClient client{session, platform::Clock::system(), [](const std::string&) {}};

  PeerRunFixture() {
    auto& s = run.home.settings;
    auto openAI = testing::DictationSettings::bare(AIProvider::openAI, "sk-openai-peer");
    openAI.transcriptionModel = "whisper-1";
    run.home.dictation.configure(openAI);
    auto anthropic = testing::DictationSettings::bare(AIProvider::anthropic, "sk-ant-peer");
    anthropic.powerModeModel = anthropic.formattingModel = "claude-sonnet-4-5";
    run.home.dictation.configure(anthropic);
    s.providers().selectedTranscriptionProvider = AIProvider::openAI;
    s.providers().selectedPowerModeProvider = AIProvider::anthropic;
    peer.on("POST", "/v1/audio/transcriptions", Reply::json(200, R"({"text":"draft a note to the team"})"));
    peer.on("POST", "/v1/messages",
            testing::providers::anthropicMessages(anthropicStream({"Dear team,", " the launch", " moves to Friday."})));
    ProviderEndpoints e;
    e.httpClient = &client;
    for (auto p : {AIProvider::openAI, AIProvider::anthropic}) e.baseURLs[p] = peer.baseURL();
    e.executor = run.home.loop.get_executor();
    e.clock = &run.home.clock;
    run.providerFactory = std::make_shared<ProviderFactory>(s, std::move(e));
  }
  std::vector<testing::RecordedRequest> requestsTo(const std::string& path) {
    std::vector<testing::RecordedRequest> out;
    for (auto& r : peer.requests())
      if (r.path == path) out.push_back(r);
    return out;
  }
};

TEST(PowerModeOrchestratorOverPeers, RecordedAudioIsTranscribedStreamedAndDelivered) {
  PeerRunFixture f;
  f.run.home.settings.powerModes = std::vector<PowerMode>{f.run.mode};
  auto o = f.run.make();
  f.run.record(*o);

  ASSERT_EQ(stateName(o->state.get()), "complete");
  // The recording went to the transcription endpoint as the file the recorder wrote.
  auto transcriptions = f.requestsTo("/v1/audio/transcriptions");
  ASSERT_EQ(transcriptions.size(), 1u);
  EXPECT_EQ(transcriptions[0].header("authorization"), "Bearer sk-openai-peer");
  const auto file = std::find_if(transcriptions[0].parts.begin(), transcriptions[0].parts.end(),
                                 [](const testing::MultipartPart& p) { return p.name == "file"; });
  ASSERT_NE(file, transcriptions[0].parts.end());
  EXPECT_TRUE(file->body.starts_with("RIFF")) << "the recorded WAV file is uploaded";
  EXPECT_GT(file->body.size(), 16000u * 2u) << "two seconds of 16 kHz audio";
  EXPECT_EQ(o->transcribedText.get(), "draft a note to the team");
  EXPECT_FALSE(f.run.recorder->current) << "the recording is deleted after transcription";

  // One streamed chat request whose prompt carries the mode and the spoken request.
  auto chats = f.requestsTo("/v1/messages");
  ASSERT_EQ(chats.size(), 1u);
  const Json body = Json::parse(chats[0].body);
  EXPECT_EQ(body.value("stream", false), true);
  EXPECT_EQ(body.value("model", ""), "claude-sonnet-4-5");
  ASSERT_TRUE(body.contains("system"));
  EXPECT_THAT(body["system"].dump(), HasSubstr("Writer"));
  ASSERT_TRUE(body["messages"].is_array());
  ASSERT_EQ(body["messages"].size(), 1u);
  const std::string user = body["messages"][0]["content"].is_string() ? body["messages"][0]["content"].get<std::string>()
                                                                       : body["messages"][0]["content"].dump();
  EXPECT_THAT(user, HasSubstr("Rewrite the request."));
  EXPECT_THAT(user, HasSubstr("[USER_INPUT]"));
  EXPECT_THAT(user, HasSubstr("draft a note to the team"));

  // The answer was shown as it grew, then delivered whole.
  EXPECT_THAT(f.run.states, ::testing::IsSupersetOf({"recording", "transcribing", "streaming", "complete"}));
  EXPECT_GE(std::count(f.run.states.begin(), f.run.states.end(), "streaming"), 2);
  auto result = o->session.get().currentResult();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->markdownOutput, "Dear team, the launch moves to Friday.");
  EXPECT_EQ(f.run.pasted(), std::vector<std::string>{"Dear team, the launch moves to Friday."});
  EXPECT_EQ(f.run.home.settings.powerModes.get().front().usageCount, 1);
}

TEST(PowerModeOrchestratorOverPeers, APeerFailureEndsTheRunInTheErrorState) {
  struct Case {
    const char* name;
    const char* path;
    Reply reply;
    std::string message;  // the error's text, the service's own where it gave one
    std::size_t chats;    // chat requests made
  };
  const std::vector<Case> cases = {
      {"the transcription service refuses the key", "/v1/audio/transcriptions",
       Reply::json(401, R"({"error":{"message":"Incorrect API key provided","type":"invalid_request_error","code":"invalid_api_key"}})"),
       "Your API key is invalid. Please check it in Settings.", 0},
      {"the transcription service fails", "/v1/audio/transcriptions",
       Reply::json(500, R"({"error":{"message":"The server had an error","type":"server_error"}})"),
       "Server error (500): The server had an error", 0},
      {"the chat service is overloaded", "/v1/messages",
       Reply::json(529, R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"),
       "Server error (529): Overloaded", 1},
      {"the stream breaks before any text", "/v1/messages",
       Reply::sse({BodyStep::chunk(sseEvent("error", {{"type", "error"}, {"error", {{"type", "api_error"}, {"message", "Internal server error"}}}}))}),
       "Unexpected response from server: Internal server error", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PeerRunFixture f;
    f.peer.on("POST", c.path, c.reply);
    auto o = f.run.make();
    f.run.record(*o);
    const auto state = stateName(o->state.get());
    ASSERT_TRUE(state.starts_with("error: ")) << state;
    ASSERT_TRUE(o->errorMessage.get());
    EXPECT_EQ("error: " + *o->errorMessage.get(), state);
    EXPECT_EQ(*o->errorMessage.get(), c.message);
    EXPECT_EQ(f.requestsTo("/v1/messages").size(), c.chats);
    EXPECT_TRUE(o->session.get().results.empty());
    EXPECT_TRUE(f.run.pasted().empty());
    EXPECT_FALSE(f.run.recorder->isRecording());
    EXPECT_FALSE(f.run.recorder->current) << "a failed transcription deletes the recording too";
  }
}

// A run's cost comes from the tokens the language model's reply counted: streamed (OpenAI's
// usage chunk, which it sends only when asked; Anthropic's message_start and cumulative
// message_delta) or whole (Gemini's usageMetadata, as Gemini is asked for whole replies here).
// The record an import keeps is then priced by those counts and shows them as its tokens.
TEST(PowerModeOrchestratorOverPeers, ARunIsCostedByTheTokensTheServiceCounted) {
  namespace peers = testing::providers;
  struct Case {
    AIProvider provider;
    const char* model;
    std::string path;
    testing::Handler answer;
    TokenUsage counted;
  };
  const std::string geminiPath = "/v1beta/models/gemini-3.8-flash:generateContent";
  const Json geminiWhole{{"candidates", Json::array({Json{{"content", {{"role", "model"}, {"parts", Json::array({Json{{"text", "Dear team, hello."}}})}}},
                                                          {"finishReason", "STOP"}}})},
                         {"usageMetadata", {{"promptTokenCount", 812}, {"candidatesTokenCount", 57}, {"totalTokenCount", 869}}},
                         {"modelVersion", "gemini-3.8-flash"}};
  const std::vector<Case> cases{
      {AIProvider::openAI, "gpt-4o-mini", "/v1/chat/completions", peers::openAIChatStream({"Dear team,", " hello."}, 1234, 56), {1234, 56}},
      {AIProvider::anthropic, "claude-sonnet-4-5", "/v1/messages", peers::anthropicMessagesStream({"Dear team,", " hello."}, 987, 43), {987, 43}},
      {AIProvider::google, "gemini-3.8-flash", geminiPath, peers::geminiGenerateContent(Reply::json(200, geminiWhole.dump())), {812, 57}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(displayName(c.provider)));
    PeerRunFixture f;
    auto config = testing::DictationSettings::bare(c.provider, "sk-usage-peer");
    config.powerModeModel = config.formattingModel = c.model;
    f.run.home.dictation.configure(config);
    f.run.home.settings.providers().selectedPowerModeProvider = c.provider;
    f.peer.on("POST", c.path, c.answer);
    ProviderEndpoints e;
    e.httpClient = &f.client;
    e.baseURLs[c.provider] = f.peer.baseURL();
    e.executor = f.run.home.loop.get_executor();
    e.clock = &f.run.home.clock;
    f.run.providerFactory = std::make_shared<ProviderFactory>(f.run.home.settings, std::move(e));
    auto o = f.run.make();
    f.run.home.await(o->processExistingText("draft a note", std::set<platform::UUID>{}));
    ASSERT_EQ(stateName(o->state.get()), "complete");
    ASSERT_EQ(f.requestsTo(c.path).size(), 1u);
    const Json sent = Json::parse(f.requestsTo(c.path)[0].body);
    if (c.provider == AIProvider::openAI) {
      EXPECT_EQ(sent.value("stream", false), true);
      EXPECT_EQ(sent["stream_options"], (Json{{"include_usage", true}}));
    }

    auto result = o->session.get().currentResult();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->markdownOutput, "Dear team, hello.");
    EXPECT_EQ(result->provider, c.provider);
    EXPECT_EQ(result->model, std::string(c.model));
    EXPECT_EQ(result->inputTokens, c.counted.input);
    EXPECT_EQ(result->outputTokens, c.counted.output);

    testing::CatalogueHome catalogue;
    ShareImportRecordInput in;
    in.powerMode = f.run.mode;
    in.extractedText = "draft a note";
    in.selectedFormattingProvider = c.provider;
    in.now = f.run.home.clock.now();
    const auto record = ShareImportRecords::powerModeResult(in, *result, *catalogue.manager);
    ASSERT_TRUE(record.costBreakdown);
    EXPECT_EQ(record.costBreakdown->inputTokens, c.counted.input);
    EXPECT_EQ(record.costBreakdown->outputTokens, c.counted.output);
    EXPECT_DOUBLE_EQ(record.costBreakdown->formattingCost,
                     catalogue.manager->llmCost(c.provider, c.model, c.counted.input, c.counted.output));
    EXPECT_GT(record.costBreakdown->formattingCost, 0);
    // What the TOKEN USAGE block of the record's costs shows.
    ASSERT_TRUE(record.processingMetadata);
    EXPECT_EQ(record.processingMetadata->totalInputTokens(), c.counted.input);
    EXPECT_EQ(record.processingMetadata->totalOutputTokens(), c.counted.output);
  }
}

// A reply that states no counts is priced by the length estimate, and its record shows no
// token block.
TEST(PowerModeOrchestratorOverPeers, AReplyWithoutCountsIsEstimated) {
  PeerRunFixture f;  // the Anthropic peer's stream names an output count but no input count
  f.peer.on("POST", "/v1/messages", testing::providers::anthropicMessages(Reply::sse({
      BodyStep::chunk(sseEvent("content_block_delta", {{"type", "content_block_delta"}, {"index", 0},
                                                       {"delta", {{"type", "text_delta"}, {"text", "Short."}}}})),
      BodyStep::chunk(sseEvent("message_stop", {{"type", "message_stop"}}))})));
  auto o = f.run.make();
  f.run.home.await(o->processExistingText("draft a note", std::set<platform::UUID>{}));
  auto result = o->session.get().currentResult();
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->inputTokens);
  testing::CatalogueHome catalogue;
  ShareImportRecordInput in;
  in.powerMode = f.run.mode;
  in.selectedFormattingProvider = AIProvider::anthropic;
  const auto record = ShareImportRecords::powerModeResult(in, *result, *catalogue.manager);
  EXPECT_EQ(record.costBreakdown->inputTokens, ShareImportRecords::costBreakdown("Short.", 0, 0).inputTokens);
  EXPECT_EQ(record.processingMetadata->totalInputTokens() + record.processingMetadata->totalOutputTokens(), 0);
}

}  // namespace
}  // namespace orvale
