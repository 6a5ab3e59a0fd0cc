/*
 * Tests the whole Power Mode record: what decoding fills in, how older keys are read, JSON round
 * trips, equality, and the built-in presets. Much of it concerns the step from the older flags to
 * action lists, where migratedInputActions and migratedOutputActions return the mode's own list if
 * it has one and otherwise derive one. Most decoding tests start from a JSON object holding only
 * an identifier and a name, and add just the keys under test.
 */
#include "core/models/PowerMode.h"

#include "core/models/ModelTestSupport.h"

#include <unordered_set>

using namespace orvale;
using namespace orvale::platform;
using namespace orvale::platform::json;
using orvale::testing::expectAllRejected;

namespace {
// The two members the decoding tests start from, without braces. The text added after it has to
// begin with a comma.
const std::string kPowerModeIdentity = R"("id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","name":"Mode")";
const std::string kHookA = "11111111-1111-1111-1111-111111111111";
const std::string kHookB = "22222222-2222-2222-2222-222222222222";

PowerMode decodeWith(const std::string& rest) { return decodeJSONText<PowerMode>("{" + kPowerModeIdentity + rest + "}"); }

// Replaces the clock readings with fractions a binary number holds exactly, 10.5 and 20.25, so
// that a mode can equal its decoded copy. It takes the mode by value, so the caller's object is
// untouched.
PowerMode fixedDates(PowerMode m) {
  m.createdAt = dateFromSecondsSinceReferenceDate(10.5);
  m.updatedAt = dateFromSecondsSinceReferenceDate(20.25);
  return m;
}

// The output list has to be cleared because a non-empty one is returned as it is, and the older
// output configuration would then not be used.
PowerMode emptyLists() {
  auto m = PowerMode::make("M", "I");
  m.outputActions.clear();
  return m;
}

// Takes any list whose elements have a label, so input, output and quick actions share it.
// Comparing labels avoids the identifiers, which are new on each derivation.
std::vector<std::string> labels(const auto& actions) {
  std::vector<std::string> out;
  for (const auto& a : actions) out.push_back(a.label);
  return out;
}
}  // namespace

TEST(RAGConfiguration, DefaultJsonAndStrictness) {
  auto d = RAGConfiguration::defaultConfiguration();
  Json j = d.toJSON();
  EXPECT_EQ(j["chunkingStrategy"], "semantic");
  EXPECT_EQ(j["embeddingModel"], "text-embedding-3-small");
  EXPECT_EQ(j["maxChunkTokens"], 500);
  EXPECT_EQ(decode<RAGConfiguration>(j), d);
  j.erase("overlapTokens");
  EXPECT_THROW(decode<RAGConfiguration>(j), DecodingError);
  // Raw values must match in full: "fixed" finds nothing, while "fixedSize" does.
  EXPECT_FALSE(fromRawValue<RAGChunkingStrategy>("fixed"));
  EXPECT_EQ(fromRawValue<RAGChunkingStrategy>("fixedSize"), RAGChunkingStrategy::fixedSize);
  EXPECT_EQ(dimensions(RAGEmbeddingModel::openAILarge), 3072);
  EXPECT_EQ(costPer1MTokens(RAGEmbeddingModel::openAISmall), 0.02);
  EXPECT_EQ(displayName(RAGChunkingStrategy::semantic), "Semantic");
  // The two zeros compare equal as floats but have different bits. Equal configurations must hash
  // alike, so the hash cannot simply use the bits.
  auto negZero = d, posZero = d;
  negZero.similarityThreshold = -0.0f;
  posZero.similarityThreshold = 0.0f;
  EXPECT_EQ(std::hash<RAGConfiguration>{}(negZero), std::hash<RAGConfiguration>{}(posZero));
}

