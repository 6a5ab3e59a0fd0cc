/*
 * Tests the input action kinds and the JSON form of a single action. The kinds are checked as a
 * table: order, texts, platforms and the link between share imports and shared content. The action
 * tests then cover writing and reading back, the exact bytes of a full record, rejection of
 * malformed input and what the factories fill in.
 */
#include "core/models/InputAction.h"

#include "core/models/ModelTestSupport.h"

using namespace orvale;
using namespace orvale::platform;
using namespace orvale::platform::json;
using orvale::testing::expectAllRejected;
using orvale::testing::keysOf;

namespace {
// A bare key and value without braces, so that each test can splice it in after its own opening
// brace.
const std::string kId = R"("id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301")";
}

TEST(InputActionType, KindsAndTheirProperties) {
  auto all = allCases<InputActionType>();
  // The count with the first and last entries pins both ends of the order: 15 kinds, so the last
  // index is 14. The assertion stops the test before an index could run past the end.
  ASSERT_EQ(all.size(), 15u);
  EXPECT_EQ(all[0], InputActionType::memory);
  EXPECT_EQ(all[14], InputActionType::sharePDFImport);
  // Raw values are matched with their case: only "clipboard" is a kind.
  EXPECT_FALSE(fromRawValue<InputActionType>("Clipboard"));
  EXPECT_EQ(displayName(InputActionType::shortcutResult), "Run Shortcut");
  EXPECT_EQ(icon(InputActionType::screenContext), "text.viewfinder");
  EXPECT_EQ(description(InputActionType::sharePDFImport), "Accept PDFs and extract text");
  int shareImports = 0, builtIn = 0;
  for (auto t : all) {
    EXPECT_EQ(availableOnIOS(t), t != InputActionType::selectedText);
    EXPECT_TRUE(availableOnMacOS(t));
    // A bool adds 0 or 1, so the sums count the kinds that answer true.
    shareImports += isShareImport(t);
    builtIn += isBuiltInSource(t);
  }
  EXPECT_EQ(shareImports, 5);
  for (auto t : all) {
    // The two lookups must stay in step: a kind is a share import exactly when it has a content
    // type, and that content type leads back to the same kind. A new share import therefore needs
    // an entry in both directions.
    EXPECT_EQ(isShareImport(t), sharedContentType(t).has_value());
    if (auto content = sharedContentType(t)) {
      EXPECT_EQ(shareImportAction(*content), t);
    }
  }
  EXPECT_FALSE(sharedContentType(InputActionType::memory));
  EXPECT_EQ(shareImportAction(SharedContentType::url), InputActionType::shareURLImport);
  EXPECT_EQ(builtIn, 3);
}

TEST(InputAction, RoundTripsAndWritesOnlyPresentKeys) {
  auto clip = InputAction::clipboard(true);
  Json j = clip.toJSON();
  // Optional fields that are not set leave no key at all, instead of a null.
  EXPECT_EQ(keysOf(j), (std::vector<std::string>{"id", "isEnabled", "isRequired", "label", "type"}));
  EXPECT_EQ(decode<InputAction>(j), clip);

  auto vaults = InputAction::obsidianVaults(std::vector<UUID>{UUID::random()}, std::nullopt, 0.25, 4, false);
  vaults.fileTypes = std::vector<std::string>{"public.text"};
  vaults.webhookId = UUID::random();
  Json vj = vaults.toJSON();
  EXPECT_FALSE(vj.contains("obsidianSearchQuery"));
  EXPECT_EQ(vj["obsidianMaxResults"], 4);
  EXPECT_EQ(decode<InputAction>(vj), vaults);

  // On reading, an explicit null counts as absent and an unknown key is skipped, so neither makes
  // the record fail.
  auto nulled = decodeJSONText<InputAction>("{" + kId + R"(,"type":"urlFetch","isEnabled":true,"isRequired":false,
      "label":"Fetch URL","urlToFetch":null,"somethingNew":1})");
  EXPECT_FALSE(nulled.urlToFetch);
}

