/*
 * Drives MeetingServiceChooser::configure from stored provider configurations and contexts, and
 * checks the outcome, the orchestrator's settings and the log. The first test walks a table of
 * selection cases, each with its own home, loop and orchestrator. The second keeps one
 * orchestrator over two calls to see how a context's language and vocabulary reach the settings.
 * Both supply a null recorder, so they test the choice of a service and not recording.
 */
#include "app/meetings/MeetingServiceChooser.h"

#include "app/meetings/MeetingsTestSupport.h"
#include "core/services/meetings/AssemblyAIMeetingService.h"
#include "core/services/meetings/GoogleMeetingService.h"
#include "core/services/meetings/TranscriptionProviderMeetingAdapter.h"
#include "core/models/LocalModelSettings.h"
#include "app/dictation/ProviderFactory.h"
#include "tests/support/TestLoop.h"
#include "app/persistence/LocalModelSettingsStore.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using testing::meetingProviderConfig;

enum class ServiceKind { none, assemblyAI, google, adapter };

// Tells the services apart by their dynamic type. A type not listed here gives `none`, just as
// null does, so it fails against the kind a successful row expects.
ServiceKind kindOf(const std::shared_ptr<MeetingTranscriptionService>& s) {
  if (!s) return ServiceKind::none;
  if (dynamic_cast<AssemblyAIMeetingService*>(s.get())) return ServiceKind::assemblyAI;
  if (dynamic_cast<GoogleMeetingService*>(s.get())) return ServiceKind::google;
  if (dynamic_cast<TranscriptionProviderMeetingAdapter*>(s.get())) return ServiceKind::adapter;
  return ServiceKind::none;
}

// One row of the table: what is stored, then what is expected. Rows are filled by position, so a
// field added in the middle shifts the values of the rows below. `diarization` serves twice, as
// the expected flag of the choice and as the expected requireDiarization afterwards; `kind` is not
// looked at when providerName is empty.
struct ChooserCase {
  std::string name;
  std::vector<AIProviderConfig> configs;
  std::optional<ProviderType> contextOverride;
  bool whisperReady = false;
  ServiceKind kind;
  std::string providerName;  // empty: no service
  bool diarization = false;
};

TEST(MeetingServiceChooser, ChoosesTheServiceByContextThenAssemblyAIGoogleAndAnyTranscriptionProvider) {
  // choose takes these names from displayName, so the expectations do too; in its default order
  // "AssemblyAI" and "Google Cloud" are written out as literals.
  const std::string deepgram(displayName(AIProvider::deepgram)), openAI(displayName(AIProvider::openAI));
  // Several rows store the winner last, such as OpenAI before AssemblyAI and Deepgram before
  // Google with a project, so the position in the list cannot explain the result.
  const std::vector<ChooserCase> cases{
      {"AssemblyAI before OpenAI",
       {meetingProviderConfig(AIProvider::openAI, "sk-1"), meetingProviderConfig(AIProvider::assemblyAI, "aai-1")},
       std::nullopt, false, ServiceKind::assemblyAI, "AssemblyAI", true},
      {"Google without a project passed over for Deepgram",
       {meetingProviderConfig(AIProvider::google, "g-1"), meetingProviderConfig(AIProvider::deepgram, "dg-1")},
       std::nullopt, false, ServiceKind::adapter, deepgram, false},
      {"Google with a project",
       {meetingProviderConfig(AIProvider::deepgram, "dg-1"), meetingProviderConfig(AIProvider::google, "g-1", "project-1")},
       std::nullopt, false, ServiceKind::google, "Google Cloud", true},
      {"an AssemblyAI configuration without a key is ignored",
       {meetingProviderConfig(AIProvider::assemblyAI, ""), meetingProviderConfig(AIProvider::openAI, "sk-1")},
       std::nullopt, false, ServiceKind::adapter, openAI, false},
      {"an Ollama override gives no service: the default order decides",
       {meetingProviderConfig(AIProvider::assemblyAI, "aai-1")}, ProviderType::local(LocalModelType::ollama), false,
       ServiceKind::assemblyAI, "AssemblyAI", true},
      {"a Deepgram override before AssemblyAI",
       {meetingProviderConfig(AIProvider::assemblyAI, "aai-1"), meetingProviderConfig(AIProvider::deepgram, "dg-1")},
       ProviderType::cloud(AIProvider::deepgram), false, ServiceKind::adapter, deepgram, false},
      {"a Google override without a project falls back to the default order",
       {meetingProviderConfig(AIProvider::google, "g-1"), meetingProviderConfig(AIProvider::assemblyAI, "aai-1")},
       ProviderType::cloud(AIProvider::google), false, ServiceKind::assemblyAI, "AssemblyAI", true},
      {"an on-device Whisper override, ready", {meetingProviderConfig(AIProvider::assemblyAI, "aai-1")},
       ProviderType::local(LocalModelType::whisperKit), true, ServiceKind::adapter, std::string(kOnDeviceWhisperName), false},
      {"an on-device Whisper override, not ready, and nothing else", {}, ProviderType::local(LocalModelType::whisperKit),
       false, ServiceKind::none, "", false},
      {"no configuration at all", {}, std::nullopt, false, ServiceKind::none, "", false},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new home for each row keeps configurations, contexts and log messages from carrying over;
    // the count of exactly one log line below depends on it.
    testing::MeetingsHome home;
    testing::TestLoop loop;
    // The cache is static and outlives the home. Without this, a Whisper provider made in the
    // "ready" row could still be found by the "not ready" row after it.
    ProviderFactory::clearWhisperCacheForTesting();
    home.providers(c.configs);
    if (c.whisperReady)
      home.settings->localModels().whisperKitConfig = WhisperKitSettings{WhisperModel::base, LocalModelStatus::ready, 1, 1, std::nullopt, true};
    // Supplying makeRecorder keeps the constructor from installing its default, so no audio
    // session is needed. The null recorder is simply passed along.
    auto services = home.services(loop.executor(), home.home.clock,
                                  MeetingServiceChooser::Dependencies{{}, nullptr, [] { return nullptr; }, {}, {}});
    auto orchestrator = services.makeOrchestrator();
    // The override takes the route it has in the app: configure finds the context by the id in the
    // orchestrator's settings, so both the stored context and that id have to be set.
    if (c.contextOverride) {
      auto context = ConversationContext::empty();
      context.transcriptionProviderOverride = ProviderSelection{*c.contextOverride, std::nullopt};
      home.settings->contexts = {context};
      orchestrator->settings.modify([&](MeetingSettings& s) { s.contextId = context.id; });
    }
    const auto outcome = loop.run([&] { return services.chooser->configure(*orchestrator, *home.settings); });

    EXPECT_EQ(home.log.count("Configuring meeting orchestrator"), 1u);
    if (c.providerName.empty()) {
      EXPECT_FALSE(outcome.choice);
      EXPECT_EQ(outcome.error, MeetingServiceChooser::kNoProviderError);
      EXPECT_TRUE(home.log.contains("Meeting recording: No transcription provider available"));
      // The remaining checks read outcome.choice, which this row does not have.
      continue;
    }
    // ASSERT and not EXPECT, since the next lines dereference the choice. A failure here ends the
    // whole test, later rows included.
    ASSERT_TRUE(outcome.choice);
    EXPECT_EQ(kindOf(outcome.choice->service), c.kind);
    EXPECT_EQ(outcome.choice->providerName, c.providerName);
    EXPECT_EQ(outcome.choice->supportsDiarization, c.diarization);
    // The orchestrator records the microphone; diarization stays as set only with a service that has it.
    EXPECT_EQ(orchestrator->settings->audioSource, MeetingAudioSource::microphoneOnly);
    // Holds for the rows with diarization because a new orchestrator starts with the setting on;
    // configure never turns it on itself.
    EXPECT_EQ(orchestrator->settings->requireDiarization, c.diarization);
    // A service without speakers says so, and what would give them.
    if (c.diarization)
      EXPECT_FALSE(outcome.notice);
    else
      EXPECT_EQ(outcome.notice, "No speakers: " + c.providerName +
                                    " does not tell speakers apart. For a transcript by speaker, add AssemblyAI or "
                                    "Google Cloud Speech-to-Text in Settings → Transcription & AI.");
    // No row names a language, so the log falls back to "auto", also in the rows that have a
    // context.
    EXPECT_TRUE(home.log.contains("Meeting recording configured with " + c.providerName + " (" +
                                  (c.diarization ? "with diarization" : "without diarization") + "), language: auto"))
        << ::testing::PrintToString(home.log.messages());
  }
}

