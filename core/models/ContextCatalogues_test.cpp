/*
 * Checks three fixed catalogues: Enter key behaviours, formatting instructions and domain
 * vocabularies. Their raw values, order and wording are compared literally, so an edit to a
 * catalogue text may need the same edit here. The instruction tests also cover lookup by
 * identifier, grouping and JSON, while the vocabulary test checks the common shape of the hints
 * before sampling a few of them.
 */
#include "core/models/DomainJargon.h"
#include "core/models/EnterKeyBehavior.h"
#include "core/models/FormattingInstruction.h"
#include "core/models/ModelTestSupport.h"

#include <unordered_set>

using namespace orvale;
using namespace orvale::platform;
using namespace orvale::platform::json;

TEST(EnterKeyBehavior, ShortRawValuesAndTexts) {
  EXPECT_EQ(fromRawValue<EnterKeyBehavior>("newLine"), EnterKeyBehavior::defaultNewLine);
  // Only the short raw value is accepted; neither the enumerator name nor a different case will
  // do.
  for (const char* bad : {"defaultNewLine", "NewLine", ""}) EXPECT_FALSE(fromRawValue<EnterKeyBehavior>(bad)) << bad;
  EXPECT_EQ(encode(EnterKeyBehavior::formatAndSend), Json("formatSend"));
  EXPECT_EQ(allCases<EnterKeyBehavior>().size(), 4u);
  EXPECT_EQ(id(EnterKeyBehavior::justSend), "send");
  EXPECT_EQ(displayName(EnterKeyBehavior::formatThenInsert), "Format + insert");
  EXPECT_EQ(description(EnterKeyBehavior::defaultNewLine), "Enter creates a new line (default keyboard behavior)");
  EXPECT_EQ(icon(EnterKeyBehavior::formatAndSend), "paperplane.fill");
}

TEST(FormattingInstruction, CatalogueInOrderWithGroupsAndLookups) {
  // A reference to the shared list, not a copy, which is what lets the address comparison below
  // show that repeated calls return the same object.
  const auto& all = FormattingInstruction::all();
  std::vector<std::string> ids;
  for (const auto& f : all) {
    ids.push_back(f.id);
    EXPECT_TRUE(f.icon) << f.id;
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"punctuation", "capitals", "spelling", "grammar", "casual", "formal",
                                           "concise", "bullets", "emoji_never", "emoji_few", "emoji_lots"}));
  EXPECT_EQ(&all, &FormattingInstruction::all()) << "built once";
  // Positions follow the list of identifiers above: 3 is "grammar" and 8 is "emoji_never".
  EXPECT_EQ(all[3].promptText, "Fix grammar errors. You may slightly rephrase awkward constructions.");
  EXPECT_EQ(all[8].promptText, "Do NOT add any emoji.");

  // The four groups hold 3, 1, 4 and 3 instructions, which together account for all eleven, so
  // none is left without a group.
  EXPECT_EQ(FormattingInstruction::instructions(InstructionGroup::lightTouch).size(), 3u);
  auto grammar = FormattingInstruction::instructions(InstructionGroup::grammar);
  ASSERT_EQ(grammar.size(), 1u);
  EXPECT_EQ(grammar[0].id, "grammar");
  EXPECT_EQ(FormattingInstruction::instructions(InstructionGroup::style).size(), 4u);
  EXPECT_EQ(FormattingInstruction::instructions(InstructionGroup::emoji).size(), 3u);

  // Lookup needs the whole identifier in its exact case: "emoji" is merely the start of three
  // identifiers, and "Punctuation" differs from an existing one by its capital.
  EXPECT_FALSE(FormattingInstruction::instruction("emoji"));
  EXPECT_FALSE(FormattingInstruction::instruction("Punctuation"));
  auto few = FormattingInstruction::instruction("emoji_few");
  ASSERT_TRUE(few);
  EXPECT_EQ(few->displayName, "Few");
  // Two instructions may share an icon, so an icon cannot serve to identify one.
  EXPECT_EQ(few->icon, FormattingInstruction::instruction("casual")->icon);

  EXPECT_FALSE(fromRawValue<InstructionGroup>("lightTouch"));
  EXPECT_EQ(fromRawValue<InstructionGroup>("light"), InstructionGroup::lightTouch);
  auto info = FormattingInstruction::groupInfo(InstructionGroup::grammar);
  EXPECT_EQ(info.title, "Grammar");
  EXPECT_EQ(info.subtitle, "May adjust phrasing");
  // A pencil followed by the variation selector that asks for emoji presentation. Strings compare
  // byte by byte, so dropping the invisible second character would fail here.
  EXPECT_EQ(info.icon, "\u270F\uFE0F");
  EXPECT_EQ(FormattingInstruction::groupInfo(InstructionGroup::emoji).icon, "\U0001F60A");
}