TEST(PowerMode, IdentityOnlyJsonTakesTheDecodingDefaults) {
  auto m = decodeWith("");
  EXPECT_EQ(m.icon, "bolt.fill");
  EXPECT_EQ(m.iconColor, PowerModeColorPreset::orange);
  EXPECT_EQ(m.instruction, "");
  EXPECT_TRUE(m.enterSendsMessage);
  EXPECT_FALSE(m.outputArabizi);
  EXPECT_EQ(m.memoryLimit, 2000);
  EXPECT_EQ(m.maxObsidianChunks, 3);
  EXPECT_EQ(m.obsidianMinSimilarity, 0.3f);
  EXPECT_EQ(m.ragConfiguration, RAGConfiguration::defaultConfiguration());
  // Two flags are on here, against five in defaultConfig. A decoded mode without this key
  // therefore does not get the defaults meant for new records.
  EXPECT_EQ(m.inputConfig, (PowerModeInputConfig{true, false, false, false, true, false, false}));
  // Auto-send is true here though defaultConfig has it false, because it follows
  // enterSendsMessage, which decodes to true when missing.
  EXPECT_EQ(m.outputConfig, (PowerModeOutputConfig{PowerModeOutputAction::clipboardAndTextField, true, false, {}, {}}));
  // A missing output list decodes to one copy action, not to an empty list.
  ASSERT_EQ(m.outputActions.size(), 1u);
  EXPECT_EQ(m.outputActions[0].label, "Copy to Clipboard");
  EXPECT_TRUE(m.inputActions.empty());
  EXPECT_TRUE(m.quickActions.empty());

  // Null reads like a missing key, so the limit is 2000 again. The outputArabizi setting stays
  // none and is not written back, although it tests as false.
  auto nulls = decodeWith(R"(,"usageCount":null,"memoryLimit":null,"outputArabizi":null,"icon":null)");
  EXPECT_EQ(nulls.usageCount, 0);
  EXPECT_EQ(nulls.memoryLimit, 2000);
  EXPECT_FALSE(nulls.outputArabizi);
  EXPECT_FALSE(nulls.toJSON().contains("outputArabizi"));

  auto a = decodeWith("");
  auto b = decodeWith("");
  EXPECT_NE(a.createdAt, b.createdAt) << "each decoding reads the clock";
}

TEST(PowerMode, LegacyConfigurationIsDerivedWhenMissing) {
  auto in = decodeWith(R"(,"memoryEnabled":true,"knowledgeDocumentIds":[")" + kHookA +
                       R"("],"includeWindowContext":true)");
  // Three more flags are on than with identity alone, one for each key supplied: memory, documents
  // and window context.
  EXPECT_EQ(in.inputConfig, (PowerModeInputConfig{true, true, true, false, true, true, false}));
  // Auto-send follows enterSendsMessage, and a non-empty list of webhook identifiers switches
  // webhooks on.
  auto out = decodeWith(R"(,"enterSendsMessage":false,"enabledWebhookIds":[")" + kHookA + R"(",")" + kHookB + R"("])");
  EXPECT_FALSE(out.outputConfig.autoSendAfterInsert);
  EXPECT_TRUE(out.outputConfig.webhookEnabled);
  EXPECT_EQ(out.outputConfig.webhookIds, out.enabledWebhookIds);
  EXPECT_EQ(out.outputConfig.webhookIds.size(), 2u);
}

