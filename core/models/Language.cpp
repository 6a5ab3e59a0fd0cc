/*
 * Supplies names, flags and service codes for the languages, and texts, stars, icons and colours
 * for the support levels. Language lookups go through one constant table indexed by the enum
 * value. Services that need other codes override single languages and fall back to a shared
 * column, so a change to the Google column also reaches the Azure and Whisper codes. Support
 * levels use plain switches instead.
 */
#include "core/models/Language.h"

#include <array>
#include <cstddef>

namespace orvale {
namespace {

// One row per language. The country holds two capital letters and the terminating zero; the flag
// is built from them.
struct LanguageInfo {
  std::string_view displayName;
  char country[3];
  std::string_view deepL, google, assemblyAI /* empty: none */, googleSTT, elevenLabs;
};

// In declaration order.
constexpr std::array<LanguageInfo, 13> kLanguages{{
    {"English", "US", "EN", "en", "en", "en-US", "eng"},
    {"Spanish", "ES", "ES", "es", "es", "es-ES", "spa"},
    {"French", "FR", "FR", "fr", "fr", "fr-FR", "fra"},
    {"German", "DE", "DE", "de", "de", "de-DE", "deu"},
    {"Italian", "IT", "IT", "it", "it", "it-IT", "ita"},
    {"Portuguese", "PT", "PT", "pt", "pt", "pt-BR", "por"},
    {"Chinese", "CN", "ZH", "zh", "zh", "zh-CN", "cmn"},
    {"Japanese", "JP", "JA", "ja", "ja", "ja-JP", "jpn"},
    {"Korean", "KR", "KO", "ko", "ko", "ko-KR", "kor"},
    {"Arabic", "SA", "AR", "ar", "", "ar-SA", "ara"},
    {"Egyptian Arabic", "EG", "AR", "ar", "", "ar-EG", "ara"},
    {"Russian", "RU", "RU", "ru", "ru", "ru-RU", "rus"},
    {"Polish", "PL", "PL", "pl", "pl", "pl-PL", "pol"},
}};

// The rows must stay in the enum's order. A value beyond the table throws std::out_of_range
// instead of reading past the end.
const LanguageInfo& info(Language l) { return kLanguages.at(static_cast<std::size_t>(l)); }

// A regional indicator symbol (U+1F1E6 + letter - 'A') in UTF-8.
void appendRegionalIndicator(std::string& out, char letter) {
  // The letter must be a capital from A to Z. For 'U' the offset is 20, giving U+1F1FA, and the
  // four lines below append the bytes F0 9F 87 BA.
  const char32_t cp = 0x1F1E6 + static_cast<char32_t>(letter - 'A');
  out += static_cast<char>(0xF0 | (cp >> 18));
  out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (cp & 0x3F));
}

}  // namespace

std::string_view displayName(Language l) { return info(l).displayName; }

// Two indicators side by side are drawn as one flag where the font has it. "US" gives two symbols
// of four bytes each, so the result is eight bytes long.
std::string flag(Language l) {
  std::string out;
  appendRegionalIndicator(out, info(l).country[0]);
  appendRegionalIndicator(out, info(l).country[1]);
  return out;
}

std::string_view deepLCode(Language l) { return info(l).deepL; }
std::string_view googleCode(Language l) { return info(l).google; }
// Only for the target side; deepLCode gives the bare code, such as "EN" where this gives "EN-US".
std::string_view deepLTargetCode(Language l) {
  // The service takes the bare codes as targets only for backward compatibility.
  switch (l) {
    case Language::english: return "EN-US";
    case Language::portuguese: return "PT-BR";
    case Language::chinese: return "ZH-HANS";
    default: return deepLCode(l);
  }
}
// Chinese needs its script named here; the other languages share the Google code.
std::string_view azureCode(Language l) { return l == Language::chinese ? "zh-Hans" : googleCode(l); }
std::string_view whisperCode(Language l) { return googleCode(l); }
std::optional<std::string> assemblyAICode(Language l) {
  // An empty table entry, as both Arabic rows have, becomes nullopt, so callers can tell that
  // there is no code and do not send an empty one.
  if (info(l).assemblyAI.empty()) return std::nullopt;
  return std::string(info(l).assemblyAI);
}
std::string_view googleSTTCode(Language l) { return info(l).googleSTT; }
std::string_view appleSpeechCode(Language l) { return googleSTTCode(l); }
std::string_view elevenLabsCode(Language l) { return info(l).elevenLabs; }

// The five languages listed go without the telephony model. A newly added language falls to the
// default branch and gets it, so check that when extending the enum.
std::vector<std::string> googleSTTSupportedModels(Language l) {
  switch (l) {
    case Language::chinese:
    case Language::arabic:
    case Language::egyptianArabic:
    case Language::russian:
    case Language::polish:
      return {"chirp_3", "chirp_2", "default"};
    default:
      return {"chirp_3", "chirp_2", "telephony", "default"};
  }
}

std::string_view googleSTTBestModel(Language) { return "chirp_3"; }

std::string_view label(LanguageSupportLevel l) {
  switch (l) {
    case LanguageSupportLevel::excellent: return "Excellent";
    case LanguageSupportLevel::good: return "Good";
    case LanguageSupportLevel::limited: return "Limited";
    case LanguageSupportLevel::unsupported: return "Not Supported";
  }
  // Reached only by a value outside the enum, and then the text is empty. The functions below end
  // the same way, each with a neutral value of its own type.
  return {};
}

std::string_view shortLabel(LanguageSupportLevel l) {
  switch (l) {
    case LanguageSupportLevel::excellent: return "Best";
    case LanguageSupportLevel::good: return "Good";
    case LanguageSupportLevel::limited: return "Limited";
    case LanguageSupportLevel::unsupported: return "N/A";
  }
  return {};
}

int stars(LanguageSupportLevel l) {
  switch (l) {
    case LanguageSupportLevel::excellent: return 3;
    case LanguageSupportLevel::good: return 2;
    case LanguageSupportLevel::limited: return 1;
    case LanguageSupportLevel::unsupported: return 0;
  }
  return 0;
}

std::string_view icon(LanguageSupportLevel l) {
  switch (l) {
    case LanguageSupportLevel::excellent: return "checkmark.circle.fill";
    case LanguageSupportLevel::good: return "checkmark.circle";
    case LanguageSupportLevel::limited: return "exclamationmark.triangle.fill";
    case LanguageSupportLevel::unsupported: return "xmark.circle.fill";
  }
  return {};
}

NamedColor color(LanguageSupportLevel l) {
  switch (l) {
    case LanguageSupportLevel::excellent: return NamedColor::green;
    case LanguageSupportLevel::good: return NamedColor::blue;
    case LanguageSupportLevel::limited: return NamedColor::orange;
    case LanguageSupportLevel::unsupported: return NamedColor::red;
  }
  return NamedColor::primary;
}

// Text that matches no level counts as limited, so an unknown catalogue entry neither fails nor
// marks the language as unsupported.
LanguageSupportLevel supportLevelFromCatalogueText(std::string_view text) {
  return platform::fromRawValue<LanguageSupportLevel>(text).value_or(LanguageSupportLevel::limited);
}

}  // namespace orvale
