/*
 * Checks conversation contexts from the outside: JSON decoding with defaults and failures, round
 * trips with hashing, derived formatting and vocabulary, the built-in sets, the recent-message
 * functions and provider availability. The helpers before the tests build minimal JSON, one
 * context with nearly every optional set, and records with a chosen text and time. The
 * recent-message tests pass a fixed `now`, while the test of default dates reads the clock before
 * and after decoding. The tests share no changing state, so they can run in any order.
 */
#include "core/models/ConversationContext.h"

#include "core/models/ModelTestSupport.h"

#include <chrono>

using namespace orvale;
using namespace orvale::platform;
using namespace orvale::platform::json;
using orvale::testing::expectAllRejected;

namespace {
// The braces are left off so that withIdentity() can append keys; whatever is appended has to
// begin with a comma.
const std::string kIdentity =
    R"("id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","name":"Work","icon":"W","color":"blue","description":"d")";

Json withIdentity(const std::string& rest = "") { return parseJSON("{" + kIdentity + rest + "}"); }

// A fully populated context whose dates survive the JSON number exactly.
ConversationContext populated() {
  // Starting from the Work preset brings examples, selected instructions and a domain; the
  // preset's clock-based dates are replaced below.
  auto c = ConversationContext::presets()[0];
  // The empty term has to survive the round trip, although transcriptionVocabulary() leaves it
  // out.
  c.customJargon = {"API", "", "OAuth"};
  c.customInstructions = "Sign with my initials.";
  c.useContextMemory = true;
  c.contextMemory = "Q3 launch.";
  // Fractions such as .5, .25 and .75 are exact in binary, so comparing the dates with == after
  // decoding works.
  c.lastMemoryUpdate = dateFromSecondsSinceReferenceDate(500.5);
  c.defaultInputLanguage = Language::polish;
  c.outputArabizi = false;
  // One local provider with a model and one cloud provider without. The other two overrides stay
  // empty, and the key count in the round-trip test depends on that.
  c.formattingProviderOverride = ProviderSelection{ProviderType::local(LocalModelType::ollama), "llama3"};
  c.aiProviderOverride = ProviderSelection{ProviderType::cloud(AIProvider::openAI), std::nullopt};
  c.wordAutocompleteSettings = WordAutocompleteSettings{WordAutocompleteSource::both};
  c.sentencePredictionSettings = SentencePredictionSettings{false, std::vector<QuickAction>{QuickAction::positive(0)}};
  c.appAssignment.assignedAppIds = {"com.example.mail"};
  c.createdAt = dateFromSecondsSinceReferenceDate(100.25);
  c.updatedAt = dateFromSecondsSinceReferenceDate(200.75);
  return c;
}

// The recent-message functions read only the text and the timestamp, so the other fields do not
// matter here.
TranscriptionRecord record(std::string text, Date timestamp) {
  TranscriptionRecord r;
  r.id = UUID::random();
  r.text = std::move(text);
  r.timestamp = timestamp;
  return r;
}
}  // namespace

