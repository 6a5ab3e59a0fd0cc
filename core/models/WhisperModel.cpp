/*
 * Answers questions about a model from one constant table indexed by the enumerator's position, so
 * the rows and the WhisperModel declaration must stay in the same order. Device fit compares a
 * chip generation with the row's minimum. Language support starts from the row's base level and
 * adjusts it per language, and the filtered language lists are built from that result.
 */
#include "core/models/WhisperModel.h"

#include "platform/text/Text.h"

#include <array>
#include <cstddef>

namespace orvale {
namespace {

struct ModelInfo {
  std::string_view description;
  // The size of the model's published whisper.cpp file, exactly: what a download brings and
  // the disk keeps.
  std::int64_t bytes;
  // Lowest generation the model is recommended for; one below it may be slow, and anything lower
  // is not recommended.
  int minimumChip;
  LanguageSupportLevel baseLevel;  // of the multilingual models
};

// In declaration order. The separator is a middle dot.
constexpr std::array<ModelInfo, 9> kModels{{
    {"English only \u00B7 Fastest", 77'704'715, 12, LanguageSupportLevel::limited},
    {"All languages \u00B7 Fastest", 77'691'713, 12, LanguageSupportLevel::limited},
    {"All languages \u00B7 Fast", 147'951'465, 12, LanguageSupportLevel::limited},
    {"All languages \u00B7 Balanced", 487'601'967, 14, LanguageSupportLevel::good},
    {"All languages \u00B7 Good accuracy", 1'533'763'059, 15, LanguageSupportLevel::good},
    {"All languages \u00B7 High accuracy", 3'094'623'691, 17, LanguageSupportLevel::excellent},
    {"All languages \u00B7 Higher accuracy", 3'094'623'691, 17, LanguageSupportLevel::excellent},
    {"All languages \u00B7 Best accuracy", 3'095'033'483, 16, LanguageSupportLevel::excellent},
    {"All languages \u00B7 Fast & accurate", 1'624'555'275, 15, LanguageSupportLevel::excellent},
}};

// at() throws std::out_of_range past the ninth row, for instance for a new enumerator that has no
// row yet.
const ModelInfo& info(WhisperModel m) { return kModels.at(static_cast<std::size_t>(m)); }

}  // namespace

std::string_view displayName(WhisperModel m) { return platform::rawValue(m); }
std::string_view description(WhisperModel m) { return info(m).description; }
std::int64_t sizeBytes(WhisperModel m) { return info(m).bytes; }

std::string sizeFormatted(WhisperModel m) {
  const double mebibytes = static_cast<double>(sizeBytes(m)) / 1'048'576.0;
  // Divides by powers of 1024: 147'951'465 bytes give 141.1, shown as "141 MB", and 1'533'763'059
  // give 1462.7, shown as "1.4 GB". The switch comes at 1000 rather than 1024, so 1010 reads "1.0
  // GB".
  if (mebibytes >= 1000) return platform::text::formatFixed(mebibytes / 1024.0, 1) + " GB";
  return platform::text::formatFixed(mebibytes, 0) + " MB";
}

int minimumChipGeneration(WhisperModel m) { return info(m).minimumChip; }
bool isEnglishOnly(WhisperModel m) { return m == WhisperModel::tinyEn; }

bool isRecommendedForChip(WhisperModel m, int g) { return g >= minimumChipGeneration(m); }
bool mayHavePerformanceIssues(WhisperModel m, int g) {
  const int min = minimumChipGeneration(m);
  // With a minimum of 14 this holds for 13 alone: 14 and up is recommended, 12 and down is not.
  return g >= min - 1 && g < min;
}
bool isNotRecommended(WhisperModel m, int g) { return g < minimumChipGeneration(m) - 1; }

WhisperModel recommendedWhisperModel(int g) {
  // The thresholds are fixed, not searched from the table, so they must be kept in step with the
  // minimums there. largeV3 stays the choice at 17 and beyond, and anything under 14, even a
  // negative number, gets tinyEn.
  if (g >= 16) return WhisperModel::largeV3;
  if (g == 15) return WhisperModel::largeV3Turbo;
  if (g == 14) return WhisperModel::small;
  return WhisperModel::tinyEn;
}

std::vector<Language> supportedLanguages(WhisperModel m) {
  if (isEnglishOnly(m)) return {Language::english};
  return platform::allCases<Language>();
}

LanguageSupportLevel languageSupportLevel(WhisperModel m, Language language) {
  using L = LanguageSupportLevel;
  // Returns before the base level is read, so the one in the tinyEn row has no effect.
  if (isEnglishOnly(m)) return language == Language::english ? L::excellent : L::unsupported;
  const L base = info(m).baseLevel;
  switch (language) {
    case Language::english:
      return L::excellent;
    case Language::spanish:
    case Language::french:
    case Language::german:
    case Language::italian:
    case Language::portuguese:
      return base;
    case Language::chinese:
    case Language::japanese:
    case Language::korean:
    case Language::russian:
    case Language::polish:
      // Never drops below good: tiny has the base level limited, yet Chinese comes out good.
      return base == L::excellent ? L::excellent : L::good;
    case Language::arabic:
      // One step under an excellent or good base: largeV3 gives good, small gives limited. A
      // limited base stays limited.
      return base == L::excellent ? L::good : L::limited;
    case Language::egyptianArabic:
      return L::limited;
  }
  // Reached only by a value outside the enumerators, since the switch returns for each Language.
  return L::unsupported;
}

bool supportsLanguage(WhisperModel m, Language language) {
  return languageSupportLevel(m, language) != LanguageSupportLevel::unsupported;
}

std::vector<Language> languagesWithSupport(WhisperModel m) {
  std::vector<Language> out;
  for (auto l : platform::allCases<Language>())
    if (supportsLanguage(m, l)) out.push_back(l);
  return out;
}

std::vector<Language> recommendedLanguages(WhisperModel m) {
  std::vector<Language> out;
  for (auto l : platform::allCases<Language>())
    if (isAtLeast(languageSupportLevel(m, l), LanguageSupportLevel::good)) out.push_back(l);
  return out;
}

}  // namespace orvale
