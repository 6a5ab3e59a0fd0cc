#pragma once
// The thirteen languages the system dictates, translates and predicts in, with the code each
// outside service expects, and the grades of how well an engine handles a language.

#include "core/models/NamedColor.h"
#include "platform/RawEnum.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

enum class Language {
  english,
  spanish,
  french,
  german,
  italian,
  portuguese,
  chinese,
  japanese,
  korean,
  arabic,
  egyptianArabic,
  russian,
  polish,
};
ORVALE_RAW_ENUM(Language, {Language::english, "en"}, {Language::spanish, "es"}, {Language::french, "fr"},
                {Language::german, "de"}, {Language::italian, "it"}, {Language::portuguese, "pt"},
                {Language::chinese, "zh"}, {Language::japanese, "ja"}, {Language::korean, "ko"},
                {Language::arabic, "ar"}, {Language::egyptianArabic, "arz"}, {Language::russian, "ru"},
                {Language::polish, "pl"})

std::string_view displayName(Language l);  // English name shown in pickers
std::string flag(Language l);              // flag emoji of the language's country

// Codes for outside services; a service not listed uses the raw value.
std::string_view deepLCode(Language l);       // DeepL source language, upper case
std::string_view deepLTargetCode(Language l); // DeepL target: the regional codes EN-US, PT-BR, ZH-HANS
std::string_view googleCode(Language l);      // Google Translate
std::string_view azureCode(Language l);       // Azure Translator: googleCode, Chinese as zh-Hans
std::string_view whisperCode(Language l);     // OpenAI transcription: same as googleCode
std::optional<std::string> assemblyAICode(Language l);  // absent for both Arabic variants
std::string_view googleSTTCode(Language l);   // Google Cloud Speech-to-Text locale
std::string_view appleSpeechCode(Language l); // on-device recogniser locale: same as googleSTTCode
std::string_view elevenLabsCode(Language l);  // three-letter code

// Google speech models that the language supports, in order, and the best of them. A configured
// model outside the supported list is replaced by the best one.
std::vector<std::string> googleSTTSupportedModels(Language l);
std::string_view googleSTTBestModel(Language l);

// How well an engine or provider handles a language. Ordered by quality (stars):
// unsupported < limited < good < excellent, the reverse of declaration order.
enum class LanguageSupportLevel { excellent, good, limited, unsupported };
ORVALE_RAW_ENUM(LanguageSupportLevel, {LanguageSupportLevel::excellent, "excellent"},
                {LanguageSupportLevel::good, "good"}, {LanguageSupportLevel::limited, "limited"},
                {LanguageSupportLevel::unsupported, "unsupported"})

std::string_view label(LanguageSupportLevel l);       // long text
std::string_view shortLabel(LanguageSupportLevel l);  // badge text
int stars(LanguageSupportLevel l);
std::string_view icon(LanguageSupportLevel l);
NamedColor color(LanguageSupportLevel l);

// Quality order. These replace the built-in comparisons of the enumeration, which would
// follow declaration order (excellent first).
inline bool operator<(LanguageSupportLevel a, LanguageSupportLevel b) { return stars(a) < stars(b); }
inline bool operator>(LanguageSupportLevel a, LanguageSupportLevel b) { return b < a; }
inline bool operator<=(LanguageSupportLevel a, LanguageSupportLevel b) { return !(b < a); }
inline bool operator>=(LanguageSupportLevel a, LanguageSupportLevel b) { return !(a < b); }

// Whether `level` reaches `minimum` in the quality order.
inline bool isAtLeast(LanguageSupportLevel level, LanguageSupportLevel minimum) { return level >= minimum; }

// A level as a provider catalogue document writes it: one of the four raw values, and any
// other text counts as `limited` (the language is listed, its grade is unknown).
LanguageSupportLevel supportLevelFromCatalogueText(std::string_view text);

}  // namespace orvale
