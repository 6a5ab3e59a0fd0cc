/*
 * Pins the tables and conversions that hang off the two enumerations of the language model. The
 * language tests go from stored raw values to the codes for outside services, then to names, flags
 * and speech models. The grade tests check that comparison follows stars, while decoding and
 * listing still follow the raw-value table. Loops over allCases extend a rule to each enumerator,
 * and small row tables hold the expected text for chosen ones. No state is shared between tests,
 * so they can run in any order.
 */
#include "core/models/Language.h"

#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace orvale;
using namespace orvale::platform;
using namespace orvale::platform::json;

// The count and the two end values catch an enumerator that was added or moved without its entry
// in the raw-value table.
TEST(Language, RawValuesAndServiceCodes) {
  const auto all = allCases<Language>();
  ASSERT_EQ(all.size(), 13u);
  EXPECT_EQ(all.front(), Language::english);
  EXPECT_EQ(all.back(), Language::polish);
  EXPECT_EQ(decode<Language>(Json("arz")), Language::egyptianArabic);
  EXPECT_EQ(encode(Language::egyptianArabic), Json("arz"));
  // Raw values match exactly: no case folding, no region suffix and no English names. fromRawValue
  // reports a miss as an empty result, while decode throws for the same text.
  for (const char* bad : {"EN", "en-US", "", "english", "Ar"}) {
    EXPECT_FALSE(fromRawValue<Language>(bad)) << bad;
    EXPECT_THROW(decode<Language>(Json(bad)), DecodingError) << bad;
  }

  // Egyptian Arabic translates like Arabic; only the speech locale differs.
  for (auto f : {deepLCode, googleCode, azureCode, whisperCode, elevenLabsCode})
    EXPECT_EQ(f(Language::egyptianArabic), f(Language::arabic));
  EXPECT_EQ(deepLCode(Language::arabic), "AR");
  EXPECT_EQ(elevenLabsCode(Language::arabic), "ara");
  EXPECT_EQ(googleSTTCode(Language::egyptianArabic), "ar-EG");
  EXPECT_EQ(googleSTTCode(Language::arabic), "ar-SA");

  struct Row {
    Language l;
    std::string_view deepL, google, stt, eleven;
  };
  // Whisper and the on-device recogniser have no column of their own. They are checked against the
  // google and stt columns, so giving either its own codes means adding a column here.
  const Row rows[] = {{Language::english, "EN", "en", "en-US", "eng"},
                      {Language::portuguese, "PT", "pt", "pt-BR", "por"},
                      {Language::chinese, "ZH", "zh", "zh-CN", "cmn"},
                      {Language::japanese, "JA", "ja", "ja-JP", "jpn"},
                      {Language::german, "DE", "de", "de-DE", "deu"}};
  for (const auto& r : rows) {
    EXPECT_EQ(deepLCode(r.l), r.deepL);
    EXPECT_EQ(googleCode(r.l), r.google);
    EXPECT_EQ(whisperCode(r.l), r.google);
    EXPECT_EQ(googleSTTCode(r.l), r.stt);
    EXPECT_EQ(appleSpeechCode(r.l), r.stt);
    EXPECT_EQ(elevenLabsCode(r.l), r.eleven);
  }
  // Absence is tested in both directions: the two Arabic variants must have no code, and each of
  // the other eleven must have one.
  for (auto l : all) {
    bool arabic = l == Language::arabic || l == Language::egyptianArabic;
    EXPECT_EQ(assemblyAICode(l).has_value(), !arabic) << rawValue(l);
  }
}

TEST(Language, NamesAndFlags) {
  EXPECT_EQ(displayName(Language::egyptianArabic), "Egyptian Arabic");
  EXPECT_EQ(flag(Language::english), "\U0001F1FA\U0001F1F8");     // US
  EXPECT_EQ(flag(Language::portuguese), "\U0001F1F5\U0001F1F9");  // Portugal, though the locale is Brazilian
  EXPECT_EQ(flag(Language::arabic), "\U0001F1F8\U0001F1E6");      // Saudi Arabia
  EXPECT_EQ(flag(Language::egyptianArabic), "\U0001F1EA\U0001F1EC");
}