// A record stored by an earlier version, every field set, is read and written back to the
// same bytes (keys, omissions and number forms).
TEST(InputAction, AStoredRecordWithEveryFieldIsWrittenBackToTheSameBytes) {
  // The keys stand in alphabetical order without spaces, because the final check compares text and
  // not parsed values.
  const std::string stored =
      R"({"fileTypes":["public.text"],"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","includeContextMemory":false,)"
      R"("includeGlobalMemory":true,"includePowerModeMemory":true,"isEnabled":false,"isRequired":true,"label":"Every field",)"
      R"("obsidianMaxResults":4,"obsidianMinSimilarity":0.25,"obsidianSearchQuery":"notes",)"
      R"("obsidianVaultIds":["3F2504E0-4F89-11D3-9A0C-0305E82C3302"],"ragDocumentIds":["3F2504E0-4F89-11D3-9A0C-0305E82C3303"],)"
      R"("ragSearchQuery":"docs","shortcutName":"Get Text","type":"obsidianVaults","urlToFetch":"https://example.com/a",)"
      R"("waitForResult":true,"webhookId":"3F2504E0-4F89-11D3-9A0C-0305E82C3304"})";
  const auto a = decodeJSONText<InputAction>(stored);
  EXPECT_EQ(a.obsidianMaxResults, 4);
  // Comparing the optional with false passes only when a value is present and false; an absent one
  // would fail.
  EXPECT_EQ(a.includeContextMemory, false);
  EXPECT_EQ(encodeJSONText(a), stored);
}

TEST(InputAction, RejectsMissingRequiredKeysAndWrongTypes) {
  // Each row pairs a document with the place of its fault. In the last row that is an element of
  // the array, hence the index in the path.
  expectAllRejected<InputAction>({
      {"{" + kId + R"(,"type":"clipboard","isEnabled":true,"isRequired":false})", "label"},
      {"{" + kId + R"(,"type":"Clipboard","isEnabled":true,"isRequired":false,"label":"x"})", "type"},
      {"{" + kId + R"(,"type":"clipboard","isEnabled":"yes","isRequired":false,"label":"x"})", "isEnabled"},
      {"{" + kId + R"(,"type":"obsidianVaults","isEnabled":true,"isRequired":false,"label":"x","obsidianMaxResults":"3"})",
       "obsidianMaxResults"},
      {"{" + kId + R"(,"type":"ragDocuments","isEnabled":true,"isRequired":false,"label":"x","ragDocumentIds":["no"]})",
       "ragDocumentIds[0]"},
  });
}

TEST(InputAction, FactoriesAndCreation) {
  auto s = InputAction::shortcut("", true, false);
  EXPECT_EQ(s.label, "Shortcut: ");
  EXPECT_EQ(s.shortcutName, "");
  EXPECT_EQ(s.waitForResult, true);

  UUID hook = UUID::random();
  auto w = InputAction::webhook(hook, "CRM", true);
  EXPECT_EQ(w.webhookId, hook);
  // The hook's identifier goes into its own field; the action still gets a separate one.
  EXPECT_NE(w.id, hook);
  EXPECT_TRUE(w.isRequired);

  auto m = InputAction::memory(true, false, true, false);
  EXPECT_EQ(m.label, "Memory");
  EXPECT_EQ(m.includeContextMemory, false) << "present, not absent";

  auto r = InputAction::ragDocuments(std::nullopt, std::nullopt, false);
  EXPECT_EQ(r.label, "RAG Documents");
  EXPECT_FALSE(r.ragDocumentIds);

  auto a = InputAction::urlFetch("https://example.org", false);
  auto b = InputAction::urlFetch("https://example.org", false);
  // Equal arguments still give different actions, as each call draws a new id. Once the ids match
  // the two are equal, and equal actions must hash alike.
  EXPECT_NE(a, b);
  b.id = a.id;
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<InputAction>{}(a), std::hash<InputAction>{}(b));

  EXPECT_EQ(InputAction::make(UUID::random(), InputActionType::screenContext, true, false).label, "Screen Context");
  // Only an omitted label falls back to the display name; an empty one that is passed in is kept.
  EXPECT_EQ(InputAction::make(UUID::random(), InputActionType::screenContext, true, false, "").label, "");
  EXPECT_TRUE(InputAction::defaultActions().empty());
}
