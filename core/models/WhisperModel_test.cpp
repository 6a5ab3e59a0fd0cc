/*
 * Pins the model table and the rules derived from it. Sizes, names and minimum chips are compared
 * row by row with literal values, so a changed table entry must be changed here too. Device fit is
 * checked as a property over a range of generations and then at single boundaries. Language
 * support is checked against a letter grid, and the language lists against the same levels.
 */
#include "core/models/WhisperModel.h"

#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

using namespace orvale;
using namespace orvale::platform;
using namespace orvale::platform::json;

using W = WhisperModel;
using L = LanguageSupportLevel;

TEST(WhisperModel, SizesAndTexts) {
  struct Row {
    W m;
    const char* raw;
    std::int64_t bytes;
    const char* size;
    int chip;
  };
  // The size text follows from the bytes: 77'704'715 / 1'048'576 is 74.1, so "74 MB";
  // 3'094'623'691 gives 2951.3, and divided by 1024 that is 2.88, so "2.9 GB".
  const Row rows[] = {
      {W::tinyEn, "tiny.en", 77'704'715, "74 MB", 12},          {W::tiny, "tiny", 77'691'713, "74 MB", 12},
      {W::base, "base", 147'951'465, "141 MB", 12},             {W::small, "small", 487'601'967, "465 MB", 14},
      {W::medium, "medium", 1'533'763'059, "1.4 GB", 15},       {W::large, "large", 3'094'623'691, "2.9 GB", 17},
      {W::largeV2, "large-v2", 3'094'623'691, "2.9 GB", 17},   {W::largeV3, "large-v3", 3'095'033'483, "2.9 GB", 16},
      {W::largeV3Turbo, "large-v3-turbo", 1'624'555'275, "1.5 GB", 15},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(rawValue(r.m), r.raw);
    EXPECT_EQ(displayName(r.m), r.raw);
    EXPECT_EQ(sizeBytes(r.m), r.bytes) << r.raw;
    EXPECT_EQ(sizeFormatted(r.m), r.size) << r.raw;
    EXPECT_EQ(minimumChipGeneration(r.m), r.chip) << r.raw;
    // The raw name must also read back to the same enumerator.
    EXPECT_EQ(decode<W>(Json(r.raw)), r.m);
  }
  EXPECT_EQ(description(W::largeV3Turbo), "All languages \u00B7 Fast & accurate");
  EXPECT_EQ(description(W::tinyEn), "English only \u00B7 Fastest");
  // Neither the enumerator's own name nor another letter case is accepted; the raw value is
  // "large-v3" here and "tiny.en" below.
  EXPECT_THROW(decode<W>(Json("largeV3")), DecodingError);
  EXPECT_THROW(decode<W>(Json("tiny.EN")), DecodingError);
}

TEST(WhisperModel, DeviceFit) {
  // The minimums run from 12 to 17, so generations 8 to 20 cross both boundaries of each model. A
  // sum of 1 shows that the three answers neither overlap nor leave a gap.
  for (auto m : allCases<W>())
    for (int g = 8; g <= 20; ++g)
      EXPECT_EQ(int(isRecommendedForChip(m, g)) + int(mayHavePerformanceIssues(m, g)) + int(isNotRecommended(m, g)), 1);
  // The minimum of small is 14, so 13 is one short and 12 is two short.
  EXPECT_TRUE(mayHavePerformanceIssues(W::small, 13));
  EXPECT_TRUE(isNotRecommended(W::small, 12));
  EXPECT_TRUE(mayHavePerformanceIssues(W::large, 16));
  EXPECT_FALSE(isNotRecommended(W::large, 16));
  EXPECT_TRUE(isRecommendedForChip(W::large, 17));

  EXPECT_EQ(recommendedWhisperModel(16), W::largeV3);
  // Values far outside the thresholds must still give a model.
  EXPECT_EQ(recommendedWhisperModel(30), W::largeV3);
  EXPECT_EQ(recommendedWhisperModel(15), W::largeV3Turbo);
  EXPECT_EQ(recommendedWhisperModel(14), W::small);
  EXPECT_EQ(recommendedWhisperModel(13), W::tinyEn);
  EXPECT_EQ(recommendedWhisperModel(-1), W::tinyEn);
}

TEST(WhisperModel, LanguageSupportTable) {
  // One column per model in declaration order: E, G, L, U.
  struct Row {
    Language language;
    const char* levels;
  };
  // The letter at position i belongs to model i. Spanish "ULLGGEEEE" reads as unsupported for
  // tinyEn, limited for tiny and base, good for small and medium, and excellent for the four large
  // ones. A model added or moved in the enumeration shifts these columns.
  const Row rows[] = {
      {Language::english, "EEEEEEEEE"}, {Language::spanish, "ULLGGEEEE"},        {Language::portuguese, "ULLGGEEEE"},
      {Language::chinese, "UGGGGEEEE"}, {Language::polish, "UGGGGEEEE"},         {Language::arabic, "ULLLLGGGG"},
      {Language::egyptianArabic, "ULLLLLLLL"},
  };
  auto fromLetter = [](char c) {
    switch (c) {
      case 'E': return L::excellent;
      case 'G': return L::good;
      case 'L': return L::limited;
      // Takes U, but also any mistyped letter.
      default: return L::unsupported;
    }
  };
  const auto models = allCases<W>();
  for (const auto& r : rows)
    for (std::size_t i = 0; i < models.size(); ++i)
      EXPECT_EQ(languageSupportLevel(models[i], r.language), fromLetter(r.levels[i]))
          << rawValue(r.language) << " / " << rawValue(models[i]);

  EXPECT_EQ(supportedLanguages(W::tinyEn), (std::vector<Language>{Language::english}));
  EXPECT_EQ(languagesWithSupport(W::tinyEn), (std::vector<Language>{Language::english}));
  EXPECT_EQ(recommendedLanguages(W::tinyEn), (std::vector<Language>{Language::english}));
  EXPECT_EQ(supportedLanguages(W::tiny).size(), 13u);
  // The base level of tiny is limited, so Spanish and its neighbours drop out, while these five
  // are raised to good and English is excellent. The order is that of the Language enumeration.
  EXPECT_EQ(recommendedLanguages(W::tiny),
            (std::vector<Language>{Language::english, Language::chinese, Language::japanese, Language::korean,
                                   Language::russian, Language::polish}));
  EXPECT_FALSE(supportsLanguage(W::tinyEn, Language::german));
  EXPECT_TRUE(supportsLanguage(W::tiny, Language::egyptianArabic));
  // Egyptian Arabic stays limited at best, so it is never recommended. Arabic reaches good only
  // where the base level is excellent, which is the four large models.
  for (auto m : models) {
    auto rec = recommendedLanguages(m);
    EXPECT_EQ(std::count(rec.begin(), rec.end(), Language::egyptianArabic), 0);
    bool large = m == W::large || m == W::largeV2 || m == W::largeV3 || m == W::largeV3Turbo;
    EXPECT_EQ(std::count(rec.begin(), rec.end(), Language::arabic), large ? 1 : 0) << rawValue(m);
  }
}
