#pragma once
// The downloadable models of the on-device Whisper engine: sizes, device fit and how well each
// handles each language. The raw value is the model name handed to the engine.

#include "core/models/Language.h"
#include "platform/RawEnum.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

enum class WhisperModel { tinyEn, tiny, base, small, medium, large, largeV2, largeV3, largeV3Turbo };
ORVALE_RAW_ENUM(WhisperModel, {WhisperModel::tinyEn, "tiny.en"}, {WhisperModel::tiny, "tiny"},
                {WhisperModel::base, "base"}, {WhisperModel::small, "small"}, {WhisperModel::medium, "medium"},
                {WhisperModel::large, "large"}, {WhisperModel::largeV2, "large-v2"},
                {WhisperModel::largeV3, "large-v3"}, {WhisperModel::largeV3Turbo, "large-v3-turbo"})

std::string_view displayName(WhisperModel m);  // the raw value
std::string_view description(WhisperModel m);
// The exact size of the model's published file, and that size for people ("141 MB", "1.4 GB").
std::int64_t sizeBytes(WhisperModel m);
std::string sizeFormatted(WhisperModel m);
int minimumChipGeneration(WhisperModel m);
bool isEnglishOnly(WhisperModel m);

// Device fit for a processor generation: exactly one of the three holds.
bool isRecommendedForChip(WhisperModel m, int chipGeneration);
bool mayHavePerformanceIssues(WhisperModel m, int chipGeneration);
bool isNotRecommended(WhisperModel m, int chipGeneration);
WhisperModel recommendedWhisperModel(int chipGeneration);

std::vector<Language> supportedLanguages(WhisperModel m);
LanguageSupportLevel languageSupportLevel(WhisperModel m, Language language);
bool supportsLanguage(WhisperModel m, Language language);
std::vector<Language> languagesWithSupport(WhisperModel m);  // every level but unsupported
std::vector<Language> recommendedLanguages(WhisperModel m);  // good or excellent

}  // namespace orvale
