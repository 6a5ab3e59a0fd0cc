/*
 * Checks the properties of the action kinds, the JSON form of an action, the labels the factories
 * build and the delivery order. The JSON tests go both ways: an action built in code survives a
 * round trip, a stored text is written back unchanged, and malformed texts are refused. Factories
 * give random identifiers, so tests compare whole actions only with themselves, with their decoded
 * copies or after setting the identifiers equal.
 */
#include "core/models/OutputAction.h"

#include "core/models/ModelTestSupport.h"

using namespace orvale;
using namespace orvale::platform;
using namespace orvale::platform::json;
using orvale::testing::expectAllRejected;

namespace {
// A fragment without braces; each test text adds the opening brace before it and the remaining
// members after it.
const std::string kOutputActionId = R"("id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301")";
}

TEST(OutputActionType, KindsAndTheirProperties) {
  auto all = allCases<OutputActionType>();
  // A new kind fails here first, as a reminder to give it a row in the text table and to look at
  // the property functions.
  ASSERT_EQ(all.size(), 11u);
  EXPECT_EQ(all.back(), OutputActionType::chainPowerMode);
  for (auto t : all) {
    EXPECT_EQ(availableOnIOS(t), t != OutputActionType::insertAndSend);
    EXPECT_EQ(requiresNonSandboxed(t), t == OutputActionType::insertAtCursor || t == OutputActionType::insertAndSend);
    // Relies on the four primary kinds being declared first, with values 0 to 3 from clipboard to
    // obsidianSave. Moving a kind in the enum breaks this even if the function itself is right.
    EXPECT_EQ(isPrimaryAction(t), static_cast<int>(t) < 4);
  }
  // Rows 2, 10 and 9 of the table, counted from 0; a row missing or shifted before them would
  // bring up another kind's text.
  EXPECT_EQ(displayName(OutputActionType::insertAndSend), "Insert & Send");
  EXPECT_EQ(icon(OutputActionType::chainPowerMode), "bolt.horizontal");
  EXPECT_EQ(description(OutputActionType::openURL), "Open a URL with result as parameter");
  EXPECT_EQ(allCases<ObsidianSaveAction>().size(), 3u);
  EXPECT_EQ(displayName(ObsidianSaveAction::appendDaily), "Append to Daily Note");
  EXPECT_EQ(description(ObsidianSaveAction::appendNote), "Append to an existing note");
}

TEST(OutputAction, RoundTripsAndRejects) {
  auto save = OutputAction::obsidianSave(2, ObsidianSaveAction::createNote, UUID::random(), std::nullopt, true, false);
  EXPECT_EQ(decode<OutputAction>(save.toJSON()), save);
  // An absent optional leaves its key out of the object instead of writing null.
  EXPECT_FALSE(save.toJSON().contains("obsidianTargetNoteName"));
  // An explicit null reads the same as a missing key, so the record is accepted and the save
  // action stays unset.
  auto nulled = decodeJSONText<OutputAction>("{" + kOutputActionId + R"(,"type":"obsidianSave","isEnabled":true,
      "isRequired":false,"label":"x","order":1,"obsidianSaveAction":null})");
  EXPECT_FALSE(nulled.obsidianSaveAction);
  // Each pair holds a text and the key that is at fault in it. The cases are a missing order, an
  // order given as a string, a save action spelled as in the separate ObsidianAction enum, and an
  // unknown kind.
  expectAllRejected<OutputAction>({
      {"{" + kOutputActionId + R"(,"type":"clipboard","isEnabled":true,"isRequired":false,"label":"x"})", "order"},
      {"{" + kOutputActionId + R"(,"type":"clipboard","isEnabled":true,"isRequired":false,"label":"x","order":"1"})", "order"},
      {"{" + kOutputActionId + R"(,"type":"obsidianSave","isEnabled":true,"isRequired":false,"label":"x","order":1,
         "obsidianSaveAction":"appendToDaily"})",
       "obsidianSaveAction"},
      {"{" + kOutputActionId + R"(,"type":"copy","isEnabled":true,"isRequired":false,"label":"x","order":1})", "type"},
  });
}

