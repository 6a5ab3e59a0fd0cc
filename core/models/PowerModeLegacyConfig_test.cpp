/*
 * Checks the older input and output records of a Power Mode and the note-vault action they can
 * carry. Each record is written with toJSON and read back with decode, and the two must compare
 * equal. Bad JSON goes to expectAllRejected in pairs, the text first and then the path of the key
 * the decoding should complain about. The enum checks pin case order and display texts, so a
 * change to either has to be made here too.
 */
#include "core/models/ObsidianActionConfig.h"
#include "core/models/PowerModeInputConfig.h"
#include "core/models/PowerModeOutputConfig.h"

#include "core/models/ModelTestSupport.h"

using namespace orvale;
using namespace orvale::platform;
using namespace orvale::platform::json;
using orvale::testing::expectAllRejected;
using orvale::testing::keysOf;

namespace {
// One key with its value and no braces or commas, so each test supplies those itself when it
// splices the text into an object.
const std::string kVault = R"("targetVaultId":"3F2504E0-4F89-11D3-9A0C-0305E82C3301")";
}

TEST(ObsidianActionConfig, JsonAndEquality) {
  ObsidianActionConfig c{ObsidianAction::appendToNote, UUID::random(), std::nullopt, true};
  // Three keys for four fields: the note name is nullopt, and an absent optional is left out
  // instead of being written as null.
  Json j = c.toJSON();
  EXPECT_EQ(keysOf(j), (std::vector<std::string>{"action", "autoExecute", "targetVaultId"}));
  EXPECT_EQ(decode<ObsidianActionConfig>(j), c);
  // An explicit null for the note name reads the same as a missing key.
  auto nulled = decodeJSONText<ObsidianActionConfig>(R"({"action":"none",)" + kVault +
                                                     R"(,"targetNoteName":null,"autoExecute":false})");
  EXPECT_FALSE(nulled.targetNoteName);
  // An empty note name is a value, distinct from no name. Equality and the hash both have to tell
  // the two apart.
  auto empty = c;
  empty.targetNoteName = "";
  EXPECT_NE(empty, c);
  EXPECT_NE(std::hash<ObsidianActionConfig>{}(empty), std::hash<ObsidianActionConfig>{}(c));
  // In order: a missing flag, a missing vault, and an action text that is no raw value of
  // ObsidianAction. The enumerator here is appendToDaily, so the shorter "appendDaily" is refused.
  expectAllRejected<ObsidianActionConfig>({
      {R"({"action":"createNote",)" + kVault + "}", "autoExecute"},
      {R"({"action":"createNote","autoExecute":true})", "targetVaultId"},
      {R"({"action":"appendDaily",)" + kVault + R"(,"autoExecute":true})", "action"},
  });
  // Comparing vectors checks the order as well as the members, so reordering the cases fails here.
  EXPECT_EQ(allCases<ObsidianAction>(), (std::vector<ObsidianAction>{ObsidianAction::appendToDaily, ObsidianAction::appendToNote,
                                                                      ObsidianAction::createNote, ObsidianAction::none}));
  EXPECT_EQ(displayName(ObsidianAction::none), "No Action");
  EXPECT_EQ(icon(ObsidianAction::none), "minus.circle");
  EXPECT_EQ(description(ObsidianAction::appendToDaily), "Add output to today's daily note");
}

TEST(PowerModeLegacyConfig, DefaultsJsonAndStrictness) {
  auto in = PowerModeInputConfig::defaultConfig();
  EXPECT_TRUE(in.includeGlobalMemory && in.includePowerModeMemory && in.includeRAGDocuments &&
              in.includeObsidianVaults && in.includeSelectedText);
  EXPECT_FALSE(in.includeActiveAppText || in.includeClipboard);
  EXPECT_EQ(decode<PowerModeInputConfig>(in.toJSON()), in);
  // A flag that is false by default must still be present in the JSON; decoding does not fill it
  // in.
  Json missing = in.toJSON();
  missing.erase("includeClipboard");
  EXPECT_THROW(decode<PowerModeInputConfig>(missing), DecodingError);

  auto out = PowerModeOutputConfig::defaultConfig();
  EXPECT_EQ(out.primaryAction, PowerModeOutputAction::clipboardAndTextField);
  EXPECT_FALSE(out.autoSendAfterInsert || out.webhookEnabled || out.obsidianAction);
  EXPECT_TRUE(out.webhookIds.empty());
  Json oj = out.toJSON();
  EXPECT_FALSE(oj.contains("obsidianAction"));
  EXPECT_EQ(decode<PowerModeOutputConfig>(oj), out);
  // Null and a missing key both decode to no note-vault action, so the record still equals the
  // default one.
  oj["obsidianAction"] = nullptr;
  EXPECT_EQ(decode<PowerModeOutputConfig>(oj), out);
  // Raw values are case-sensitive, so "Clipboard" fails. The webhook list must be present even
  // when empty, and a bad element is reported with its index, as in "webhookIds[0]".
  expectAllRejected<PowerModeOutputConfig>({
      {R"({"primaryAction":"Clipboard","autoSendAfterInsert":false,"webhookEnabled":false,"webhookIds":[]})",
       "primaryAction"},
      {R"({"primaryAction":"clipboard","autoSendAfterInsert":false,"webhookEnabled":false})", "webhookIds"},
      {R"({"primaryAction":"clipboard","autoSendAfterInsert":false,"webhookEnabled":false,"webhookIds":["x"]})",
       "webhookIds[0]"},
  });
  EXPECT_EQ(allCases<PowerModeOutputAction>(),
            (std::vector<PowerModeOutputAction>{PowerModeOutputAction::clipboard, PowerModeOutputAction::clipboardAndTextField,
                                                PowerModeOutputAction::textFieldOnly}));
  EXPECT_EQ(displayName(PowerModeOutputAction::clipboardAndTextField), "Copy & Insert");
  EXPECT_EQ(icon(PowerModeOutputAction::textFieldOnly), "text.cursor");
}
