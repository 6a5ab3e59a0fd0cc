/*
 * Holds the provider, usage category and Azure region enums to literal expected values: raw
 * values, capabilities, model lists, prices and the texts shown to users. The tests share no state
 * and can run in any order. Checks over a whole enum loop through allCases, while the longer texts
 * are compared by their start, end or a fragment. Raw values are tested in both directions,
 * through rawValue and encode on the way out and fromRawValue and decode on the way in. An
 * intended change to a name, model or text has to be made in the expected literal here as well.
 */
#include "core/models/AIProvider.h"

#include "platform/json/JSONCoding.h"
#include "tests/support/OtherPlatformNames.h"

#include <gtest/gtest.h>

using namespace orvale;
using namespace orvale::platform;
using namespace orvale::platform::json;

TEST(AIProvider, RawValuesAreExactAndCaseSensitive) {
  const std::vector<AIProvider> all = allCases<AIProvider>();
  // ASSERT leaves the test at once on a wrong count, so front and back are not called on an empty
  // vector. The first and last providers also fix the two ends of the order that the bit sets in
  // the next test rely on.
  ASSERT_EQ(all.size(), 12u);
  EXPECT_EQ(all.front(), AIProvider::openAI);
  EXPECT_EQ(all.back(), AIProvider::parakeetMLX);

  EXPECT_EQ(rawValue(AIProvider::parakeetMLX), "parakeetMLX");
  EXPECT_EQ(rawValue(AIProvider::assemblyAI), "assemblyai");
  EXPECT_EQ(rawValue(AIProvider::appleSpeech), "applespeech");
  EXPECT_EQ(encode(AIProvider::parakeetMLX), Json("parakeetMLX"));
  EXPECT_EQ(decode<AIProvider>(Json("parakeetMLX")), AIProvider::parakeetMLX);
  // "parakeetmlx" differs from a valid raw value in case alone, and "openAI" is the enumerator's
  // own spelling, which is not its raw value. The two ways in report failure differently:
  // fromRawValue with an empty result, decode with an exception.
  for (const char* bad : {"parakeetmlx", "OpenAI", "openAI", "Openai", "", "whisper"}) {
    EXPECT_FALSE(fromRawValue<AIProvider>(bad)) << bad;
    EXPECT_THROW(decode<AIProvider>(Json(bad)), DecodingError) << bad;
  }
  // A number is refused for its type. It is not taken as a position in the enum, where 3 would
  // have been in range.
  EXPECT_THROW(decode<AIProvider>(Json(3)), DecodingError);
  // The round trip also shows that raw values are distinct: if two providers shared one, at least
  // one of them would come back as the other.
  for (auto p : all) EXPECT_EQ(fromRawValue<AIProvider>(rawValue(p)), p);
}