TEST(FormattingInstruction, JsonAndEqualityCoverTheIcon) {
  FormattingInstruction f{"x", "X", "Do x.", InstructionGroup::style, std::nullopt};
  Json j = f.toJSON();
  // An instruction without an icon leaves the key out instead of writing null, and reading accepts
  // its absence, as the round trip below shows.
  EXPECT_FALSE(j.contains("icon"));
  EXPECT_EQ(j["group"], "style");
  EXPECT_EQ(decode<FormattingInstruction>(j), f);
  auto withIcon = f;
  withIcon.icon = "star";
  // The icon takes part in both equality and the hash, so giving one to an otherwise identical
  // instruction makes it a different value.
  EXPECT_NE(withIcon, f);
  EXPECT_NE(std::hash<FormattingInstruction>{}(withIcon), std::hash<FormattingInstruction>{}(f));
  // Unlike the icon, these fields are required. The second row uses the enumerator name
  // "lightTouch", which is refused because the raw value is "light".
  orvale::testing::expectAllRejected<FormattingInstruction>({
      {R"({"displayName":"X","promptText":"p","group":"style"})", "id"},
      {R"({"id":"x","displayName":"X","promptText":"p","group":"lightTouch"})", "group"},
      {R"({"id":"x","displayName":"X","group":"style"})", "promptText"},
  });
}

TEST(DomainJargon, CasesTextsAndVerbatimHints) {
  auto cases = allCases<DomainJargon>();
  ASSERT_EQ(cases.size(), 13u);
  EXPECT_EQ(cases.front(), DomainJargon::none);
  EXPECT_FALSE(transcriptionHint(DomainJargon::none));
  for (auto d : cases) {
    // The one case with no hint; the remaining twelve must each have one.
    if (d == DomainJargon::none) continue;
    auto hint = transcriptionHint(d);
    // Must stop the test on failure, since the lines below dereference the optional.
    ASSERT_TRUE(hint) << id(d);
    // Each hint has the shape "<subject> terminology: <terms>. Acronyms: <list>" with no closing
    // full stop, so code that joins it to other text has to add its own punctuation.
    EXPECT_NE(hint->find(" terminology: "), std::string_view::npos) << id(d);
    EXPECT_NE(hint->find(". Acronyms: "), std::string_view::npos) << id(d);
    EXPECT_NE(hint->back(), '.') << id(d);
  }
  EXPECT_EQ(fromRawValue<DomainJargon>("realEstate"), DomainJargon::realEstate);
  EXPECT_FALSE(fromRawValue<DomainJargon>("Real Estate"));
  EXPECT_EQ(displayName(DomainJargon::realEstate), "Real Estate");
  // The first 24 characters run up to and including the colon. The hint writes "estate" in lower
  // case, unlike the display name, so one cannot be derived from the other.
  EXPECT_EQ(transcriptionHint(DomainJargon::realEstate)->substr(0, 24), "Real estate terminology:");
  EXPECT_NE(transcriptionHint(DomainJargon::realEstate)->find("CRE, NNN, TIC"), std::string_view::npos)
      << "repeats are kept";
  EXPECT_EQ(displayName(DomainJargon::hr), "HR");
  EXPECT_EQ(icon(DomainJargon::technical), "chevron.left.forwardslash.chevron.right");
  EXPECT_EQ(description(DomainJargon::education), "Academic, teaching, and curriculum terminology");
  auto medical = std::string(*transcriptionHint(DomainJargon::medical));
  // The cut at 45 characters falls inside a word; together with the ending checked next, it pins
  // both ends of the text.
  EXPECT_EQ(medical.substr(0, 45), "Medical terminology: diagnosis, prognosis, pr");
  EXPECT_TRUE(medical.ends_with("EHR, PHI, CDC, FDA, WHO, NIH"));
  // The exact length catches an edit anywhere in this long hint that adds or drops characters,
  // without repeating the whole text here.
  EXPECT_EQ(std::string(*transcriptionHint(DomainJargon::education)).size(), 801u);
}