TEST(PowerMode, LegacyKeysAreReadAndNeverWritten) {
  // The older key fills the instruction only when the new one is missing; with both present the
  // new one wins.
  EXPECT_EQ(decodeWith(R"(,"systemPrompt":"old")").instruction, "old");
  auto both = decodeWith(R"(,"systemPrompt":"old","instruction":"new")");
  EXPECT_EQ(both.instruction, "new");
  EXPECT_FALSE(both.toJSON().contains("systemPrompt"));
  EXPECT_EQ(both.toJSON()["instruction"], "new");

  // The older switch stands for three ready-made quick actions, and the last of them has order 2.
  auto legacyOn = decodeWith(R"(,"quickSuggestionsEnabled":true)");
  EXPECT_EQ(labels(legacyOn.quickActions),
            (std::vector<std::string>{"Positive Response", "Neutral Response", "Decline Politely"}));
  EXPECT_EQ(legacyOn.quickActions[2].order, 2);
  EXPECT_FALSE(legacyOn.toJSON().contains("quickSuggestionsEnabled"));
  // An empty list that is present is respected, so the switch adds nothing. A null list counts as
  // missing and the switch applies.
  EXPECT_TRUE(decodeWith(R"(,"quickSuggestionsEnabled":true,"quickActions":[])").quickActions.empty());
  EXPECT_EQ(decodeWith(R"(,"quickSuggestionsEnabled":true,"quickActions":null)").quickActions.size(), 3u);
  EXPECT_TRUE(decodeWith(R"(,"quickSuggestionsEnabled":false)").quickActions.empty());

  // The older keys are still type-checked: a number in systemPrompt is refused even though the
  // instruction would win. A nested object that is present must be complete, as defaults are not
  // applied inside it, and errors name the inner key or index.
  expectAllRejected<PowerMode>({
      {R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","systemPrompt":"a","instruction":"b"})", "name"},
      {"{" + kPowerModeIdentity + R"(,"systemPrompt":3,"instruction":"b"})", "systemPrompt"},
      {"{" + kPowerModeIdentity + R"(,"quickSuggestionsEnabled":"yes"})", "quickSuggestionsEnabled"},
      {"{" + kPowerModeIdentity + R"(,"iconColor":"Teal"})", "iconColor"},
      {"{" + kPowerModeIdentity + R"(,"inputConfig":{"includeGlobalMemory":true}})", "inputConfig.includePowerModeMemory"},
      {"{" + kPowerModeIdentity + R"(,"knowledgeDocumentIds":["nope"]})", "knowledgeDocumentIds[0]"},
      {"{" + kPowerModeIdentity + R"(,"outputActions":[{"type":"clipboard"}]})", "outputActions[0].id"},
  });
}

TEST(PowerMode, RoundTripEqualityAndHash) {
  // Sets many of the optional and list fields, so a field dropped in writing or reading shows up
  // as inequality below.
  auto m = fixedDates(PowerMode::make("Full", "Do things"));
  m.memory = "notes";
  m.outputArabizi = true;
  m.providerOverride = ProviderSelection{ProviderType::cloud(AIProvider::openAI), "gpt"};
  m.obsidianAction = ObsidianActionConfig{ObsidianAction::createNote, UUID::random(), "Log", false};
  m.inputActions = {InputAction::clipboard(true)};
  m.quickActions = {QuickAction::summarize(3)};
  m.appAssignment.assignedAppIds = {"com.example.chat"};
  Json j = m.toJSON();
  EXPECT_EQ(j.size(), 35u) << "37 keys less the two optionals that are none";
  auto back = decode<PowerMode>(j);
  EXPECT_EQ(back, m);
  // Equality alone is not enough for use in a hash set: equal modes must also hash alike.
  EXPECT_EQ(std::hash<PowerMode>{}(back), std::hash<PowerMode>{}(m));

  auto plain = fixedDates(PowerMode::make("Plain", ""));
  EXPECT_EQ(decode<PowerMode>(plain.toJSON()), plain) << "absent optionals stay absent";
  // The usage count and the update time both take part in equality. Code that asks whether two
  // values are the same mode should compare identifiers.
  auto used = plain;
  used.usageCount = 1;
  EXPECT_NE(used, plain);
  auto touched = plain;
  touched.updatedAt += std::chrono::seconds(1);
  EXPECT_NE(touched, plain);
  // All three have the same identifier, yet the set keeps them all because it compares every
  // field.
  std::unordered_set<PowerMode> set{plain, used, touched};
  EXPECT_EQ(set.size(), 3u);
}