// Bit 0 is openAI and bit 11 is parakeetMLX. 0x27 is 100111 in binary, so Power Mode belongs to
// positions 0, 1, 2 and 5. Of the four numbers only 0xE7D reaches bit 11, so parakeetMLX
// transcribes and has none of the other three abilities. Inserting a provider anywhere but at the
// end shifts the bits behind it, and the four numbers must then be worked out again.
TEST(AIProvider, CapabilitiesMatchTheBitSetsOfTheCatalogue) {
  // Bit i is provider i in declaration order.
  const unsigned transcription = 0xE7D, translation = 0x1A7, powerMode = 0x27, streaming = 0x255;
  const auto all = allCases<AIProvider>();
  for (std::size_t i = 0; i < all.size(); ++i) {
    auto p = all[i];
    // Adds the provider's raw value to failures in this pass of the loop; without it a message
    // would not tell which of the twelve failed.
    SCOPED_TRACE(std::string(rawValue(p)));
    // For i = 1, 0xE7D shifted right by one is 0x73E, whose lowest bit is 0, so the second
    // provider must not offer transcription.
    EXPECT_EQ(supportsTranscription(p), ((transcription >> i) & 1u) != 0);
    EXPECT_EQ(supportsTranslation(p), ((translation >> i) & 1u) != 0);
    EXPECT_EQ(supportsPowerMode(p), ((powerMode >> i) & 1u) != 0);
    EXPECT_EQ(supportsStreamingTranscription(p), ((streaming >> i) & 1u) != 0);
    // Exactly one of the two holds for each provider: it either needs a key or is local.
    EXPECT_NE(requiresAPIKey(p), isLocalProvider(p));
    EXPECT_EQ(supportedCategories(p).count(ProviderUsageCategory::formatting), 0u);
    // The exceptions are listed by name because needing a key is not the rule: local needs none
    // and still has a help page.
    EXPECT_EQ(apiKeyHelpURL(p).has_value(), p != AIProvider::appleSpeech && p != AIProvider::whisperKit &&
                                                p != AIProvider::parakeetMLX);
    if (auto url = apiKeyHelpURL(p)) {
      // Searching backwards from position 0 can match only at the very start, so this is a prefix
      // test.
      EXPECT_EQ(url->rfind("https://", 0), 0u) << *url;
    }
  }
  EXPECT_TRUE(isLocalProvider(AIProvider::local));
  EXPECT_FALSE(requiresAPIKey(AIProvider::local));
  EXPECT_EQ(apiKeyHelpURL(AIProvider::local), "https://ollama.com");

  using C = ProviderUsageCategory;
  // Comparing whole sets catches an extra category as well as a missing one, and the order they
  // are written in does not matter.
  EXPECT_EQ(supportedCategories(AIProvider::anthropic), (std::set<C>{C::translation, C::powerMode}));
  EXPECT_EQ(supportedCategories(AIProvider::deepL), (std::set<C>{C::translation}));
  EXPECT_EQ(supportedCategories(AIProvider::local), (std::set<C>{C::transcription, C::translation, C::powerMode}));
  // These are vectors, so the order of the labels counts here, unlike in the sets above.
  EXPECT_EQ(capabilities(AIProvider::openAI), (std::vector<std::string>{"Transcription", "Translation", "Power Mode"}));
  EXPECT_EQ(capabilities(AIProvider::azure), (std::vector<std::string>{"Translation"}));

  // EXPECT_DOUBLE_EQ accepts a difference of a few units in the last place, which leaves room for
  // rounding but not for a changed price.
  EXPECT_DOUBLE_EQ(costPerMinute(AIProvider::openAI), 0.006);
  EXPECT_DOUBLE_EQ(costPerMinute(AIProvider::deepgram), 0.0043);
  EXPECT_DOUBLE_EQ(costPerMinute(AIProvider::assemblyAI), 0.00025);
  EXPECT_DOUBLE_EQ(costPerMinute(AIProvider::google), 0.0);
}

TEST(AIProvider, ModelListsAndStreamingModels) {
  EXPECT_EQ(availableSTTModels(AIProvider::openAI),
            (std::vector<std::string>{"gpt-4o-transcribe", "gpt-4o-mini-transcribe", "whisper-1"}));
  EXPECT_EQ(defaultSTTModel(AIProvider::openAI), "gpt-4o-transcribe");
  // The default is the second entry of the LLM list checked below, so it cannot be replaced by
  // taking the front of that list.
  EXPECT_EQ(defaultLLMModel(AIProvider::openAI), "gpt-4o-mini");
  EXPECT_FALSE(modelSupportsStreaming(AIProvider::openAI, "whisper-1"));
  // Streaming is decided for each model, not only for each provider: openAI and google both have
  // models on either side. The name must match in case too, as the next check shows.
  EXPECT_TRUE(modelSupportsStreaming(AIProvider::openAI, "gpt-4o-mini-transcribe"));
  EXPECT_FALSE(modelSupportsStreaming(AIProvider::openAI, "GPT-4o-mini-transcribe"));
  EXPECT_FALSE(modelSupportsStreaming(AIProvider::google, "telephony"));
  EXPECT_TRUE(modelSupportsStreaming(AIProvider::google, "chirp_3"));
  // Stored names the services retired are readable but offered nowhere.
  EXPECT_FALSE(modelSupportsStreaming(AIProvider::google, "latest_short"));
  // Being a provider's default does not make a model a streaming one: scribe_v2 is the default
  // checked on the next line.
  EXPECT_FALSE(modelSupportsStreaming(AIProvider::elevenLabs, "scribe_v2"));
  EXPECT_EQ(defaultSTTModel(AIProvider::elevenLabs), "scribe_v2");
  EXPECT_EQ(defaultSTTModel(AIProvider::deepgram), "nova-3");
  EXPECT_EQ(defaultSTTModel(AIProvider::assemblyAI), "universal-3-5-pro");
  EXPECT_EQ(defaultSTTModel(AIProvider::google), "default");
  EXPECT_EQ(availableSTTModels(AIProvider::google),
            (std::vector<std::string>{"default", "chirp_3", "chirp_2", "telephony"}));
  EXPECT_EQ(availableLLMModels(AIProvider::openAI),
            (std::vector<std::string>{"gpt-4o", "gpt-4o-mini", "gpt-6.1-sol", "gpt-6.1-terra"}));
  EXPECT_EQ(defaultLLMModel(AIProvider::google), "gemini-3.8-flash");
  EXPECT_TRUE(modelSupportsStreaming(AIProvider::appleSpeech, "on-device"));

  EXPECT_TRUE(availableSTTModels(AIProvider::anthropic).empty());
  // The result is tested as a bool, so this expects that there is no default at all, to go with
  // the empty list above.
  EXPECT_FALSE(defaultSTTModel(AIProvider::anthropic));
  EXPECT_EQ(defaultLLMModel(AIProvider::anthropic), "claude-sonnet-4-6");
  // deepL and azure offer translation alone, yet they answer with the name "default" instead of
  // nothing.
  EXPECT_EQ(defaultLLMModel(AIProvider::deepL), "default");
  EXPECT_EQ(defaultLLMModel(AIProvider::azure), "default");

  // These three name no models through these functions. For local that holds although it supports
  // transcription, translation and Power Mode, so callers must cope with a supported ability that
  // has no default model.
  for (auto p : {AIProvider::local, AIProvider::whisperKit, AIProvider::parakeetMLX}) {
    EXPECT_TRUE(availableSTTModels(p).empty());
    EXPECT_TRUE(availableLLMModels(p).empty());
    EXPECT_FALSE(defaultSTTModel(p));
    EXPECT_FALSE(defaultLLMModel(p));
  }
}