TEST(ConversationContext, IdentityOnlyJsonTakesEveryDefault) {
  // Missing dates are filled from the clock during decoding, so the two readings bracket them
  // instead of naming a value.
  auto before = std::chrono::system_clock::now();
  auto c = decode<ConversationContext>(withIdentity());
  auto after = std::chrono::system_clock::now();
  EXPECT_EQ(c.domainJargon, DomainJargon::none);
  EXPECT_TRUE(c.customJargon.empty() && c.examples.empty() && c.selectedInstructions.empty());
  EXPECT_FALSE(c.customInstructions || c.contextMemory || c.lastMemoryUpdate || c.defaultInputLanguage ||
               c.outputArabizi || c.transcriptionProviderOverride || c.aiProviderOverride);
  EXPECT_TRUE(c.useGlobalMemory);
  EXPECT_FALSE(c.useContextMemory || c.includeRecentMessages || c.autoSendAfterInsert || c.isActive || c.isPreset);
  EXPECT_EQ(c.memoryLimit, 2000);
  EXPECT_EQ(c.recentMessagesCount, 5);
  EXPECT_EQ(c.enterKeyBehavior, EnterKeyBehavior::defaultNewLine);
  EXPECT_EQ(c.wordAutocompleteSettings.source, WordAutocompleteSource::system);
  EXPECT_TRUE(c.sentencePredictionSettings.enabled);
  EXPECT_FALSE(c.sentencePredictionSettings.quickActions);
  EXPECT_EQ(c.appAssignment, AppAssignment{});
  EXPECT_GE(c.createdAt, before);
  EXPECT_LE(c.updatedAt, after);

  // null is the same as missing for every defaulted key
  auto nulls = decode<ConversationContext>(withIdentity(R"(,"domainJargon":null,"memoryLimit":null,
      "outputArabizi":null,"useGlobalMemory":null,"sentencePredictionSettings":null)"));
  EXPECT_EQ(nulls.domainJargon, DomainJargon::none);
  EXPECT_EQ(nulls.memoryLimit, 2000);
  EXPECT_FALSE(nulls.outputArabizi);
  EXPECT_TRUE(nulls.useGlobalMemory);
}

TEST(ConversationContext, RequiredKeysWrongTypesAndUnknownRawValuesFail) {
  const std::string id = R"("id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301")";
  // Each row pairs a JSON text with the key or path at fault. `Blue` fails because raw values are
  // case-sensitive, `defaultNewLine` because it is the enumerator's name while the raw value is
  // `newLine`, and the numeric systemPrompt fails although customInstructions is good.
  expectAllRejected<ConversationContext>({
      {"{" + id + R"(,"name":"W","color":"blue","description":"d"})", "icon"},
      {"{" + id + R"(,"name":"W","icon":null,"color":"blue","description":"d"})", "icon"},
      {"{" + id + R"(,"name":"W","icon":"i","color":"Blue","description":"d"})", "color"},
      {"{" + kIdentity + R"(,"domainJargon":"Real Estate"})", "domainJargon"},
      {"{" + kIdentity + R"(,"systemPrompt":5,"customInstructions":"text"})", "systemPrompt"},
      {"{" + kIdentity + R"(,"memoryLimit":"2000"})", "memoryLimit"},
      {"{" + kIdentity + R"(,"enterKeyBehavior":"defaultNewLine"})", "enterKeyBehavior"},
      {"{" + kIdentity + R"(,"wordAutocompleteSettings":{"source":"keyboard"}})", "wordAutocompleteSettings.source"},
  });
}

TEST(ConversationContext, LegacySystemPromptIsReadButNeverWritten) {
  struct Case {
    std::string keys;
    std::optional<std::string> expected;
  };
  // The third row shows that null in the newer key counts as missing, so the older text is used.
  const Case cases[] = {
      {R"(,"systemPrompt":"old")", "old"},
      {R"(,"systemPrompt":"old","customInstructions":"new")", "new"},
      {R"(,"systemPrompt":"old","customInstructions":null)", "old"},
      {R"(,"customInstructions":"new")", "new"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto context = decode<ConversationContext>(withIdentity(c.keys));
    EXPECT_EQ(context.customInstructions, c.expected) << c.keys;
    EXPECT_FALSE(context.toJSON().contains("systemPrompt"));
  }
}

TEST(ConversationContext, RoundTripKeepsThreeStateOptionalsAndSets) {
  auto c = populated();
  Json j = c.toJSON();
  EXPECT_EQ(j["enterKeyBehavior"], "newLine");
  // A stored false must be written, not dropped like an empty optional.
  EXPECT_EQ(j["outputArabizi"], false);
  EXPECT_EQ(j.size(), 31u) << "33 fields less the two overrides that are none";
  EXPECT_EQ(decode<ConversationContext>(j), c);

  // The same context with two optionals emptied: their keys must vanish, and reading must not turn
  // a missing key into a value.
  auto none = c;
  none.outputArabizi.reset();
  none.customInstructions.reset();
  Json nj = none.toJSON();
  EXPECT_FALSE(nj.contains("outputArabizi"));
  EXPECT_FALSE(nj.contains("customInstructions"));
  EXPECT_FALSE(decode<ConversationContext>(nj).outputArabizi) << "none stays none, not false";
  EXPECT_EQ(decode<ConversationContext>(nj), none);

  auto later = c;
  later.updatedAt += std::chrono::seconds(1);
  EXPECT_NE(later, c);
  // Unequal values may in general share a hash, so this checks that updatedAt takes part in it;
  // the next line checks the rule that equal contexts hash alike.
  EXPECT_NE(std::hash<ConversationContext>{}(later), std::hash<ConversationContext>{}(c));
  EXPECT_EQ(std::hash<ConversationContext>{}(decode<ConversationContext>(j)), std::hash<ConversationContext>{}(c));
}

TEST(ConversationContext, DerivedFormattingAndVocabulary) {
  auto c = ConversationContext::empty();
  c.customInstructions = "  \n";
  EXPECT_FALSE(c.hasFormatting());
  c.customInstructions = " x";
  EXPECT_TRUE(c.hasFormatting());
  c.customInstructions.reset();
  // An unknown identifier still counts as formatting, yet formattingInstructions() gives only the
  // one the catalogue knows.
  c.selectedInstructions = {"nope"};
  EXPECT_TRUE(c.hasFormatting());
  c.selectedInstructions = {"punctuation", "nope"};
  auto f = c.formattingInstructions();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].id, "punctuation");

  c.customJargon = {"API", "", "OAuth"};
  c.name = "Work";
  EXPECT_EQ(c.transcriptionVocabulary(), (std::vector<std::string>{"API", "OAuth", "Work"}));
  c.name = "";
  EXPECT_EQ(c.transcriptionVocabulary(), (std::vector<std::string>{"API", "OAuth"}));

  c.customJargon = {"X"};
  c.domainJargon = DomainJargon::medical;
  auto words = c.transcriptionVocabulary();
  ASSERT_GT(words.size(), 3u);
  EXPECT_EQ(words[0], "X");
  EXPECT_EQ(words[1], "diagnosis");
  EXPECT_EQ(words[2], "prognosis");
  // Pieces are split at commas only, so a full stop and a second colon remain inside one entry.
  EXPECT_NE(std::find(words.begin(), words.end(), "differential diagnosis. Acronyms: MRI"), words.end());
  // The name was cleared above; otherwise it would be the last entry instead of the hint's final
  // word.
  EXPECT_EQ(words.back(), "NIH");
}

