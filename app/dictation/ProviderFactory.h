#pragma once
// Turns a provider choice into a ready service: transcription, formatting or translation.
// Gives none, silently, whenever the choice cannot be served (nothing configured, an empty
// key, a missing project id or region, a provider that does not offer the task, an on-device
// engine that is not ready). Services are made anew on every request, except the on-device
// Whisper and Parakeet services, which are kept for the model last asked for.
//
// The choose… operations walk a task's choices in the order the screens state (a Power
// Mode's own, the context's override, Default Providers, the selected provider): a choice
// that cannot serve (no key, switched off, not set up) is passed over, and what was passed
// over is said in a notice for the run's screen, never silently.

#include "app/dictation/ProviderEndpoints.h"
#include "core/models/AIProviderConfig.h"
#include "core/models/ConversationContext.h"
#include "core/models/ProviderSelection.h"
#include "core/protocols/FormattingProvider.h"
#include "core/protocols/StreamingTranscriptionProvider.h"
#include "core/protocols/TranscriptionProvider.h"
#include "core/protocols/TranslationProvider.h"

#include <memory>
#include <optional>
#include <string>

namespace orvale {

class SharedSettings;
class WhisperKitTranscriptionService;

// The service that serves a task, and, when a choice above it could not, what the run's
// screen says about it ("Anthropic Claude has no API key: OpenAI gpt-4o-mini was used
// instead."). No service: nothing could serve; the notice says what was passed over.
template <class Service>
struct ChosenProvider {
  std::shared_ptr<Service> service;
  std::optional<std::string> notice;
  // The choice that serves, as stored (its model none when the provider's own is used); none
  // when nothing serves, or from a factory that does not walk the choices.
  std::optional<ProviderSelection> selection;
};

// What Power Mode runs use of the factory.
class ProviderFactoryProtocol {
public:
  virtual ~ProviderFactoryProtocol() = default;
  virtual std::shared_ptr<TranscriptionProvider> createTranscriptionProvider() const = 0;
  virtual std::shared_ptr<FormattingProvider> createFormattingProvider() const = 0;
  virtual std::shared_ptr<TranscriptionProvider> createTranscriptionProvider(const ProviderType& type) const = 0;
  // A language-model task's service over its choices: `own` (a Power Mode's), then `context`'s
  // override, Default Providers and the selected provider. By default the formatting choice.
  virtual ChosenProvider<FormattingProvider> chooseFormattingProvider(ProviderUsageCategory task,
                                                                      const std::optional<ProviderSelection>& own,
                                                                      const std::optional<ConversationContext>& context) const {
    (void)task, (void)own, (void)context;
    return {createFormattingProvider(), std::nullopt, std::nullopt};
  }
  // A Power Mode's transcription service: `own`, then `context`'s override, then the selected
  // provider. By default the selected provider.
  virtual ChosenProvider<TranscriptionProvider> chooseTranscriptionProvider(const std::optional<ProviderSelection>& own,
                                                                            const std::optional<ConversationContext>& context) const {
    (void)own, (void)context;
    return {createTranscriptionProvider(), std::nullopt, std::nullopt};
  }
};

class ProviderFactory final : public ProviderFactoryProtocol {
public:
  static constexpr const char* kLogCategory = "ProviderFactory";

  explicit ProviderFactory(SharedSettings& settings, ProviderEndpoints endpoints = {});

  SharedSettings& settings() const { return *settings_; }
  const ProviderEndpoints& endpoints() const { return endpoints_; }

  std::shared_ptr<TranscriptionProvider> createTranscriptionProvider(AIProvider provider) const;
  // Whether createTranscriptionProvider would give a service for this configuration, decided
  // without building one: no model is loaded and nothing goes over the network.
  bool canCreateTranscriptionProvider(const AIProviderConfig& config) const;
  std::shared_ptr<FormattingProvider> createFormattingProvider(AIProvider provider) const;
  std::shared_ptr<TranslationProvider> createTranslationProvider(AIProvider provider) const;

  // The global transcription choice; a context's override is not consulted.
  std::shared_ptr<TranscriptionProvider> createTranscriptionProvider() const override;
  // A cloud provider by table (parakeetMLX: the on-device Parakeet service); the local engine
  // whisperKit: the on-device Whisper service.
  std::shared_ptr<TranscriptionProvider> createTranscriptionProvider(const ProviderType& type) const override;
  std::shared_ptr<TranscriptionProvider> createEffectiveTranscriptionProvider() const;
  std::shared_ptr<FormattingProvider> createFormattingProvider(const ProviderType& type) const;
  // The choice with its model: the selection's when it names one, else the one the provider
  // is set up with for language-model work. The self-hosted server (the configured `local`
  // provider, or the engine an older copy names it by) is spoken to itself.
  std::shared_ptr<FormattingProvider> createFormattingProvider(const ProviderSelection& selection) const;
  std::shared_ptr<TranscriptionProvider> createTranscriptionProvider(const ProviderSelection& selection) const;
  // The formatting service of the choices over the active context.
  std::shared_ptr<FormattingProvider> createFormattingProvider() const override;
  std::shared_ptr<TranslationProvider> createEffectiveTranslationProvider() const;

  ChosenProvider<FormattingProvider> chooseFormattingProvider(ProviderUsageCategory task, const std::optional<ProviderSelection>& own,
                                                              const std::optional<ConversationContext>& context) const override;
  ChosenProvider<TranscriptionProvider> chooseTranscriptionProvider(const std::optional<ProviderSelection>& own,
                                                                    const std::optional<ConversationContext>& context) const override;

  // The live service for a stored configuration: OpenAI, Deepgram or AssemblyAI when the
  // configuration is theirs and carries a key; none otherwise.
  std::shared_ptr<StreamingTranscriptionProvider> createStreamingService(const AIProviderConfig& config) const;
  // The device's live recogniser; needs no configuration.
  std::shared_ptr<StreamingTranscriptionProvider> createAppleSpeechStreamingService() const;
  // The on-device Whisper (whisperKit) or Parakeet (parakeetMLX) model decoding while the user
  // speaks (WhisperLiveTranscriptionService), over the same loaded engine as its batch
  // service; none until that model is ready and switched on, and for any other provider.
  std::shared_ptr<StreamingTranscriptionProvider> createOnDeviceLiveService(AIProvider provider) const;

  // The process's cached Whisper and Parakeet services, for tests that start from an empty cache.
  static void clearWhisperCacheForTesting();

private:
  // The cloud transcription service of a configuration (table T below its first three rows).
  std::shared_ptr<TranscriptionProvider> transcriptionService(const AIProviderConfig& config) const;
  std::shared_ptr<TranscriptionProvider> makeWhisperKitService() const;
  std::shared_ptr<TranscriptionProvider> makeParakeetService() const;
  std::shared_ptr<FormattingProvider> makeAppleIntelligenceProvider() const;
  std::shared_ptr<FormattingProvider> makeSelfHostedProvider(const std::optional<std::string>& model) const;
  std::shared_ptr<TranslationProvider> makeAppleTranslationProvider() const;
  void log(std::string message) const;

  SharedSettings* settings_;
  ProviderEndpoints endpoints_;
};

}  // namespace orvale