TEST(PowerModeMigration, InputActionsFromTheLegacyFlags) {
  auto m = emptyLists();
  // Documents and note vaults are also switched on, but their identifier lists are empty, so
  // neither yields an action.
  EXPECT_EQ(labels(m.migratedInputActions()), (std::vector<std::string>{"Memory", "Selected Text"}));
  // The memory flags become a single action that records each kind separately.
  auto memory = m.migratedInputActions()[0];
  EXPECT_EQ(memory.includeGlobalMemory, true);
  EXPECT_EQ(memory.includeContextMemory, false);
  EXPECT_EQ(memory.includePowerModeMemory, true);
  EXPECT_FALSE(memory.isRequired);

  m.knowledgeDocumentIds = {UUID::random()};
  m.obsidianVaultIds = {UUID::random()};
  // With identifiers present the two missing actions appear, in a fixed order between memory and
  // selected text.
  auto four = m.migratedInputActions();
  EXPECT_EQ(labels(four), (std::vector<std::string>{"Memory", "Knowledge Base", "Obsidian Notes", "Selected Text"}));
  EXPECT_EQ(four[1].ragDocumentIds, m.knowledgeDocumentIds);
  EXPECT_FALSE(four[1].ragSearchQuery);
  // The float 0.3f widened to a double is 0.30000001192092896, so comparing with 0.3 would fail.
  EXPECT_EQ(four[2].obsidianMinSimilarity, 0.30000001192092896);
  EXPECT_FALSE(four[2].obsidianSearchQuery);
  EXPECT_EQ(four[2].obsidianMaxResults, 3);
  // The default query is carried over once set; before that the action has none.
  m.defaultObsidianSearchQuery = "todo";
  EXPECT_EQ(m.migratedInputActions()[2].obsidianSearchQuery, "todo");

  auto other = emptyLists();
  other.inputConfig = PowerModeInputConfig{false, false, true, false, false, true, false};
  EXPECT_TRUE(other.migratedInputActions().empty()) << "no documents, and active-app text gives nothing";
  // One kind of memory is enough to produce the memory action, and the kinds that are off are
  // stored as false, not left absent.
  other.inputConfig = PowerModeInputConfig{false, true, false, false, false, false, true};
  auto two = other.migratedInputActions();
  EXPECT_EQ(labels(two), (std::vector<std::string>{"Memory", "Clipboard"}));
  EXPECT_EQ(two[0].includeGlobalMemory, false);

  auto own = emptyLists();
  // A list of the mode's own replaces the derivation completely: the flags that would give memory
  // and selected text add nothing.
  own.inputActions = {InputAction::urlFetch("https://example.org", false)};
  EXPECT_EQ(own.migratedInputActions(), own.inputActions);
  EXPECT_NE(m.migratedInputActions()[0].id, m.migratedInputActions()[0].id) << "fresh identifiers on every read";
}