TEST(ConversationContext, PresetsTemplateAndSamples) {
  auto presets = ConversationContext::presets();
  ASSERT_EQ(presets.size(), 3u);
  const char* ids[] = {"00000000-0000-0000-0000-000000000001", "00000000-0000-0000-0000-000000000002",
                       "00000000-0000-0000-0000-000000000003"};
  for (std::size_t i = 0; i < 3; ++i) {
    Json j = presets[i].toJSON();
    EXPECT_EQ(j["id"], ids[i]);
    EXPECT_EQ(j["isPreset"], true);
    // Only the third preset sets custom instructions; for the others the empty optional must leave
    // the key out.
    EXPECT_EQ(j.contains("customInstructions"), i == 2);
    EXPECT_FALSE(j.contains("contextMemory") || j.contains("lastMemoryUpdate"));
    EXPECT_TRUE(presets[i].hasFormatting());
  }
  EXPECT_EQ(presets[0].examples[0], "Hi Dravik,\n\nThanks for the update. I'll review it by Friday.\n\nBest regards");
  EXPECT_EQ(presets[1].examples[1], "Thanks for letting me know! See you soon \U0001F44D");
  EXPECT_EQ(presets[2].icon, "\u2728");
  EXPECT_EQ(presets[1].color, PowerModeColorPreset::green);
  EXPECT_EQ(presets[0].selectedInstructions,
            (std::set<std::string>{"punctuation", "capitals", "grammar", "formal", "emoji_never"}));
  // With no custom terms the domain hint comes first, and the name is last.
  auto work = presets[0].transcriptionVocabulary();
  EXPECT_EQ(work.front(), "stakeholder");
  EXPECT_EQ(work.back(), "Work");
  EXPECT_EQ(presets[1].transcriptionVocabulary(), (std::vector<std::string>{"Personal"}));
  EXPECT_EQ(presets[2].transcriptionVocabulary(), (std::vector<std::string>{"Creative"}));

  auto again = ConversationContext::presets();
  // Compares identifiers only, because the dates come from the clock at each call.
  EXPECT_EQ(again[1].id, presets[1].id);

  auto e1 = ConversationContext::empty();
  auto e2 = ConversationContext::empty();
  EXPECT_NE(e1.id, e2.id);
  EXPECT_EQ(e1.icon, "person.circle");
  EXPECT_FALSE(e1.hasFormatting());
  EXPECT_TRUE(e1.transcriptionVocabulary().empty());

  auto samples = ConversationContext::samples();
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[0].name, "Wife");
  EXPECT_TRUE(samples[0].isActive);
  EXPECT_EQ(samples[1].icon, "\U0001F468\u200D\U0001F4BB");
  EXPECT_EQ(samples[1].contextMemory, "Working on the API refactor project.");
  // Exact equality works because samples() derives both times from one clock reading.
  EXPECT_EQ(samples[1].createdAt - *samples[1].lastMemoryUpdate, std::chrono::seconds(86400));
  EXPECT_TRUE(samples[0].hasFormatting() && samples[1].hasFormatting());
}