TEST(Language, GoogleSpeechModels) {
  int withTelephony = 0;
  for (auto l : allCases<Language>()) {
    auto models = googleSTTSupportedModels(l);
    if (std::find(models.begin(), models.end(), "telephony") != models.end()) ++withTelephony;
    // The best model replaces a configured one that the language lacks, so it has to be in that
    // language's own list or the replacement would be unsupported too.
    EXPECT_NE(std::find(models.begin(), models.end(), googleSTTBestModel(l)), models.end());
    EXPECT_EQ(googleSTTBestModel(l), "chirp_3");
    // Only models the current recognizers serve.
    for (const auto& m : models) EXPECT_TRUE(m == "chirp_3" || m == "chirp_2" || m == "telephony" || m == "default") << m;
  }
  // Eight of the thirteen languages offer telephony. Polish is one of the five that do not, and
  // the vector comparison below also fixes the order of its models.
  EXPECT_EQ(withTelephony, 8);
  EXPECT_EQ(googleSTTSupportedModels(Language::polish), (std::vector<std::string>{"chirp_3", "chirp_2", "default"}));
}

TEST(Language, TranslationTargetCodes) {
  struct Case {
    Language l;
    std::string_view deepLSource, deepLTarget, azure;
  };
  // Source and target codes part only where the target needs a region or script: English is read
  // as EN but written as EN-US, while German stays DE both ways.
  for (const auto& c : {Case{Language::english, "EN", "EN-US", "en"}, Case{Language::portuguese, "PT", "PT-BR", "pt"},
                        Case{Language::chinese, "ZH", "ZH-HANS", "zh-Hans"}, Case{Language::german, "DE", "DE", "de"},
                        Case{Language::egyptianArabic, "AR", "AR", "ar"}}) {
    EXPECT_EQ(deepLCode(c.l), c.deepLSource);
    EXPECT_EQ(deepLTargetCode(c.l), c.deepLTarget);
    EXPECT_EQ(azureCode(c.l), c.azure);
  }
}

TEST(LanguageSupportLevel, OrderedByStarsNotByDeclaration) {
  using L = LanguageSupportLevel;
  // allCases keeps declaration order, so its result cannot serve as a ranking without a sort.
  EXPECT_EQ(allCases<L>(), (std::vector<L>{L::excellent, L::good, L::limited, L::unsupported}));
  L good = decode<L>(Json("good")), excellent = decode<L>(Json("excellent"));
  // good has 2 stars and excellent 3, so good is less. The built-in comparison would use positions
  // 1 and 0 and say the opposite.
  EXPECT_TRUE(good < excellent);
  EXPECT_FALSE(excellent < good);
  EXPECT_TRUE(excellent > good);
  EXPECT_TRUE(L::unsupported <= L::limited);
  EXPECT_TRUE(isAtLeast(L::excellent, L::good));
  // The minimum is inclusive: a level reaches itself.
  EXPECT_TRUE(isAtLeast(L::good, L::good));
  EXPECT_FALSE(isAtLeast(L::limited, L::good));

  std::vector<L> levels = allCases<L>();
  // std::sort is given no comparator and so picks up the overloaded operator. The result runs from
  // 0 to 3 stars, the reverse of the declaration.
  std::sort(levels.begin(), levels.end());
  EXPECT_EQ(levels, (std::vector<L>{L::unsupported, L::limited, L::good, L::excellent}));
  EXPECT_EQ(*std::max_element(levels.begin(), levels.end()), L::excellent);

  // Decoding is strict where the catalogue reader is lenient. Because the reader also matches case
  // exactly, "Unsupported" with a capital becomes limited, not unsupported.
  EXPECT_THROW(decode<L>(Json("Good")), DecodingError);
  EXPECT_EQ(supportLevelFromCatalogueText("excellent"), L::excellent);
  EXPECT_EQ(supportLevelFromCatalogueText("partial"), L::limited);
  EXPECT_EQ(supportLevelFromCatalogueText("Unsupported"), L::limited);
}

TEST(LanguageSupportLevel, DisplayData) {
  using L = LanguageSupportLevel;
  struct Row {
    L level;
    std::string_view label, shortLabel;
    int stars;
    std::string_view icon;
    NamedColor color;
  };
  // The star counts in these rows are also the sort keys of the comparison operators, so changing
  // one can change the order of the grades.
  const Row rows[] = {
      {L::excellent, "Excellent", "Best", 3, "checkmark.circle.fill", NamedColor::green},
      {L::good, "Good", "Good", 2, "checkmark.circle", NamedColor::blue},
      {L::limited, "Limited", "Limited", 1, "exclamationmark.triangle.fill", NamedColor::orange},
      {L::unsupported, "Not Supported", "N/A", 0, "xmark.circle.fill", NamedColor::red},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(label(r.level), r.label);
    EXPECT_EQ(shortLabel(r.level), r.shortLabel);
    EXPECT_EQ(stars(r.level), r.stars);
    EXPECT_EQ(icon(r.level), r.icon);
    EXPECT_EQ(color(r.level), r.color);
  }
}