// A record stored by an earlier version, every field set, is read and written back to the
// same bytes (keys, omissions and number forms).
TEST(OutputAction, AStoredRecordWithEveryFieldIsWrittenBackToTheSameBytes) {
  // Compact text with its keys in alphabetical order, because the comparison below is on bytes and
  // that is how the writer puts them out. The record fills fields of several kinds at once, which
  // shows that coding does not drop the fields foreign to its `type`.
  const std::string stored =
      R"({"chainedPowerModeId":"3F2504E0-4F89-11D3-9A0C-0305E82C3302","id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301",)"
      R"("isEnabled":false,"isRequired":true,"label":"Every field","notificationTitle":"Done","obsidianAutoExecute":false,)"
      R"("obsidianSaveAction":"appendNote","obsidianTargetNoteName":"Inbox","obsidianTargetVaultId":"3F2504E0-4F89-11D3-9A0C-0305E82C3303",)"
      R"("order":3,"shortcutName":"Send","speakVoice":"en-us","type":"obsidianSave","urlTemplate":"https://example.com/?q={{output}}",)"
      R"("waitForResult":true,"webhookId":"3F2504E0-4F89-11D3-9A0C-0305E82C3304"})";
  const auto a = decodeJSONText<OutputAction>(stored);
  EXPECT_EQ(a.order, 3);
  EXPECT_EQ(a.obsidianSaveAction, ObsidianSaveAction::appendNote);
  EXPECT_EQ(encodeJSONText(a), stored);
}

TEST(OutputAction, FactoryLabels) {
  struct Case {
    ObsidianSaveAction action;
    std::optional<std::string> noteName;
    std::string label;
  };
  // An absent name and an empty one differ: appendNote yields "Save to Note" for the first and
  // "Save to " for the second. The daily note takes its fixed label whatever the name.
  const Case cases[] = {{ObsidianSaveAction::appendDaily, "x", "Save to Daily Note"},
                        {ObsidianSaveAction::appendNote, std::nullopt, "Save to Note"},
                        {ObsidianSaveAction::appendNote, "Inbox", "Save to Inbox"},
                        {ObsidianSaveAction::appendNote, "", "Save to "},
                        {ObsidianSaveAction::createNote, std::nullopt, "Create New Note"},
                        {ObsidianSaveAction::createNote, "Log", "Create Log"}};
  for (const auto& c : cases) {
    auto a = OutputAction::obsidianSave(1, c.action, std::nullopt, c.noteName, false, false);
    EXPECT_EQ(a.label, c.label);
    // The name is stored as given, even where the label used a fallback or ignored it.
    EXPECT_EQ(a.obsidianTargetNoteName, c.noteName);
    // Compares the optional with a value, so this also fails if the field was left unset.
    EXPECT_EQ(a.obsidianAutoExecute, false);
  }
  UUID mode = UUID::random();
  auto chain = OutputAction::chainPowerMode(mode, "Summariser", 3, true);
  EXPECT_EQ(chain.label, "Chain: Summariser");
  // The target goes into its own field, apart from the action's random identifier.
  EXPECT_EQ(chain.chainedPowerModeId, mode);
  EXPECT_EQ(chain.order, 3);
  EXPECT_EQ(OutputAction::shortcut("Log", 1, false, false).label, "Shortcut: Log");
  EXPECT_EQ(OutputAction::notification(std::nullopt, 1, false).label, "Notification");
  EXPECT_FALSE(OutputAction::textToSpeech(1, std::nullopt, false).speakVoice);
  // With no label given, `make` takes the display name of the kind.
  EXPECT_EQ(OutputAction::make(UUID::random(), OutputActionType::shareSheet, true, false, std::nullopt, 4).label, "Share");
}

TEST(OutputAction, DefaultActionsAndDeliveryOrder) {
  auto a = OutputAction::defaultActions();
  auto b = OutputAction::defaultActions();
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].type, OutputActionType::clipboard);
  EXPECT_EQ(a[0].label, "Copy to Clipboard");
  EXPECT_TRUE(a[0].isEnabled);
  EXPECT_TRUE(a[0].isRequired);
  EXPECT_EQ(a[0].order, 1);
  // The two lists differ only in the random identifier, which proves that each call builds a new
  // action; once the identifiers match, the lists are equal.
  EXPECT_NE(a, b);
  b[0].id = a[0].id;
  EXPECT_EQ(a, b);

  auto three = OutputAction::clipboard(3, false);
  auto one = OutputAction::insertAtCursor(1, false);
  auto two = OutputAction::notification("t", 2, false);
  auto twoToo = OutputAction::textToSpeech(2, std::nullopt, false);
  // Order 0 would put this one first if it were enabled, so its absence below comes from the
  // filter alone.
  auto off = OutputAction::clipboard(0, false);
  off.isEnabled = false;
  // `two` stands before `twoToo` with the same order, so the result also shows that the sort is
  // stable.
  auto ordered = actionsInDeliveryOrder({three, one, two, off, twoToo});
  ASSERT_EQ(ordered.size(), 4u);
  EXPECT_EQ(ordered[0], one);
  EXPECT_EQ(ordered[1], two);
  EXPECT_EQ(ordered[2], twoToo) << "equal orders keep list order";
  EXPECT_EQ(ordered[3], three);
}