TEST(ConversationContext, RecentMessagesWindowOrderAndCount) {
  const Date now = dateFromSecondsSinceReferenceDate(1'000'000);
  auto c = ConversationContext::empty();
  // Passed out of time order so that the sorting shows. The first record lies exactly on the
  // cutoff and is excluded; the one of 3599 seconds is admitted.
  std::vector<TranscriptionRecord> records{
      record("too old", now - std::chrono::seconds(3600)),
      record(" newest ", now + std::chrono::seconds(10)),  // in the future: used
      record("older", now - std::chrono::seconds(3599)),
      record("   \n", now - std::chrono::seconds(5)),
      record("middle", now - std::chrono::seconds(60)),
  };
  EXPECT_FALSE(c.buildRecentMessagesContext(records, now));
  EXPECT_TRUE(c.extractRecentMessagesVocabulary(records, now).empty());
  c.includeRecentMessages = true;
  // Four records fall in the window; the blank one is dropped after the cut, and trimming turns `
  // newest ` into `newest`.
  EXPECT_EQ(c.buildRecentMessagesContext(records, now),
            "Recent conversation context:\nolder\n---\nmiddle\n---\nnewest");
  c.recentMessagesCount = 2;
  // The cut follows the sort, so a count of 2 keeps the two oldest and `newest` falls away.
  EXPECT_EQ(c.buildRecentMessagesContext(records, now), "Recent conversation context:\nolder\n---\nmiddle");
  c.recentMessagesCount = 0;
  EXPECT_FALSE(c.buildRecentMessagesContext(records, now));
  // A negative count set directly in the field does not pass through the clamp in fromJSON(), so
  // the record filter has to handle it.
  c.recentMessagesCount = -3;
  EXPECT_FALSE(c.buildRecentMessagesContext(records, now));
  c.recentMessagesCount = 5;
  EXPECT_FALSE(c.buildRecentMessagesContext({record(" ", now)}, now)) << "blank texts give no text";
}