TEST(MeetingServiceChooser, AContextSetsTheLanguageAddsItsVocabularyAndIsNamed) {
  testing::MeetingsHome home;
  testing::TestLoop loop;
  home.providers({meetingProviderConfig(AIProvider::assemblyAI, "aai-1")});
  auto services = home.services(loop.executor(), home.home.clock,
                                MeetingServiceChooser::Dependencies{{}, nullptr, [] { return nullptr; }, {}, {}});
  auto orchestrator = services.makeOrchestrator();
  auto context = ConversationContext::empty();
  context.defaultInputLanguage = Language::german;
  context.customJargon = {"Kubernetes", "Helm"};
  home.settings->contexts = {context};
  orchestrator->settings.modify([&](MeetingSettings& s) {
    s.contextId = context.id;
    // "Helm" is in both lists and "Argo" only in this one, so the result shows a duplicate dropped
    // as well as an earlier word kept.
    s.wordBoost = {"Helm", "Argo"};
  });
  loop.run([&] { return services.chooser->configure(*orchestrator, *home.settings); });
  const auto& s = orchestrator->settings.get();
  EXPECT_EQ(s.language, std::string(platform::rawValue(Language::german)));
  // The union, each word once.
  const auto vocabulary = context.transcriptionVocabulary();
  // Built from the context's own vocabulary, so the test holds even if that contains more than the
  // two jargon words.
  std::set<std::string> expected(vocabulary.begin(), vocabulary.end());
  expected.insert("Argo");
  // Compares the size of the list itself, because the set built on the next line would hide a
  // repeated word.
  EXPECT_EQ(s.wordBoost.size(), expected.size());
  EXPECT_EQ(std::set<std::string>(s.wordBoost.begin(), s.wordBoost.end()), expected);
  EXPECT_EQ(s.contextId, context.id);
  EXPECT_TRUE(home.log.contains("Applied context settings: language=" + std::string(platform::rawValue(Language::german)) +
                                ", vocabulary=" + std::to_string(context.transcriptionVocabulary().size()) + " words"));
  EXPECT_TRUE(home.log.contains("Meeting recording configured with AssemblyAI (with diarization), language: " +
                                std::string(platform::rawValue(Language::german))));

  // A context that detects the language clears it.
  context.autoDetectInputLanguage = true;
  // The store holds its own copy, so the changed context has to be put back; its id is unchanged
  // and the orchestrator still names it. German is still its default language, so this also shows
  // that detection takes precedence.
  home.settings->contexts = {context};
  loop.run([&] { return services.chooser->configure(*orchestrator, *home.settings); });
  EXPECT_FALSE(orchestrator->settings->language);
  EXPECT_TRUE(home.log.contains("Applied context settings: language=auto-detect, vocabulary=" +
                                std::to_string(context.transcriptionVocabulary().size()) + " words"));
}

}  // namespace
}  // namespace orvale
