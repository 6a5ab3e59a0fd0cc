/*
 * Checks which provider serves transcription, translation, formatting and language-model work when
 * a context's overrides, the default providers and the selected providers compete. `TestSettings`
 * answers the base class's questions from plain fields, so a test fills those fields and then
 * reads the `effective...` getters or the full choice lists that the base class computes from
 * them. Contexts reach the code in two ways: the getters look up the active id in `contextList`,
 * while the list functions take the context as an argument.
 */
#include "core/protocols/ContextProviderManager.h"

#include <gtest/gtest.h>

using namespace orvale;
using orvale::platform::UUID;

namespace {

struct TestContext {
  UUID id;
  std::optional<ProviderSelection> transcriptionProviderOverride;
  std::optional<ProviderSelection> translationProviderOverride;
  std::optional<ProviderSelection> formattingProviderOverride;
  std::optional<ProviderSelection> aiProviderOverride;
};

// The four selected providers are fixed and all different, so an expected value also shows which
// selection the base class asked for.
class TestSettings : public BasicContextProviderManager<TestContext> {
public:
  std::vector<TestContext> contextList;
  std::optional<UUID> active;
  bool streaming = false;
  // Counts calls of the setter only; a test that assigns `active` directly leaves it at 0.
  int activeChanges = 0;

  std::vector<TestContext> contexts() const override { return contextList; }
  std::optional<UUID> activeContextId() const override { return active; }
  void setActiveContextId(std::optional<UUID> id) override {
    active = id;
    ++activeChanges;
  }
  // Empty unless a test fills it, which takes the default providers out of the choice.
  ProviderDefaults defaults;
  ProviderDefaults providerDefaults() const override { return defaults; }
  bool transcriptionStreamingEnabled() const override { return streaming; }
  AIProvider selectedTranscriptionProvider() const override { return AIProvider::deepgram; }
  AIProvider selectedTranslationProvider() const override { return AIProvider::deepL; }
  AIProvider selectedFormattingProvider() const override { return AIProvider::openAI; }
  AIProvider selectedPowerModeProvider() const override { return AIProvider::anthropic; }
};

ProviderSelection cloud(AIProvider p) { return {ProviderType::cloud(p), std::nullopt}; }
ProviderSelection cloud(AIProvider p, std::string model) { return {ProviderType::cloud(p), std::move(model)}; }

// The parse results are dereferenced unchecked during static initialization, so both literals must
// stay well-formed UUIDs.
const UUID kWork = *UUID::parse("8F14E45F-CEEA-467F-A0E6-7E3E2F1A2B3C");
const UUID kOther = *UUID::parse("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");

}  // namespace

TEST(ContextProviderManager, WithoutAnActiveContextTheGlobalSelectionsServe) {
  TestSettings s;
  // Each override differs from the selected provider of the same kind, for example openAI against
  // deepgram for transcription, so an override that leaked through would fail the comparison.
  s.contextList.push_back(TestContext{kWork, cloud(AIProvider::openAI), cloud(AIProvider::google),
                                      cloud(AIProvider::anthropic), cloud(AIProvider::google)});
  // Two ways to have no active context: no id at all, and an id that matches no entry of the list.
  for (std::optional<UUID> active : {std::optional<UUID>{}, std::optional<UUID>{kOther}}) {
    s.active = active;
    EXPECT_FALSE(s.activeContext());
    EXPECT_EQ(s.effectiveTranscriptionProvider(), cloud(AIProvider::deepgram));
    EXPECT_EQ(s.effectiveTranslationProvider(), cloud(AIProvider::deepL));
    EXPECT_EQ(s.effectiveFormattingProvider(), cloud(AIProvider::openAI));
    EXPECT_EQ(s.effectiveAIProvider(), cloud(AIProvider::anthropic));
  }
}

TEST(ContextProviderManager, TheActiveContextsOverridesServeAsStored) {
  TestSettings s;
  ProviderSelection ollama{ProviderType::local(LocalModelType::ollama), "llama3.2"};
  ProviderSelection whisper{ProviderType::local(LocalModelType::whisperKit), std::nullopt};
  // The wanted context sits between one with another id and one with the same id. Taking the first
  // entry or the last match would both give google for transcription instead of `whisper`.
  s.contextList.push_back(TestContext{kOther, cloud(AIProvider::google), {}, {}, {}});
  s.contextList.push_back(TestContext{kWork, whisper, cloud(AIProvider::azure), ollama, std::nullopt});
  s.contextList.push_back(TestContext{kWork, cloud(AIProvider::google), {}, {}, {}});  // a later duplicate id
  s.setActiveContextId(kWork);
  EXPECT_EQ(s.activeChanges, 1);

  // An assertion rather than an expectation, because the next line dereferences the result.
  ASSERT_TRUE(s.activeContext());
  EXPECT_EQ(s.activeContext()->translationProviderOverride, cloud(AIProvider::azure)) << "the first match wins";
  EXPECT_EQ(s.effectiveTranscriptionProvider(), whisper);
  EXPECT_EQ(s.effectiveTranslationProvider(), cloud(AIProvider::azure));
  EXPECT_EQ(s.effectiveFormattingProvider(), ollama);
  EXPECT_EQ(s.effectiveAIProvider(), cloud(AIProvider::anthropic)) << "no override for language-model work";

  // Streaming ignores only the transcription override.
  s.streaming = true;
  // The `whisper` override is still stored, yet the selected deepgram is returned while streaming
  // is on.
  EXPECT_EQ(s.effectiveTranscriptionProvider(), cloud(AIProvider::deepgram));
  EXPECT_EQ(s.effectiveTranslationProvider(), cloud(AIProvider::azure));
  EXPECT_EQ(s.effectiveFormattingProvider(), ollama);
}

