#pragma once
// What the context editor edits: one copy of every setting of a context, seeded once from the
// context the editor was opened with, the rules its controls follow, and the context that Save
// rebuilds from it. Pure values: the editor keeps one draft as its state.

#include "core/models/AIProvider.h"
#include "core/models/AIProviderConfig.h"
#include "core/models/ConversationContext.h"
#include "core/models/QuickAction.h"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvale {

namespace ui {
template <class T>
class State;
}  // namespace ui

struct ContextEditorDraft {
  std::string name;
  std::string icon;
  PowerModeColorPreset color = PowerModeColorPreset::blue;
  std::string description;
  DomainJargon domainJargon = DomainJargon::none;
  std::vector<std::string> customJargon;
  bool showingAddJargon = false;
  std::string newJargonText;
  std::optional<Language> inputLanguage;
  bool useCustomInputLanguage = false;
  bool autoDetectInputLanguage = false;
  std::optional<bool> outputArabizi;
  std::vector<std::string> examples;
  std::set<std::string> selectedInstructions;
  std::string customInstructions;
  bool useGlobalMemory = true;
  bool useContextMemory = false;
  std::string contextMemory;
  std::int64_t memoryLimit = 2000;
  bool includeRecentMessages = false;
  std::int64_t recentMessagesCount = 5;
  bool autoSendAfterInsert = false;
  EnterKeyBehavior enterKeyBehavior = EnterKeyBehavior::defaultNewLine;
  std::optional<ProviderSelection> transcriptionProviderOverride;
  std::optional<ProviderSelection> translationProviderOverride;
  std::optional<ProviderSelection> formattingProviderOverride;
  std::optional<ProviderSelection> aiProviderOverride;
  WordAutocompleteSource wordAutocompleteSource = WordAutocompleteSource::system;
  bool sentencePredictionsEnabled = true;
  std::optional<std::vector<QuickAction>> contextQuickActions;
  AppAssignment appAssignment;
  bool showingIconPicker = false;
  bool showingDeleteConfirmation = false;
  bool showingAddExample = false;
  std::string newExampleText;
  // The memory text as the editor was opened with it: Save keeps a memory written meanwhile
  // by synthesis when the user did not change this one.
  std::string seededMemory;

  bool operator==(const ContextEditorDraft&) const = default;

  static constexpr std::array<std::string_view, 3> emojiInstructionIds{"emoji_never", "emoji_few", "emoji_lots"};

  static ContextEditorDraft seed(const ConversationContext& context);

  // A name with something besides spaces and tabs.
  bool canSave() const;
  // The context Save hands over. `stored` is the store's current copy of the context (absent
  // for a new one) and `activeContextId` the store's active id, both read at the moment of Save.
  ConversationContext saved(const ConversationContext& original, platform::Date now, const ConversationContext* stored,
                            const std::optional<platform::UUID>& activeContextId) const;

  // ---- input language ----
  // The custom-language switch turned by the user (not its seeded value).
  void setUseCustomInputLanguage(bool on);
  void chooseAutoDetect();
  void chooseLanguage(Language language);
  std::optional<Language> effectiveInputLanguage(const std::optional<Language>& global) const;
  bool shouldShowArabiziOption(const std::optional<Language>& global) const;
  bool effectiveArabizi(bool global) const;
  // A domain's hint without its lead-in ("Real estate terminology: "), caselessly; none for `none`.
  static std::optional<std::string> hintTerms(DomainJargon domain);

  // ---- vocabulary and examples ----
  // The typed text split at commas, trimmed, empties and terms already listed (exactly, before
  // this addition) dropped, appended in typed order; closes the form.
  void addJargonTerms();
  // The typed example trimmed and appended when something remains (duplicates kept); closes the form.
  void addExample();
  void toggleInstruction(const std::string& id);
  // One emoji level at most: the three levels removed, then the chosen one inserted.
  void selectEmojiLevel(const std::string& id);

  // ---- predictions and providers ----
  enum class ProviderTask { transcription, translation, formatting, ai };
  // The configured providers (stored order) that can serve the task; for formatting, `local`
  // first while Apple Intelligence is on (listed once). For transcription the on-device
  // recognisers that can run follow, those not configured among them.
  static std::vector<AIProvider> providers(ProviderTask task, const std::vector<AIProviderConfig>& configured,
                                           bool appleIntelligenceEnabled, const std::vector<AIProvider>& onDeviceTranscription = {});
  // The context's own quick actions, or the global ones while it has none.
  std::vector<QuickAction> effectiveQuickActions(const std::vector<QuickAction>& global) const;
};

// The draft as an editor view holds it: its state, which redraws the form when changed.
using EditorDraft = ui::State<ContextEditorDraft>;

}  // namespace orvale
