#pragma once
// A conversation context: a named setting the user switches on for a kind of conversation.
// It says how dictated text is formatted (examples, catalogue instructions, free-text
// instructions), which words to expect, which memory to use, whether recent messages go
// along, how the keyboard behaves, which language and providers apply, and in which apps
// the context switches on by itself.
//
// Stored contexts are read tolerantly: only the identity and display fields are required;
// every other missing or null key takes its default, and the older key `systemPrompt` is
// read (never written) as `customInstructions`.

#include "core/models/AppAssignment.h"
#include "core/models/DomainJargon.h"
#include "core/models/EnterKeyBehavior.h"
#include "core/models/FormattingInstruction.h"
#include "core/models/SentencePredictionSettings.h"
#include "core/models/WordAutocompleteSettings.h"
#include "core/models/Language.h"
#include "core/models/LocalModelType.h"
#include "core/models/PowerModeColorPreset.h"
#include "core/models/ProviderSelection.h"
#include "core/models/TranscriptionRecord.h"
#include "platform/text/Dates.h"
#include "platform/UUID.h"
#include "platform/json/JSONFwd.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvale {

struct ConversationContext {
  platform::UUID id;
  std::string name;
  std::string icon;  // an emoji, or a symbol name for the blank template
  PowerModeColorPreset color = PowerModeColorPreset::blue;
  std::string description;
  DomainJargon domainJargon = DomainJargon::none;
  std::vector<std::string> customJargon;
  std::vector<std::string> examples;
  std::set<std::string> selectedInstructions;  // identifiers of FormattingInstruction::all()
  std::optional<std::string> customInstructions;
  bool useGlobalMemory = true;
  bool useContextMemory = false;
  std::optional<std::string> contextMemory;
  std::int64_t memoryLimit = 2000;  // characters
  std::optional<platform::Date> lastMemoryUpdate;
  bool includeRecentMessages = false;
  std::int64_t recentMessagesCount = 5;
  bool autoSendAfterInsert = false;
  EnterKeyBehavior enterKeyBehavior = EnterKeyBehavior::defaultNewLine;
  std::optional<Language> defaultInputLanguage;
  bool autoDetectInputLanguage = false;
  std::optional<bool> outputArabizi;  // none follows the global setting
  std::optional<ProviderSelection> transcriptionProviderOverride;
  std::optional<ProviderSelection> translationProviderOverride;
  std::optional<ProviderSelection> formattingProviderOverride;
  std::optional<ProviderSelection> aiProviderOverride;
  WordAutocompleteSettings wordAutocompleteSettings{WordAutocompleteSource::system};
  SentencePredictionSettings sentencePredictionSettings{true, std::nullopt};  // none of its own
  bool isActive = false;
  AppAssignment appAssignment;
  bool isPreset = false;
  platform::Date createdAt;
  platform::Date updatedAt;

  bool operator==(const ConversationContext&) const = default;

  // Examples, selected identifiers, or custom instructions with a visible character.
  bool hasFormatting() const;
  // The catalogue entries of the selected identifiers, in catalogue order; unknown ones skipped.
  std::vector<FormattingInstruction> formattingInstructions() const;
  // Custom terms, the domain hint's words and the name, for speech recognition.
  std::vector<std::string> transcriptionVocabulary() const;

  // ---- Presets, the blank template and samples (built anew on every call) ----
  // Work, Personal and Creative, with fixed identifiers.
  static std::vector<ConversationContext> presets();
  // A blank context with a new identifier, created and changed at `now`.
  static ConversationContext empty(platform::Date now = std::chrono::system_clock::now());
  static std::vector<ConversationContext> samples();

  // ---- Recent messages ----
  // The dictations of the last hour before `now`, oldest first, as one text block; none when
  // recent messages are off or nothing is left.
  std::optional<std::string> buildRecentMessagesContext(
      const std::vector<TranscriptionRecord>& records,
      platform::Date now = std::chrono::system_clock::now()) const;
  // Striking words of the same records (capitalised, or at least eight characters), at most 50.
  std::vector<std::string> extractRecentMessagesVocabulary(
      const std::vector<TranscriptionRecord>& records,
      platform::Date now = std::chrono::system_clock::now()) const;

  // ---- Provider availability ----
  struct LocalProviderAvailability {
    bool whisperKitAvailable = true;
    bool appleIntelligenceAvailable = false;
    std::optional<std::string> appleIntelligenceReason;
    bool appleTranslationAvailable = true;
    bool ollamaAvailable = false;
    bool lmStudioAvailable = false;

    static LocalProviderAvailability macOSDefault();
    bool isAvailable(LocalModelType type) const;
    // The reason text of the engine, whatever its flag says.
    std::string unavailableReason(LocalModelType type) const;
  };

  struct UnavailableProvider {
    std::string category;  // "Transcription", "Translation", "Formatting" or "AI Provider"
    std::string providerName;
    std::string reason;
  };

  // Every override naming a local engine that the availability does not offer, in the order
  // transcription, translation, formatting, AI provider.
  std::vector<UnavailableProvider> unavailableProviders(const LocalProviderAvailability& availability) const;
  bool hasUnavailableProviders(const LocalProviderAvailability& availability) const {
    return !unavailableProviders(availability).empty();
  }

  platform::json::Json toJSON() const;
  static ConversationContext fromJSON(const platform::json::Json& j);
};

}  // namespace orvale

template <>
struct std::hash<orvale::ConversationContext> {
  std::size_t operator()(const orvale::ConversationContext& c) const noexcept;
};