// The store's contract works over the real context record.
static_assert(ProviderOverridingContext<ConversationContext>);

// A language-model task is served by the Power Mode's own choice, then the context's override,
// then Default Providers, then the selected provider; the transcription and translation
// defaults take no part (they are written to the selected providers when chosen).
TEST(ContextProviderManager, LanguageModelChoicesComeInTheOrderTheScreensState) {
  using O = ProviderChoiceOrigin;
  using Cat = ProviderUsageCategory;
  TestSettings s;
  // Set only to be ignored: the effective transcription provider below must still be the selected
  // deepgram.
  s.defaults.transcription = cloud(AIProvider::google, "latest_long");
  s.defaults.formatting = cloud(AIProvider::anthropic, "claude-haiku-4-5");
  s.defaults.powerMode = cloud(AIProvider::google, "gemini-3.8-flash");
  const auto own = cloud(AIProvider::openAI, "gpt-4.1");
  // Passed as an argument and never added to `contextList`, so the `effective...` calls further
  // down see no active context.
  const TestContext context{kWork, {}, {}, cloud(AIProvider::google), cloud(AIProvider::anthropic)};

  // All four origins contribute here. Anthropic appears twice, once from the context and once as
  // the selected provider, so equal providers from different origins are not merged.
  EXPECT_EQ(s.languageModelChoices(Cat::powerMode, own, context),
            (std::vector<ProviderChoice>{{own, O::powerMode}, {cloud(AIProvider::anthropic), O::context},
                                         {cloud(AIProvider::google, "gemini-3.8-flash"), O::defaults}, {cloud(AIProvider::anthropic), O::selected}}));
  // The category picks the matching fields: formatting reads the google override and the
  // formatting default, where the Power Mode case read `aiProviderOverride` and
  // `defaults.powerMode`. An absent own choice adds no entry.
  EXPECT_EQ(s.languageModelChoices(Cat::formatting, std::nullopt, context),
            (std::vector<ProviderChoice>{{cloud(AIProvider::google), O::context}, {cloud(AIProvider::anthropic, "claude-haiku-4-5"), O::defaults},
                                         {cloud(AIProvider::openAI), O::selected}}));
  // Without a context the list shrinks to the default and the selected provider; the latter closes
  // each list tested here.
  EXPECT_EQ(s.languageModelChoices(Cat::formatting, std::nullopt, std::nullopt),
            (std::vector<ProviderChoice>{{cloud(AIProvider::anthropic, "claude-haiku-4-5"), O::defaults}, {cloud(AIProvider::openAI), O::selected}}));
  // The effective choices are the first of those over the active context.
  EXPECT_EQ(s.effectiveFormattingProvider(), cloud(AIProvider::anthropic, "claude-haiku-4-5"));
  EXPECT_EQ(s.effectiveAIProvider(), cloud(AIProvider::google, "gemini-3.8-flash"));
  EXPECT_EQ(s.effectiveTranscriptionProvider(), cloud(AIProvider::deepgram));
  // With the defaults cleared and no active context, only the selected provider is left.
  s.defaults = {};
  EXPECT_EQ(s.effectiveFormattingProvider(), cloud(AIProvider::openAI)) << "Auto: the selected provider";

  // A Power Mode's transcription: its own, the context's override (streaming or not), the selection.
  s.streaming = true;
  const TestContext speaking{kWork, cloud(AIProvider::elevenLabs), {}, {}, {}};
  // Streaming is on, yet the override comes first. This differs from
  // `effectiveTranscriptionProvider`, which skipped the override under the same flag in the
  // earlier test.
  EXPECT_EQ(s.transcriptionChoices(std::nullopt, speaking),
            (std::vector<ProviderChoice>{{cloud(AIProvider::elevenLabs), O::context}, {cloud(AIProvider::deepgram), O::selected}}));
}