TEST(ConversationContext, RecentMessagesVocabulary) {
  const Date now = dateFromSecondsSinceReferenceDate(1'000'000);
  auto c = ConversationContext::empty();
  c.includeRecentMessages = true;
  // `world` and `during` have no capital and fewer than eight characters; `We` and `the` are under
  // four. `$` is a symbol, not punctuation, so it stays and brings `$1234567` to eight characters,
  // and hyphens inside a word are kept. The last record is two hours old and falls outside the
  // window.
  auto words = c.extractRecentMessagesVocabulary(
      {record("Hello, world! We discussed Kubernetes during the deployment.", now),
       record("\u201CQuoted\u201D $1234567 ab-cd-ef-gh", now), record("Ignored Later", now - std::chrono::hours(2))},
      now);
  std::set<std::string> got(words.begin(), words.end());
  EXPECT_EQ(got, (std::set<std::string>{"Hello", "Kubernetes", "discussed", "deployment", "Quoted", "$1234567",
                                        "ab-cd-ef-gh"}));

  c.recentMessagesCount = 1;  // the first record in the order passed, not the oldest
  // Sorting by time would put Bravo first, so this result shows the difference from
  // buildRecentMessagesContext().
  auto first = c.extractRecentMessagesVocabulary({record("Alpha", now), record("Bravo", now - std::chrono::seconds(9))}, now);
  EXPECT_EQ(first, (std::vector<std::string>{"Alpha"}));

  c.recentMessagesCount = 100;
  std::string many;
  // Eighty different capitalised words in one record: the record count sets no limit here, only
  // the cap of 50 words does.
  for (int i = 0; i < 80; ++i) many += "Word" + std::to_string(i) + " ";
  EXPECT_EQ(c.extractRecentMessagesVocabulary({record(many, now)}, now).size(), 50u);
}

TEST(ConversationContext, UnavailableProviders) {
  using Availability = ConversationContext::LocalProviderAvailability;
  // A machine with no local language-model servers, whose platform model gives its own reason.
  const Availability noServers{true, false, "Not on this machine", true, false, false};
  auto c = ConversationContext::empty();
  EXPECT_FALSE(c.hasUnavailableProviders(Availability::macOSDefault()));
  EXPECT_FALSE(c.hasUnavailableProviders(noServers));
  c.aiProviderOverride = ProviderSelection{ProviderType::cloud(AIProvider::openAI), std::nullopt};
  EXPECT_FALSE(c.hasUnavailableProviders(noServers)) << "cloud providers are always available";

  c.formattingProviderOverride = ProviderSelection{ProviderType::local(LocalModelType::appleIntelligence), std::nullopt};
  auto own = c.unavailableProviders(noServers);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].category, "Formatting");
  EXPECT_EQ(own[0].providerName, "On-Device Language Model");
  EXPECT_EQ(own[0].reason, "Not on this machine");
  // This availability carries no reason of its own, so the general sentence with the engine's name
  // is used.
  auto mac = c.unavailableProviders(Availability::macOSDefault());
  ASSERT_EQ(mac.size(), 1u);
  EXPECT_EQ(mac[0].reason, "On-Device Language Model is not available on this computer");

  // Two local overrides, but the first engine's flag is on, so only the second is reported.
  auto d = ConversationContext::empty();
  d.transcriptionProviderOverride = ProviderSelection{ProviderType::local(LocalModelType::whisperKit), std::nullopt};
  d.aiProviderOverride = ProviderSelection{ProviderType::local(LocalModelType::ollama), "llama3"};
  auto list = d.unavailableProviders(noServers);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].category, "AI Provider");
  EXPECT_EQ(list[0].providerName, "Ollama");
  EXPECT_EQ(list[0].reason, "Ollama is not set up: add it in Settings \u203A Transcription & AI");
  EXPECT_TRUE(d.hasUnavailableProviders(noServers));
  EXPECT_FALSE(d.hasUnavailableProviders(Availability::macOSDefault()));

  Availability none{false, false, std::nullopt, false, false, false};
  EXPECT_EQ(none.unavailableReason(LocalModelType::appleTranslation), "On-Device Translation needs Apertium and its language pairs");
  // The text is returned although this flag is true; unavailableReason() does not look at the
  // flags.
  EXPECT_EQ(Availability::macOSDefault().unavailableReason(LocalModelType::lmStudio), "LM Studio is not set up: add it in Settings \u203A Transcription & AI");
  // Only the ending is checked, which leaves the engine's display name free to change.
  EXPECT_TRUE(none.unavailableReason(LocalModelType::whisperKit).ends_with(" is not available on this device"));
  EXPECT_FALSE(none.isAvailable(LocalModelType::whisperKit));
  EXPECT_TRUE(noServers.isAvailable(LocalModelType::appleTranslation));
}