TEST(AIProvider, OnlyReasoningModelsTakeJustTheDefaultTemperature) {
  // "gpt-10" needs the whole number after the dash: looking at its first digit alone would give 1
  // and place it below gpt-5. Suffixes such as "-mini" or a date must not change the answer.
  for (std::string m : {"o1", "o3-mini", "o4-mini", "gpt-5", "gpt-5-mini-2025-08-07", "gpt-5.5", "gpt-6.1-sol",
                        "gpt-6.1-terra", "gpt-10"})
    EXPECT_TRUE(takesOnlyDefaultTemperature(m)) << m;
  // The near misses matter most here: "gpt-" and "gpt-x" have no number, "omni" starts with an o
  // but no digit follows, and the empty name must give false.
  for (std::string m : {"gpt-4o", "gpt-4o-mini", "gpt-4.1", "gpt-3.5-turbo", "gpt-", "gpt-x", "llama3.2", "omni",
                        "local-model", "claude-sonnet-4-6", ""})
    EXPECT_FALSE(takesOnlyDefaultTemperature(m)) << m;
}

TEST(AIProvider, UserFacingTexts) {
  struct Row {
    AIProvider p;
    std::string_view display, shortName, icon;
  };
  const Row rows[] = {
      {AIProvider::anthropic, "Anthropic Claude", "Claude", "sparkles"},
      {AIProvider::local, "Local AI", "Local", "desktopcomputer"},
      {AIProvider::azure, "Azure Translator", "Azure", "cloud.fill"},
      {AIProvider::appleSpeech, "On-Device Speech", "On-Device", "laptopcomputer"},
      {AIProvider::parakeetMLX, "On-Device Parakeet", "Parakeet", "bird"},
      {AIProvider::deepL, "DeepL", "DeepL", "character.book.closed.fill"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(displayName(r.p), r.display);
    EXPECT_EQ(shortName(r.p), r.shortName);
    EXPECT_EQ(icon(r.p), r.icon);
  }
  // Compared with the shared constant, so the name can change in one place without touching this
  // test.
  EXPECT_EQ(displayName(AIProvider::whisperKit), kOnDeviceWhisperName);
  EXPECT_EQ(description(AIProvider::elevenLabs), "Speech recognition with free tier (2.5 hrs/month)");
  EXPECT_EQ(description(AIProvider::appleSpeech), "Runs on this computer with PocketSphinx; US English");

  EXPECT_EQ(setupInstructions(AIProvider::appleSpeech),
            "On-Device Speech runs on this computer with PocketSphinx.\n"
            "No setup required - no account or API key, and nothing leaves this computer.\n"
            "\n"
            "Recognises US English.");
  const std::string google = setupInstructions(AIProvider::google);
  // The fragment starts with two line breaks, so it also checks the blank line before step 4.
  EXPECT_NE(google.find("\n\n4. Enable Speech-to-Text API:\n   \u2022 APIs & Services \u2192 Library\n"), std::string::npos);
  EXPECT_NE(google.find("\n     - \"Don't restrict key\" (easiest), OR\n"), std::string::npos);
  // The last occurrence of the note must begin exactly its own length before the end, which means
  // the text ends with it.
  EXPECT_EQ(google.rfind("Note: API key must be unrestricted or explicitly allow Speech-to-Text API."),
            google.size() - std::string_view("Note: API key must be unrestricted or explicitly allow Speech-to-Text API.").size());
  const std::string whisper = setupInstructions(AIProvider::whisperKit);
  EXPECT_EQ(whisper.rfind(std::string(kOnDeviceWhisperName) + " runs Whisper models locally on your device.\n\n1. Go to Settings \u2192 Local Models\n", 0), 0u);
  // Texts carry no trailing line break, so whoever shows them decides on the spacing that follows.
  for (auto p : allCases<AIProvider>()) {
    auto text = setupInstructions(p);
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n') << rawValue(p);
  }
}

// Shown texts and stored values are held apart: the wording may change to suit the platform, but
// the raw values must not, or data already saved would no longer decode.
TEST(AIProvider, OnDeviceEnginesAreShownForWhatRunsOnThisComputerAndStoredAsBefore) {
  using orvale::testing::namesAnotherPlatform;
  struct Row {
    AIProvider p;
    std::string_view raw;
  };
  for (const Row& r : {Row{AIProvider::appleSpeech, "applespeech"}, Row{AIProvider::whisperKit, "whisperkit"},
                       Row{AIProvider::parakeetMLX, "parakeetMLX"}}) {
    SCOPED_TRACE(std::string(r.raw));
    for (std::string_view shown : {displayName(r.p), shortName(r.p), description(r.p)}) EXPECT_FALSE(namesAnotherPlatform(shown)) << shown;
    EXPECT_FALSE(namesAnotherPlatform(setupInstructions(r.p))) << setupInstructions(r.p);
    // Stored settings and records keep reading.
    EXPECT_EQ(rawValue(r.p), r.raw);
    EXPECT_EQ(encode(r.p), Json(std::string(r.raw)));
    EXPECT_EQ(decode<AIProvider>(Json(std::string(r.raw))), r.p);
  }
  // The engines built in say where they run.
  for (auto p : {AIProvider::whisperKit, AIProvider::parakeetMLX})
    EXPECT_NE(description(p).find("on this computer"), std::string_view::npos) << rawValue(p);
}

TEST(ProviderUsageCategory, PowerModeIsStoredInSnakeCase) {
  EXPECT_EQ(rawValue(ProviderUsageCategory::powerMode), "power_mode");
  EXPECT_EQ(decode<ProviderUsageCategory>(Json("power_mode")), ProviderUsageCategory::powerMode);
  // The enumerator's name is not accepted in place of the raw value, so renaming the enumerator
  // leaves stored data alone, while changing the raw value does not.
  EXPECT_THROW(decode<ProviderUsageCategory>(Json("powerMode")), DecodingError);
  const auto all = allCases<ProviderUsageCategory>();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all.back(), ProviderUsageCategory::powerMode);
  EXPECT_EQ(displayName(ProviderUsageCategory::powerMode), "Power Mode");
  EXPECT_EQ(icon(ProviderUsageCategory::formatting), "text.badge.checkmark");
  EXPECT_EQ(description(ProviderUsageCategory::formatting), "AI text formatting for contexts");
  // Each category has a colour of its own, so no two of them look alike by colour.
  EXPECT_EQ(color(ProviderUsageCategory::transcription), NamedColor::blue);
  EXPECT_EQ(color(ProviderUsageCategory::translation), NamedColor::purple);
  EXPECT_EQ(color(ProviderUsageCategory::formatting), NamedColor::teal);
  EXPECT_EQ(color(ProviderUsageCategory::powerMode), NamedColor::orange);
}

TEST(AzureRegion, EighteenRegionsEndingWithGlobal) {
  const auto all = allCases<AzureRegion>();
  ASSERT_EQ(all.size(), 18u);
  EXPECT_EQ(all.back(), AzureRegion::global);
  // Raw values are all lower case even where the enumerator has capitals, and the display name is
  // a separate text with spaces.
  EXPECT_EQ(rawValue(AzureRegion::northCentralUS), "northcentralus");
  EXPECT_EQ(displayName(AzureRegion::northCentralUS), "North Central US");
  EXPECT_EQ(displayName(AzureRegion::uksouth), "UK South");
  EXPECT_EQ(displayName(AzureRegion::koreacentral), "Korea Central");
  EXPECT_EQ(displayName(AzureRegion::global), "Global");
  EXPECT_EQ(fromRawValue<AzureRegion>("eastus2"), AzureRegion::eastUS2);
  // Wrong case gives no region instead of the nearest match.
  EXPECT_FALSE(fromRawValue<AzureRegion>("EastUS"));
}
