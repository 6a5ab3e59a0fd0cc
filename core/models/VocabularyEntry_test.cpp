/*
 * Covers vocabulary entries from storage to use, and the category table beside them. Entries are
 * made through a small helper or decoded from a stored list, then run through applyVocabulary,
 * whose rules are set out as a table of cases. Strict reading is tested on both a whole list and
 * single records.
 */
#include "core/models/VocabularyEntry.h"

#include "core/models/ModelTestSupport.h"

using namespace orvale;
using namespace orvale::platform;
using namespace orvale::platform::json;
using orvale::testing::expectAllRejected;

namespace {
// Both dates are the same fixed moment, but the id is random, so two entries made from equal words
// still compare unequal.
VocabularyEntry vocabularyEntry(std::string_view recognized, std::string replacement, bool enabled = true) {
  Date t = dateFromSecondsSinceReferenceDate(1);
  return VocabularyEntry::make(UUID::random(), recognized, std::move(replacement), VocabularyCategory::other, enabled, t, t);
}
// The recognized word is in capitals here so that a test can tell decoding, which keeps them, from
// make, which lowers them.
const char* kStoredEntries = R"([{"id":"A3BB189E-8BF9-3888-9912-ACE4E6543002","recognizedWord":"ASAP","replacementWord":"ASAP",
  "category":"acronym","isEnabled":true,"createdAt":786000000,"updatedAt":786000000}])";
}  // namespace

TEST(VocabularyEntry, InitialiserLowerCasesButDecodingKeepsTheText) {
  EXPECT_EQ(vocabularyEntry("ASAP", "ASAP").recognizedWord, "asap");
  // A non-ASCII capital shows that lower-casing goes beyond the letters A to Z.
  EXPECT_EQ(vocabularyEntry("ÉCOLE", "École").recognizedWord, "école");
  auto decoded = decodeJSONText<std::vector<VocabularyEntry>>(kStoredEntries);
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_EQ(decoded[0].recognizedWord, "ASAP");
  // The stored capitals still match lower-case text, because the search ignores case on both
  // sides.
  EXPECT_EQ(applyVocabulary("call me asap", decoded), "call me ASAP");
  EXPECT_EQ(applyVocabulary("call me AsAp", {vocabularyEntry("ASAP", "ASAP")}), "call me ASAP");
  EXPECT_EQ(decode<VocabularyEntry>(decoded[0].toJSON()), decoded[0]);
}

TEST(VocabularyEntry, StrictReadingRejectsTheWholeList) {
  auto j = parseJSON(kStoredEntries);
  // One missing key in one entry must make the whole list fail, rather than drop that entry or
  // fall back to the field's default of true.
  j[0].erase("isEnabled");
  EXPECT_THROW(decode<std::vector<VocabularyEntry>>(j), DecodingError);
  const std::string id = R"("id":"A3BB189E-8BF9-3888-9912-ACE4E6543002")";
  // Each pair names the key at fault: a category with the wrong case, an absent date, and a null
  // where text is required.
  expectAllRejected<VocabularyEntry>({
      {"{" + id + R"(,"recognizedWord":"a","replacementWord":"b","category":"Acronym","isEnabled":true,"createdAt":1,"updatedAt":1})",
       "category"},
      {"{" + id + R"(,"recognizedWord":"a","replacementWord":"b","category":"name","isEnabled":true,"createdAt":1})", "updatedAt"},
      {"{" + id + R"(,"recognizedWord":"a","replacementWord":null,"category":"name","isEnabled":true,"createdAt":1,"updatedAt":1})",
       "replacementWord"},
  });
}

TEST(VocabularyEntry, ReplacementRules) {
  // The label in what is printed on failure, since the cases share a single assertion.
  struct Case {
    const char* what;
    std::vector<VocabularyEntry> entries;
    const char* text;
    const char* expected;
  };
  // The two order cases use the same entries. With "gonna" first, the text becomes "going to" and
  // then "heading to"; with "going" first, nothing matches until "gonna" is replaced, and the
  // result is final. In "aaa", the match for "aa" covers the first two letters, so one "a" is left
  // and the result is "ba".
  const Case cases[] = {
      {"samples", VocabularyEntry::samples(), "Asap gonna call Acme Corp", "ASAP going to call ACME Corp."},
      {"later entry sees earlier output", {vocabularyEntry("gonna", "going to"), vocabularyEntry("going", "heading")}, "gonna", "heading to"},
      {"order matters", {vocabularyEntry("going", "heading"), vocabularyEntry("gonna", "going to")}, "gonna", "going to"},
      {"disabled entries do nothing", {vocabularyEntry("gonna", "going to", false)}, "gonna go", "gonna go"},
      {"no word boundaries", {vocabularyEntry("asap", "ASAP")}, "wasapt", "wASAPt"},
      {"inserted text is not searched again", {vocabularyEntry("a", "aa")}, "banana", "baanaanaa"},
      {"non-overlapping, left to right", {vocabularyEntry("aa", "b")}, "aaa", "ba"},
      {"empty recognized word", {vocabularyEntry("", "x")}, "text", "text"},
      {"replacement inserted as stored", {vocabularyEntry("iphone", "iPhone")}, "IPHONE and Iphone", "iPhone and iPhone"},
      {"unicode case folding", {vocabularyEntry("straße", "Straße")}, "STRASSE", "Straße"},
      {"no entries", {}, "unchanged", "unchanged"},
  };
  for (const auto& c : cases) EXPECT_EQ(applyVocabulary(c.text, c.entries), c.expected) << c.what;
}

TEST(VocabularyEntry, SamplesAreBuiltOnce) {
  const auto& samples = VocabularyEntry::samples();
  ASSERT_EQ(samples.size(), 4u);
  // Comparing addresses shows that both calls return the same list, not two equal ones.
  EXPECT_EQ(&samples, &VocabularyEntry::samples());
  EXPECT_EQ(samples[1].replacementWord, "ACME Corp.");
  EXPECT_EQ(samples[3].category, VocabularyCategory::slang);
  for (const auto& s : samples) {
    EXPECT_TRUE(s.isEnabled);
    // Holds because the samples take the clock once and use that value for both dates.
    EXPECT_EQ(s.createdAt, s.updatedAt);
  }
}

TEST(VocabularyCategory, CasesAndDisplayData) {
  // The expected order is the declaration order, which the display table also depends on for its
  // row index.
  EXPECT_EQ(allCases<VocabularyCategory>(),
            (std::vector<VocabularyCategory>{VocabularyCategory::name, VocabularyCategory::company, VocabularyCategory::acronym,
                                             VocabularyCategory::slang, VocabularyCategory::technical, VocabularyCategory::other}));
  // Stored names are lower-case; "Name" is just the label on screen and must not be read as a
  // category.
  EXPECT_FALSE(fromRawValue<VocabularyCategory>("Name"));
  EXPECT_EQ(id(VocabularyCategory::technical), "technical");
  EXPECT_EQ(displayName(VocabularyCategory::acronym), "Acronym");
  EXPECT_EQ(icon(VocabularyCategory::company), "building.2.fill");
  EXPECT_EQ(color(VocabularyCategory::slang), NamedColor::pink);
  EXPECT_EQ(color(VocabularyCategory::other), NamedColor::gray);
}