TEST(PowerModeMigration, OutputActionsFromTheLegacyConfiguration) {
  auto m = emptyLists();
  auto primary = m.migratedOutputActions();
  // The combined copy-and-insert choice is split into two actions, and only the copy is required.
  // Both have order 1, so their place in the list decides which comes first.
  EXPECT_EQ(labels(primary), (std::vector<std::string>{"Copy to Clipboard", "Insert at Cursor"}));
  EXPECT_TRUE(primary[0].isRequired);
  EXPECT_FALSE(primary[1].isRequired);
  for (const auto& a : primary) EXPECT_EQ(a.order, 1);

  UUID a = UUID::random(), b = UUID::random();
  // The identifiers alone do nothing until webhooks are switched on.
  m.outputConfig.webhookIds = {a, b};
  EXPECT_EQ(m.migratedOutputActions().size(), 2u) << "webhooks off";
  m.outputConfig.webhookEnabled = true;
  m.outputConfig.autoSendAfterInsert = true;
  // Two primary actions, one for each of the two webhooks and one save make five; auto-send adds
  // none. The note-vault record yields a save action even when its own action is none, and that
  // save appends to the daily note.
  m.outputConfig.obsidianAction = ObsidianActionConfig{ObsidianAction::none, b, std::nullopt, true};
  auto all = m.migratedOutputActions();
  EXPECT_EQ(labels(all), (std::vector<std::string>{"Copy to Clipboard", "Insert at Cursor", "Webhook", "Webhook",
                                                   "Save to Obsidian"}));
  EXPECT_EQ(all[2].webhookId, a);
  EXPECT_EQ(all[3].webhookId, b);
  EXPECT_EQ(all[4].obsidianSaveAction, ObsidianSaveAction::appendDaily);
  EXPECT_EQ(all[4].obsidianTargetVaultId, b);
  EXPECT_FALSE(all[4].obsidianTargetNoteName);
  EXPECT_EQ(all[4].obsidianAutoExecute, true);
  for (const auto& action : all) EXPECT_EQ(action.order, 1);
  // All five have order 1, so the sort has to be stable to leave them where they are.
  EXPECT_EQ(actionsInDeliveryOrder(all), all) << "equal orders are delivered in list order";

  // Stored data without the key decodes with the default list, so the legacy record is not consulted.
  auto noKey = decodeWith(R"(,"outputConfig":{"primaryAction":"textFieldOnly","autoSendAfterInsert":false,
      "webhookEnabled":false,"webhookIds":[]})");
  EXPECT_EQ(labels(noKey.migratedOutputActions()), (std::vector<std::string>{"Copy to Clipboard"}));
  // An explicit empty list, unlike a missing one, leads to the older configuration, here insert
  // only.
  auto emptyKey = decodeWith(R"(,"outputActions":[],"outputConfig":{"primaryAction":"textFieldOnly",
      "autoSendAfterInsert":false,"webhookEnabled":false,"webhookIds":[]})");
  auto insert = emptyKey.migratedOutputActions();
  ASSERT_EQ(insert.size(), 1u);
  EXPECT_EQ(insert[0].label, "Insert at Cursor");
  // Insertion is required when it is the only delivery, but not when it follows a copy.
  EXPECT_TRUE(insert[0].isRequired);

  auto first = emptyLists().migratedOutputActions();
  auto second = emptyLists().migratedOutputActions();
  EXPECT_NE(first, second);
  // The identifiers are all that differ between two derivations; once they are copied over, the
  // lists are equal.
  second[0].id = first[0].id;
  second[1].id = first[1].id;
  EXPECT_EQ(first, second);
}

TEST(PowerModeSharedContent, AcceptsKindsOfEnabledShareImportActions) {
  auto m = emptyLists();
  // Even with every older flag on, nothing shared is accepted, because that needs an import action
  // in the mode's own list.
  m.inputConfig = PowerModeInputConfig{true, true, true, true, true, true, true};
  EXPECT_FALSE(m.acceptsAnySharedContent()) << "the migration never derives share imports";
  // The third argument is what sets the two apart: text is enabled and PDF is not, so only text is
  // accepted.
  auto text = InputAction::make(UUID::random(), InputActionType::shareTextImport, true, false);
  auto pdf = InputAction::make(UUID::random(), InputActionType::sharePDFImport, false, false);
  m.inputActions = {text, pdf};
  EXPECT_TRUE(m.acceptsSharedText());
  EXPECT_FALSE(m.acceptsSharedPDFs());
  EXPECT_FALSE(m.acceptsSharedAudio() || m.acceptsSharedImages() || m.acceptsSharedURLs());
  EXPECT_TRUE(m.acceptsAnySharedContent());
  EXPECT_EQ(m.acceptedContentTypes(), (std::set<SharedContentType>{SharedContentType::text}));
  EXPECT_TRUE(m.acceptsContentType(SharedContentType::text));
  EXPECT_FALSE(m.acceptsContentType(SharedContentType::pdf));
  auto audio = InputAction::make(UUID::random(), InputActionType::shareAudioImport, true, false);
  // Two actions of the same type give one accepted kind, since the result is a set.
  m.inputActions = {audio, audio};
  EXPECT_EQ(m.acceptedContentTypes(), (std::set<SharedContentType>{SharedContentType::audio}));
  m.inputActions.clear();
  EXPECT_TRUE(m.acceptedContentTypes().empty());
}

