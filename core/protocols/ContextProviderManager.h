#pragma once
// What shared code may ask of the user's conversation contexts and global provider choices,
// and the rules that decide which provider serves each task once the active context's
// overrides are taken into account. The app's settings store is the conformer.
//
// A language-model task (formatting dictated text, a Power Mode's answer) is served by the
// first usable of, in this order, as the screens tell the user: the Power Mode's own choice,
// the context's override, the Default Providers choice, then the provider selected for the
// task. Default Providers' transcription and translation choices are written to the selected
// providers when made, so those tasks read only the override and the selection.
//
// The contract is written over the context record it reads (an identifier and four optional
// provider overrides), so that it does not depend on the full context record; the app's
// contract is BasicContextProviderManager<ConversationContext>.

#include "core/models/AIProvider.h"
#include "core/models/ConversationContext.h"
#include "core/models/ProviderDefaults.h"
#include "core/models/ProviderSelection.h"
#include "platform/UUID.h"

#include <concepts>
#include <optional>
#include <vector>

namespace orvale {

// Where a provider choice comes from, in the order the choices apply.
enum class ProviderChoiceOrigin { powerMode, context, defaults, selected };

struct ProviderChoice {
  ProviderSelection selection;
  ProviderChoiceOrigin origin = ProviderChoiceOrigin::selected;
  bool operator==(const ProviderChoice&) const = default;
};

template <class Context>
concept ProviderOverridingContext = requires(const Context& c) {
  { c.id } -> std::convertible_to<platform::UUID>;
  { c.transcriptionProviderOverride } -> std::convertible_to<std::optional<ProviderSelection>>;
  { c.translationProviderOverride } -> std::convertible_to<std::optional<ProviderSelection>>;
  { c.formattingProviderOverride } -> std::convertible_to<std::optional<ProviderSelection>>;
  { c.aiProviderOverride } -> std::convertible_to<std::optional<ProviderSelection>>;
};

template <ProviderOverridingContext Context>
class BasicContextProviderManager {
public:
  virtual ~BasicContextProviderManager() = default;

  // --- Requirements ---
  virtual std::vector<Context> contexts() const = 0;
  virtual std::optional<platform::UUID> activeContextId() const = 0;
  // Stores the value and runs the conformer's own handling of a change of the active context.
  virtual void setActiveContextId(std::optional<platform::UUID> id) = 0;
  virtual ProviderDefaults providerDefaults() const = 0;
  virtual bool transcriptionStreamingEnabled() const = 0;
  virtual AIProvider selectedTranscriptionProvider() const = 0;
  virtual AIProvider selectedTranslationProvider() const = 0;
  virtual AIProvider selectedFormattingProvider() const = 0;
  virtual AIProvider selectedPowerModeProvider() const = 0;

  // --- Provided ---
  // The first context whose id is the active id; none when no context is active or none matches.
  std::optional<Context> activeContext() const {
    const auto id = activeContextId();
    if (!id) return std::nullopt;
    for (auto& c : contexts())
      if (c.id == *id) return c;
    return std::nullopt;
  }

  // Live streaming always uses the global transcription provider: the override is not honoured.
  ProviderSelection effectiveTranscriptionProvider() const {
    if (transcriptionStreamingEnabled()) return cloudSelection(selectedTranscriptionProvider());
    return overrideOr(&Context::transcriptionProviderOverride, selectedTranscriptionProvider());
  }
  ProviderSelection effectiveTranslationProvider() const {
    return overrideOr(&Context::translationProviderOverride, selectedTranslationProvider());
  }
  ProviderSelection effectiveFormattingProvider() const {
    return languageModelChoices(ProviderUsageCategory::formatting, std::nullopt, activeContext()).front().selection;
  }
  ProviderSelection effectiveAIProvider() const {
    return languageModelChoices(ProviderUsageCategory::powerMode, std::nullopt, activeContext()).front().selection;
  }

  // The choices for a language-model task (`formatting`, or `powerMode` for every other use of
  // a language model), most specific first: `own` (a Power Mode's), the context's override (its
  // formatting override for formatting, its AI override otherwise), the Default Providers
  // choice, then the selected provider, which is always there. Absent layers are left out.
  std::vector<ProviderChoice> languageModelChoices(ProviderUsageCategory task, const std::optional<ProviderSelection>& own,
                                                   const std::optional<Context>& context) const {
    const bool formatting = task == ProviderUsageCategory::formatting;
    std::vector<ProviderChoice> out;
    if (own) out.push_back({*own, ProviderChoiceOrigin::powerMode});
    if (context) {
      const auto& o = formatting ? context->formattingProviderOverride : context->aiProviderOverride;
      if (o) out.push_back({*o, ProviderChoiceOrigin::context});
    }
    const auto defaults = providerDefaults();
    if (const auto& d = formatting ? defaults.formatting : defaults.powerMode) out.push_back({*d, ProviderChoiceOrigin::defaults});
    out.push_back({cloudSelection(formatting ? selectedFormattingProvider() : selectedPowerModeProvider()), ProviderChoiceOrigin::selected});
    return out;
  }

  // The choices for a Power Mode's transcription: `own`, the context's override, then the
  // selected provider. A Power Mode records a whole take, so the override holds whether or not
  // dictation streams.
  std::vector<ProviderChoice> transcriptionChoices(const std::optional<ProviderSelection>& own,
                                                   const std::optional<Context>& context) const {
    std::vector<ProviderChoice> out;
    if (own) out.push_back({*own, ProviderChoiceOrigin::powerMode});
    if (context && context->transcriptionProviderOverride)
      out.push_back({*context->transcriptionProviderOverride, ProviderChoiceOrigin::context});
    out.push_back({cloudSelection(selectedTranscriptionProvider()), ProviderChoiceOrigin::selected});
    return out;
  }

private:
  static ProviderSelection cloudSelection(AIProvider p) { return ProviderSelection{ProviderType::cloud(p), std::nullopt}; }

  template <class Member>
  ProviderSelection overrideOr(Member member, AIProvider fallback) const {
    if (auto context = activeContext()) {
      const std::optional<ProviderSelection>& o = (*context).*member;
      if (o) return *o;  // as stored, model included
    }
    return cloudSelection(fallback);
  }
};

// The contract the settings store serves, over the user's conversation contexts.
using ContextProviderManager = BasicContextProviderManager<ConversationContext>;

}  // namespace orvale
