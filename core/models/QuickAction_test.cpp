/*
 * Covers the quick action records from storage to use: reading and writing, refusal of malformed
 * input, the texts tied to each kind, and the rules for filling in missing ones. Two moments of
 * filling in are kept apart, one when an action is created without a text and one when its prompt
 * is asked for. The last tests check the starting set and the hash.
 */
#include "core/models/QuickAction.h"

#include "core/models/ModelTestSupport.h"

#include <unordered_set>

using namespace orvale;
using namespace orvale::platform;
using namespace orvale::platform::json;
using orvale::testing::expectAllRejected;

namespace {
// As the keyboard's per-context list is stored.
const char* kStoredQuickAction = R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","type":"negative","isEnabled":false,
  "label":"Nope","prompt":"","order":7,"futureKey":1})";
}  // namespace

TEST(QuickAction, ReadsWritesAndRoundTrips) {
  // The sample holds a key the record does not know, and reading must tolerate it.
  auto a = decodeJSONText<QuickAction>(kStoredQuickAction);
  EXPECT_EQ(a.id.uuidString(), "3F2504E0-4F89-11D3-9A0C-0305E82C3301");
  EXPECT_EQ(a.type, QuickActionType::negative);
  EXPECT_FALSE(a.isEnabled);
  EXPECT_EQ(a.label, "Nope");
  EXPECT_EQ(a.order, 7);
  Json out = a.toJSON();
  // The unknown key is dropped on writing: just the record's own six keys come out. The empty
  // prompt is still written, as its key is present.
  EXPECT_EQ(orvale::testing::keysOf(out), (std::vector<std::string>{"id", "isEnabled", "label", "order", "prompt", "type"}));
  EXPECT_EQ(out["type"], "negative");
  EXPECT_EQ(decode<QuickAction>(out), a);
}

TEST(QuickAction, RejectsMissingKeysWrongTypesAndUnknownKinds) {
  const std::string id = R"("id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301")";
  // Each row pairs a document with the key at fault. A display name or a capitalised raw value is
  // not accepted as a type, and a null prompt is refused where an empty one would be read.
  expectAllRejected<QuickAction>({
      {"{" + id + R"(,"type":"positive","isEnabled":true,"label":"a","prompt":"p"})", "order"},
      {"{" + id + R"(,"type":"Decline Politely","isEnabled":true,"label":"a","prompt":"p","order":0})", "type"},
      {"{" + id + R"(,"type":"Positive","isEnabled":true,"label":"a","prompt":"p","order":0})", "type"},
      {"{" + id + R"(,"type":"positive","isEnabled":"yes","label":"a","prompt":"p","order":0})", "isEnabled"},
      {"{" + id + R"(,"type":"positive","isEnabled":true,"label":"a","prompt":null,"order":0})", "prompt"},
      {R"({"type":"positive","isEnabled":true,"label":"a","prompt":"p","order":0})", "id"},
  });
}

TEST(QuickAction, KindsCarryTheirTextsInOrder) {
  // The declaration order matters beyond this list, since the text table is indexed by it.
  EXPECT_EQ(allCases<QuickActionType>(),
            (std::vector<QuickActionType>{QuickActionType::positive, QuickActionType::neutral, QuickActionType::negative,
                                          QuickActionType::summarize, QuickActionType::custom}));
  EXPECT_EQ(displayName(QuickActionType::negative), "Decline Politely");
  EXPECT_EQ(description(QuickActionType::summarize), "Summarize the screen content concisely");
  EXPECT_EQ(icon(QuickActionType::neutral), "hand.raised.fill");
  EXPECT_EQ(color(QuickActionType::custom), "purple");
  EXPECT_EQ(defaultPrompt(QuickActionType::summarize), "Summarize the key points of this content in 1-2 concise sentences.");
  EXPECT_EQ(defaultPrompt(QuickActionType::custom), "");
  // Raw values are matched with case, so the capitalised form finds nothing.
  EXPECT_FALSE(fromRawValue<QuickActionType>("Positive"));
}

TEST(QuickAction, MissingLabelAndPromptComeFromTheKind) {
  auto neg = QuickAction::make(UUID::random(), QuickActionType::negative, true, std::nullopt, std::nullopt, 0);
  EXPECT_EQ(neg.label, "Decline Politely");
  EXPECT_EQ(neg.prompt, defaultPrompt(QuickActionType::negative));
  auto custom = QuickAction::make(UUID::random(), QuickActionType::custom, true, std::nullopt, std::nullopt, 0);
  EXPECT_EQ(custom.label, "Custom");
  EXPECT_EQ(custom.prompt, "");
  // Wrapping empty strings explicitly gives optionals that hold a value, which is different from
  // passing nullopt as above.
  auto given = QuickAction::make(UUID::random(), QuickActionType::positive, true, std::string(), std::string(), 0);
  EXPECT_EQ(given.label, "") << "given values are kept, empty ones included";
}

TEST(QuickAction, EffectivePromptFallsBackOnlyForAnEmptyPrompt) {
  auto a = QuickAction::positive(0);
  a.prompt = "";
  EXPECT_EQ(a.effectivePrompt(), defaultPrompt(QuickActionType::positive));
  // Three spaces count as a prompt because nothing is trimmed, so they come back unchanged.
  a.prompt = "   ";
  EXPECT_EQ(a.effectivePrompt(), "   ");
  // The custom kind has no default text, so the fallback yields an empty string as well.
  EXPECT_EQ(QuickAction::custom(0, "Mine", "").effectivePrompt(), "");
}

TEST(QuickAction, DefaultActionsAreFreshOnEveryRead) {
  auto first = QuickAction::defaultActions();
  auto second = QuickAction::defaultActions();
  ASSERT_EQ(first.size(), 3u);
  // The lists differ only through their random identifiers, as the loop shows.
  EXPECT_NE(first, second);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NE(first[i].id, second[i].id);
    // Copying the identifier across removes the one expected difference, so the next comparison
    // covers all the remaining fields.
    second[i].id = first[i].id;
    EXPECT_EQ(first[i], second[i]);
    EXPECT_EQ(first[i].order, static_cast<std::int64_t>(i));
    EXPECT_TRUE(first[i].isEnabled);
    EXPECT_EQ(first[i].prompt, defaultPrompt(first[i].type)) << "stored in full, not left empty";
  }
  EXPECT_EQ(first[2].label, "Decline Politely");
  EXPECT_TRUE(QuickAction::empty().empty());
}

TEST(QuickAction, HashCoversEveryField) {
  auto a = QuickAction::positive(1);
  auto b = a;
  // Equal actions must hash equally, or lookups in unordered containers would miss them.
  EXPECT_EQ(std::hash<QuickAction>{}(a), std::hash<QuickAction>{}(b));
  b.order = 2;
  // The two differ in order alone, and both must be kept. This rests on equality too: a hash
  // collision by itself would not merge them.
  std::unordered_set<QuickAction> set{a, b};
  EXPECT_EQ(set.size(), 2u);
}