TEST(PowerModePresets, FiveModesBuiltOncePerProcess) {
  const auto& presets = PowerMode::presets();
  ASSERT_EQ(presets.size(), 5u);
  std::vector<std::string> names;
  // Inserting a duplicate leaves a set unchanged, so the sizes of 5 checked below prove that the
  // identifiers are distinct.
  std::set<UUID> ids, outputIds;
  for (const auto& p : presets) {
    names.push_back(p.name);
    ids.insert(p.id);
    // Must stop the test on failure, because the next line binds a reference to the first element.
    ASSERT_EQ(p.outputActions.size(), 1u);
    const auto& clip = p.outputActions[0];
    EXPECT_EQ(clip.type, OutputActionType::clipboard);
    EXPECT_TRUE(clip.isEnabled && clip.isRequired);
    EXPECT_EQ(clip.order, 1);
    outputIds.insert(clip.id);
    EXPECT_EQ(p.memoryEnabled, p.name == "Meeting Notes");
    EXPECT_TRUE(p.enterSendsMessage);
    EXPECT_EQ(p.obsidianMinSimilarity, 0.3f);
    EXPECT_EQ(p.iconColor, p.iconBackgroundColor);
    EXPECT_EQ(p.inputConfig, PowerModeInputConfig::defaultConfig());
    EXPECT_EQ(p.outputConfig, PowerModeOutputConfig::defaultConfig());
    EXPECT_EQ(labels(p.migratedInputActions()), (std::vector<std::string>{"Memory", "Selected Text"}));
    // The presets have an output list of their own, so it comes back with the same identifiers; a
    // derived list would have new ones and fail here.
    EXPECT_EQ(p.migratedOutputActions(), p.outputActions);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Meeting Notes", "Research Assistant", "Email Composer", "Daily Planner",
                                             "Idea Expander"}));
  EXPECT_EQ(ids.size(), 5u);
  EXPECT_EQ(outputIds.size(), 5u);
  // Equality includes the dates, so the template must give the very values the list holds.
  EXPECT_EQ(presets[0], PowerMode::meetingNotesTemplate());
  // The same address on a second call shows that the list is kept and not rebuilt.
  EXPECT_EQ(&presets, &PowerMode::presets());

  const auto& notes = presets[0].instruction;
  // The byte sizes here and below guard the long preset texts against accidental edits; a
  // deliberate change has to update them.
  EXPECT_EQ(notes.size(), 1083u);
  EXPECT_TRUE(notes.starts_with("You are a professional meeting notes assistant."));
  EXPECT_TRUE(notes.ends_with("- Highlight any deadlines or time-sensitive items"));
  EXPECT_EQ(presets[1].outputFormat.size(), 109u);
  EXPECT_NE(presets[1].outputFormat.find("\"Sources\""), std::string::npos);
  EXPECT_EQ(presets[2].instruction.size(), 182u);
  EXPECT_EQ(presets[3].instruction.size(), 156u);
  EXPECT_EQ(presets[4].instruction.size(), 149u);
  EXPECT_EQ(presets[1].instruction.size(), 228u);
  EXPECT_EQ(presets[2].icon, "envelope.fill");
  EXPECT_EQ(presets[4].iconColor, PowerModeColorPreset::yellow);

  // Works on a copy, so the presets shared by the whole process keep their own dates.
  auto copy = fixedDates(presets[3]);
  EXPECT_EQ(decode<PowerMode>(copy.toJSON()), copy);
}
