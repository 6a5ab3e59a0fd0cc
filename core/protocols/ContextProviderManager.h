#pragma once
// What shared code may ask of the user's conversation contexts and global provider choices,
// and the rules that decide which provider serves each task once the active context's
// overrides are taken into account. The app's settings store is the conformer.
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
    return overrideOr(&Context::formattingProviderOverride, selectedFormattingProvider());
  }
  ProviderSelection effectiveAIProvider() const {
    return overrideOr(&Context::aiProviderOverride, selectedPowerModeProvider());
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
