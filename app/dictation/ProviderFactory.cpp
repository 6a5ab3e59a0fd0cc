/*
 * Maps a provider choice and the stored settings to a concrete speech, formatting or translation
 * service, with a null pointer standing for "cannot serve". The overloads taking a bare provider
 * hold the tables of what it needs; those taking a type or a selection with a model reduce their
 * argument and call down to the tables or the on-device builders. The choose operations sit on
 * top: they walk ordered choices, try to create, and carry the first failure into a notice. The
 * on-device Whisper and Parakeet services live in process-wide variables shared between factory
 * objects, and the live on-device service borrows them, so the cache must be refreshed before it
 * is read.
 */
#include "app/dictation/ProviderFactory.h"

#include "app/engines/AppleIntelligenceFormattingService.h"
#include "app/dictation/ProviderChoices.h"
#include "app/engines/AppleTranslationService.h"
#include "app/engines/ParakeetTranscriptionService.h"
#include "app/engines/WhisperKitTranscriptionService.h"
#include "app/engines/WhisperLiveTranscriptionService.h"
#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "core/models/WhisperModel.h"
#include "core/networking/HTTPClient.h"
#include "core/services/speech/AppleSpeechStreamingService.h"
#include "core/services/speech/AppleSpeechTranscriptionService.h"
#include "core/services/speech/AssemblyAIStreamingService.h"
#include "core/services/speech/AssemblyAITranscriptionService.h"
#include "core/services/speech/DeepgramStreamingService.h"
#include "core/services/speech/DeepgramTranscriptionService.h"
#include "core/services/speech/ElevenLabsTranscriptionService.h"
#include "core/services/speech/GoogleSTTService.h"
#include "core/services/speech/OpenAIStreamingService.h"
#include "core/services/speech/OpenAITranscriptionService.h"
#include "core/services/text/AnthropicService.h"
#include "core/services/text/AzureTranslatorService.h"
#include "core/services/text/DeepLTranslationService.h"
#include "core/services/text/GeminiService.h"
#include "core/services/text/GoogleTranslationService.h"
#include "core/services/text/LocalLLMService.h"
#include "core/services/text/OpenAIFormattingService.h"
#include "core/services/text/OpenAITranslationService.h"
#include "platform/store/Containers.h"
#include "platform/MainLoop.h"
#include "platform/text/OnDeviceLanguageModel.h"
#include "platform/speech/WhisperVoiceActivity.h"

namespace orvale {

// ---- The Whisper cache: one service, for the model last asked for ----

namespace {
// These are plain globals with no lock, so calls that read or replace them must not overlap on
// different threads. Replacing a pointer only drops the cache's own share: a run still holding the
// old service keeps it alive.
std::shared_ptr<WhisperKitTranscriptionService> cachedWhisperKitService;
// The raw model identifier the service above was built for. The two are set and cleared as a pair;
// a mismatch would hand out a service for another model.
std::optional<std::string> cachedWhisperKitModel;
// The Parakeet service, for the model file as it was when loaded (a model downloaded again
// is loaded again).
std::shared_ptr<ParakeetTranscriptionService> cachedParakeetService;
// None when the file's time could not be read. Two nones compare equal, so an unreadable time both
// before and now still counts as unchanged.
std::optional<std::filesystem::file_time_type> cachedParakeetFileTime;

// An absent value and a present but empty string both count as missing.
bool hasText(const std::optional<std::string>& s) { return s && !s->empty(); }

// Lets the messages service translate: the instruction goes as the custom prompt.
class AnthropicTranslationAdapter final : public TranslationProvider {
public:
  // The service is dereferenced without a check in the methods below, so it must not be null.
  explicit AnthropicTranslationAdapter(std::shared_ptr<AnthropicService> service) : formattingService_(std::move(service)) {}
  AIProvider providerId() const override { return AIProvider::anthropic; }
  bool isConfigured() const override { return formattingService_->isConfigured(); }
  std::string model() const override { return formattingService_->model(); }
  std::vector<Language> supportedLanguages() const override { return platform::allCases<Language>(); }
  bool supportsFormality() const override { return true; }
  using TranslationProvider::translate;
  // Reuses the formatting call for translation: the whole task is written into one instruction and
  // the text travels separately. The parameters are taken by value because the coroutine may
  // resume after the caller's own variables are gone.
  asio::awaitable<std::string> translate(std::string text, std::optional<Language> from, Language to,
                                         std::optional<Formality> formality,
                                         std::optional<PromptContext> context) override {
    std::string instruction;
    // A context with content writes the whole instruction itself; `formality` is read only in the
    // other branch.
    if (context && context->hasContent()) {
      instruction = context->buildTranslationPrompt(to, from);
    } else {
      // For a target displayed as French, no source and formal speech, the lines are: "Translate
      // the following text to French.", "Detect the source language automatically.", "Use formal
      // language and polite forms of address." and "Only return the translated text, nothing
      // else." Without a formality the third line is left out.
      instruction = "Translate the following text to " + std::string(displayName(to)) + ".\n";
      instruction += from ? "The source language is " + std::string(displayName(*from)) + "."
                          : std::string("Detect the source language automatically.");
      if (formality == Formality::formal) instruction += "\nUse formal language and polite forms of address.";
      if (formality == Formality::informal) instruction += "\nUse casual, informal language.";
      instruction += "\nOnly return the translated text, nothing else.";
    }
    std::optional<std::string> prompt = std::move(instruction);
    // The context argument is left empty because whatever the context had to say is already inside
    // the instruction.
    co_return co_await formattingService_->format(std::move(text), FormattingMode::raw, std::move(prompt),
                                                  std::optional<PromptContext>{});
  }

private:
  std::shared_ptr<AnthropicService> formattingService_;
};

// Turns the unique pointer of a service's `make` into the shared pointer handed out here. A null
// one becomes an empty shared pointer, so a refusal by `make` reaches the caller as "no service".
template <class T>
std::shared_ptr<T> shared(std::unique_ptr<T> p) {
  return std::shared_ptr<T>(std::move(p));
}
}  // namespace

// Clears each service together with its key, so the next request builds afresh. Services already
// handed out live on with their holders.
void ProviderFactory::clearWhisperCacheForTesting() {
  cachedWhisperKitService.reset();
  cachedWhisperKitModel.reset();
  cachedParakeetService.reset();
  cachedParakeetFileTime.reset();
}

// Only the address of the settings is kept, so they must outlive the factory. They are read again
// on each request, which is how a changed setting takes effect without a new factory.
ProviderFactory::ProviderFactory(SharedSettings& settings, ProviderEndpoints endpoints)
    : settings_(&settings), endpoints_(std::move(endpoints)) {}

// Writes to the log given in the endpoints, or to the shared one when none was given.
void ProviderFactory::log(std::string message) const {
  audioLogOrShared(endpoints_.log)(message, kLogCategory, LogEntry::LogLevel::info);
}

// ---- Table T ----

std::shared_ptr<TranscriptionProvider> ProviderFactory::createTranscriptionProvider(AIProvider provider) const {
  // The on-device rows return before the stored configuration is looked up, so they work without a
  // provider record; Whisper and Parakeet depend on their local model settings instead.
  switch (provider) {
    case AIProvider::appleSpeech:
      return std::make_shared<AppleSpeechTranscriptionService>(
          AppleSpeechTranscriptionService::currentLocale(),
          endpoints_.recognizers ? *endpoints_.recognizers : SpeechRecognizerPool::shared());
    case AIProvider::local:
    case AIProvider::whisperKit: return makeWhisperKitService();
    case AIProvider::parakeetMLX: return makeParakeetService();
    default: break;
  }
  // From here on a stored record is required; its key, project and model come from there.
  auto config = settings_->providers().getAIProviderConfig(provider);
  if (!config) return nullptr;
  return transcriptionService(*config);
}

// Works from the configuration it is given and does not look at the store, so a caller can pass
// one with a changed model. The provider is taken from that configuration too.
std::shared_ptr<TranscriptionProvider> ProviderFactory::transcriptionService(const AIProviderConfig& stored) const {
  const AIProvider provider = stored.provider;
  const AIProviderConfig* const config = &stored;
  auto& http = endpoints_.http();
  switch (provider) {
    // No key is checked here; whatever `make` decides, null included, passes through `shared`.
    case AIProvider::openAI:
      return shared(OpenAITranscriptionService::make(
          *config, http, endpoints_.baseURL(provider, OpenAITranscriptionService::kDefaultBaseURL)));
    case AIProvider::google:
      // Both the key and the project id are needed; a project id that is present but empty is
      // refused as well.
      if (config->apiKey.empty() || !hasText(config->googleProjectId)) return nullptr;
      return shared(GoogleSTTService::make(*config, http, endpoints_.baseURL(provider, GoogleSTTService::kDefaultBaseURL)));
    case AIProvider::elevenLabs:
      if (config->apiKey.empty()) return nullptr;
      return shared(ElevenLabsTranscriptionService::make(
          *config, http, endpoints_.baseURL(provider, ElevenLabsTranscriptionService::kDefaultBaseURL)));
    case AIProvider::deepgram:
      if (config->apiKey.empty()) return nullptr;
      return shared(DeepgramTranscriptionService::make(
          *config, http, endpoints_.baseURL(provider, DeepgramTranscriptionService::kDefaultBaseURL)));
    case AIProvider::assemblyAI:
      if (config->apiKey.empty()) return nullptr;
      // Unlike its neighbours, this service is also given the endpoints' time source.
      return shared(AssemblyAITranscriptionService::make(
          *config, http, endpoints_.baseURL(provider, AssemblyAITranscriptionService::kDefaultBaseURL),
          endpoints_.timeSource()));
    default: return nullptr;
  }
}

// Repeats the conditions of createTranscriptionProvider and the on-device builders by hand. A
// requirement changed there must be changed here too, or the answer will differ from what creation
// does.
bool ProviderFactory::canCreateTranscriptionProvider(const AIProviderConfig& config) const {
  switch (config.provider) {
    case AIProvider::appleSpeech: return true;
    case AIProvider::local:
    // The same switch makeWhisperKitService tests first, read here without touching the cache.
    case AIProvider::whisperKit: return settings_->localModels().whisperKitStatus();
    case AIProvider::parakeetMLX: return settings_->localModels().isParakeetEnabled();
    case AIProvider::google: return !config.apiKey.empty() && hasText(config.googleProjectId);
    case AIProvider::openAI:
    case AIProvider::elevenLabs:
    case AIProvider::deepgram:
    case AIProvider::assemblyAI: return !config.apiKey.empty();
    default: return false;
  }
}

// A configuration that names no model gets the catalogue's default for the provider, the one
// the model pickers offer, so it never asks for a model the provider has retired.
namespace {
// Gives an empty string when the catalogue has no default for the provider.
std::string catalogueModel(AIProvider provider) { return defaultLLMModel(provider).value_or(""); }
}  // namespace

// ---- Table F ----

// The provider editor offers one language model per provider, its Power Mode model: every
// language-model task uses it (the formatting field only stands in for a record without one).
std::shared_ptr<FormattingProvider> ProviderFactory::createFormattingProvider(AIProvider provider) const {
  if (provider == AIProvider::local) {
    // The configured `local` provider is the user's own server; without one, this computer's
    // language model.
    if (auto entry = settings_->providers().localProviderEntry(); entry && entry->isLocalProviderConfigured())
      return makeSelfHostedProvider(std::nullopt);
    // Without a server of the user's own, a stored `local` record is still required before the
    // computer's language model is used; the model's own switch is then tested in
    // makeAppleIntelligenceProvider.
    if (!settings_->providers().getAIProviderConfig(provider)) return nullptr;
    return makeAppleIntelligenceProvider();
  }
  auto config = settings_->providers().getAIProviderConfig(provider);
  if (!config) return nullptr;
  // Presence decides, not content. With a Power Mode model A and a formatting model B the result
  // is A; with only B it is B; with neither it is none, and the Anthropic and Google rows below
  // then fall back to the catalogue.
  const std::optional<std::string> model = config->powerModeModel ? config->powerModeModel : config->formattingModel;
  auto& http = endpoints_.http();
  switch (provider) {
    case AIProvider::openAI: {
      // The OpenAI service is handed a whole configuration rather than a model name, so the model
      // is placed in the formatting field of a copy, leaving the looked-up record as it was.
      AIProviderConfig chosen = *config;
      chosen.formattingModel = model;
      return shared(OpenAIFormattingService::make(chosen, http,
                                                  endpoints_.baseURL(provider, OpenAIFormattingService::kDefaultBaseURL)));
    }
    case AIProvider::anthropic:
      if (config->apiKey.empty()) return nullptr;
      return std::make_shared<AnthropicService>(config->apiKey, model.value_or(catalogueModel(provider)), http,
                                                endpoints_.baseURL(provider, AnthropicService::kDefaultBaseURL));
    case AIProvider::google:
      if (config->apiKey.empty()) return nullptr;
      return std::make_shared<GeminiService>(config->apiKey, model.value_or(catalogueModel(provider)), http,
                                             endpoints_.baseURL(provider, GeminiService::kDefaultBaseURL));
    default: return nullptr;
  }
}

// ---- Table L ----

std::shared_ptr<TranslationProvider> ProviderFactory::createTranslationProvider(AIProvider provider) const {
  // The on-device translator needs no provider record: its installed languages are its set-up.
  if (provider == AIProvider::local) return makeAppleTranslationProvider();
  // The other translators need a stored record, and the rows below check what each must hold
  // besides.
  auto config = settings_->providers().getAIProviderConfig(provider);
  if (!config) return nullptr;
  auto& http = endpoints_.http();
  switch (provider) {
    case AIProvider::openAI:
      return shared(OpenAITranslationService::make(
          *config, http, endpoints_.baseURL(provider, OpenAITranslationService::kDefaultBaseURL)));
    case AIProvider::anthropic: {
      if (config->apiKey.empty()) return nullptr;
      // Translation has its own model field; the Power Mode model is not consulted here. Without
      // one the catalogue's default is used.
      auto service = std::make_shared<AnthropicService>(config->apiKey, config->translationModel.value_or(catalogueModel(provider)),
                                                        http, endpoints_.baseURL(provider, AnthropicService::kDefaultBaseURL));
      // AnthropicService offers formatting, so the adapter gives it the translation interface and
      // holds a share of it.
      return std::make_shared<AnthropicTranslationAdapter>(std::move(service));
    }
    case AIProvider::google:
      if (config->apiKey.empty()) return nullptr;
      return shared(GoogleTranslationService::make(
          *config, http, endpoints_.baseURL(provider, GoogleTranslationService::kDefaultBaseURL)));
    case AIProvider::deepL: {
      if (config->apiKey.empty()) return nullptr;
      // Looks for an address override directly instead of through `baseURL`: with no entry, none
      // is passed and the address is left to the service, as no default is supplied here.
      auto url = endpoints_.baseURLs.find(provider);
      return shared(DeepLTranslationService::make(
          *config, http, url != endpoints_.baseURLs.end() ? std::optional(url->second) : std::nullopt));
    }
    case AIProvider::azure:
      // A key alone is not enough; the region must be present and not empty.
      if (config->apiKey.empty() || !hasText(config->azureRegion)) return nullptr;
      return shared(AzureTranslatorService::make(*config, http,
                                                 endpoints_.baseURL(provider, AzureTranslatorService::kDefaultBaseURL)));
    default: return nullptr;
  }
}

// ---- Selections ----

std::shared_ptr<TranscriptionProvider> ProviderFactory::createTranscriptionProvider() const {
  return createTranscriptionProvider(settings_->providers().selectedTranscriptionProvider.get());
}

// A type that names a provider goes through the table, which also covers on-device engines listed
// as providers. Otherwise Whisper is the one local engine served here, and other local types give
// null.
std::shared_ptr<TranscriptionProvider> ProviderFactory::createTranscriptionProvider(const ProviderType& type) const {
  if (auto cloud = type.cloudProvider()) return createTranscriptionProvider(*cloud);
  if (type.localType() == LocalModelType::whisperKit) return makeWhisperKitService();
  return nullptr;
}

// Unlike the overload without arguments, this asks the context manager, so the result can differ
// from the globally selected provider.
std::shared_ptr<TranscriptionProvider> ProviderFactory::createEffectiveTranscriptionProvider() const {
  return createTranscriptionProvider(settings_->contextProviderManager().effectiveTranscriptionProvider().providerType);
}

// Has no model to apply, so the provider's stored one is used. A server named by its engine is
// passed to the selection overload, which deals with it at once and does not come back here.
std::shared_ptr<FormattingProvider> ProviderFactory::createFormattingProvider(const ProviderType& type) const {
  if (auto cloud = type.cloudProvider()) return createFormattingProvider(*cloud);
  if (type.localType() == LocalModelType::appleIntelligence) return makeAppleIntelligenceProvider();
  // An older copy names the user's server by its engine.
  if (ProviderChoices::isSelfHosted(ProviderSelection{type, std::nullopt})) return createFormattingProvider(ProviderSelection{type, std::nullopt});
  return nullptr;
}

std::shared_ptr<FormattingProvider> ProviderFactory::createFormattingProvider(const ProviderSelection& selection) const {
  // This test must come first. A server named by its engine has no cloud provider, so the shortcut
  // further down would send it to the type overload, which would send it back here, without end.
  if (ProviderChoices::isSelfHosted(selection)) {
    if (auto entry = settings_->providers().localProviderEntry(); entry && entry->isLocalProviderConfigured())
      return makeSelfHostedProvider(selection.model);
    // Without a server the `local` provider is this computer's language model.
    return selection.providerType.cloudProvider() == AIProvider::local ? createFormattingProvider(AIProvider::local) : nullptr;
  }
  const auto cloud = selection.providerType.cloudProvider();
  // With no model chosen, or no provider behind the type, there is nothing to override, and the
  // type overload applies the stored model.
  if (!cloud || !selection.model) return createFormattingProvider(selection.providerType);
  auto config = settings_->providers().getAIProviderConfig(*cloud);
  if (!config) return nullptr;
  // The configuration's service with the chosen model in place of its own.
  auto& http = endpoints_.http();
  // These rows match the table for a bare provider, except that the chosen model replaces both the
  // stored one and the catalogue's default. Key checks have to be kept the same in both places.
  switch (*cloud) {
    case AIProvider::openAI: {
      AIProviderConfig chosen = *config;
      chosen.formattingModel = selection.model;
      return shared(OpenAIFormattingService::make(chosen, http, endpoints_.baseURL(*cloud, OpenAIFormattingService::kDefaultBaseURL)));
    }
    case AIProvider::anthropic:
      if (config->apiKey.empty()) return nullptr;
      return std::make_shared<AnthropicService>(config->apiKey, *selection.model, http,
                                                endpoints_.baseURL(*cloud, AnthropicService::kDefaultBaseURL));
    case AIProvider::google:
      if (config->apiKey.empty()) return nullptr;
      return std::make_shared<GeminiService>(config->apiKey, *selection.model, http, endpoints_.baseURL(*cloud, GeminiService::kDefaultBaseURL));
    // Other providers go by the table alone, and the chosen model is dropped.
    default: return createFormattingProvider(*cloud);
  }
}

std::shared_ptr<TranscriptionProvider> ProviderFactory::createTranscriptionProvider(const ProviderSelection& selection) const {
  const auto cloud = selection.providerType.cloudProvider();
  // The recognisers of this computer keep the model they are set up with.
  if (!cloud || !selection.model || isOnDeviceEngine(*cloud) || isLocalProvider(*cloud))
    return createTranscriptionProvider(selection.providerType);
  // The chosen model is written over the looked-up configuration's transcription model before the
  // service is built.
  auto config = settings_->providers().getAIProviderConfig(*cloud);
  if (!config) return nullptr;
  // The configuration with the chosen model, served as the configuration itself would be.
  config->transcriptionModel = selection.model;
  // Calls the builder directly: going through createTranscriptionProvider would look the
  // configuration up again and lose the chosen model.
  return transcriptionService(*config);
}

std::shared_ptr<FormattingProvider> ProviderFactory::createFormattingProvider() const {
  auto& manager = settings_->contextProviderManager();
  // Runs the full walk with no choice of its own and keeps just the service, so any notice is
  // dropped here, though it has already been logged.
  return chooseFormattingProvider(ProviderUsageCategory::formatting, std::nullopt, manager.activeContext()).service;
}

// Works in two passes: first the ordered choices, then the options offered for the task. The first
// service that can be built wins, and the selection that led to it is returned beside it.
ChosenProvider<FormattingProvider> ProviderFactory::chooseFormattingProvider(ProviderUsageCategory task,
                                                                             const std::optional<ProviderSelection>& own,
                                                                             const std::optional<ConversationContext>& context) const {
  const auto choices = settings_->contextProviderManager().languageModelChoices(task, own, context);
  const ProviderChoices names(*settings_);
  // Holds the first recorded failure only. If choice A has no key, B is switched off and C serves,
  // the notice speaks of A and C and leaves B out.
  std::optional<std::string> passedOver;
  // Both passes finish through this lambda. It captures by reference, so it sees the value
  // `passedOver` has at the time of the call, and a notice is made only if something was recorded.
  auto served = [&](std::shared_ptr<FormattingProvider> service, const ProviderSelection& selection) {
    std::optional<std::string> notice;
    if (passedOver) {
      // Named with the model the service asks for, which the selection may leave to the provider.
      const std::string model = service->model();
      // When the service reports an empty model name, the selection's own model is used for the
      // notice instead, which may be none.
      notice = ProviderChoices::fallbackNotice(
          *passedOver, names.name({selection.providerType, model.empty() ? selection.model : std::optional(model)}, task));
      log("Provider choice passed over: " + *notice);
    }
    return ChosenProvider<FormattingProvider>{std::move(service), std::move(notice), selection};
  };
  for (const auto& choice : choices) {
    const auto& selection = choice.selection;
    // Empty when nothing speaks against the choice, otherwise the words that follow its name in a
    // notice. The comparison below relies on the exact text "is not set up", so that wording must
    // match what ProviderChoices returns.
    const auto why = names.unavailableReason(selection, task);
    // The selected provider is Auto's first pick: when it was never set up, Auto goes on to
    // the first provider that can serve, as its screen says, without a word.
    const bool unset = choice.origin == ProviderChoiceOrigin::selected && why == "is not set up";
    std::shared_ptr<FormattingProvider> service;
    // Creation can still give null when no reason was found, so the result is tested separately.
    if (!why) service = createFormattingProvider(selection);
    if (service) return served(std::move(service), selection);
    // A choice that had no stated reason yet gave no service is recorded as "is not set up".
    // `unset` is false in that case, since it compares the missing reason, so even the selected
    // provider is then mentioned.
    if (!passedOver && !unset) passedOver = names.name(selection, task) + " " + why.value_or("is not set up");
  }
  // Reached when no choice served. A failure recorded in the first pass still appears in the
  // notice if one of these options serves, while further failures here are skipped without a
  // record.
  for (const auto& option : names.options(task, false)) {
    if (names.unavailableReason(option.selection, task)) continue;
    if (auto service = createFormattingProvider(option.selection)) return served(std::move(service), option.selection);
  }
  if (passedOver) log("No provider could serve: " + *passedOver);
  // When the only thing skipped was a selected provider that was never set up, there is neither a
  // service nor a notice.
  return {nullptr, passedOver ? std::optional(ProviderChoices::fallbackNotice(*passedOver, std::nullopt)) : std::nullopt, std::nullopt};
}

// Walks the transcription choices in order and stops there: unlike the formatting walk, it has no
// second pass over other options. An empty list gives no service and no notice.
ChosenProvider<TranscriptionProvider> ProviderFactory::chooseTranscriptionProvider(const std::optional<ProviderSelection>& own,
                                                                                   const std::optional<ConversationContext>& context) const {
  const auto choices = settings_->contextProviderManager().transcriptionChoices(own, context);
  const ProviderChoices names(*settings_);
  std::optional<std::string> passedOver;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    const auto& selection = choices[i].selection;
    const bool last = i + 1 == choices.size();
    // The last choice skips the advance check and goes straight to creation. With choices A and B,
    // a reason against A moves on to B, but B is ruled out only if it cannot be built.
    if (!last) {
      if (auto why = names.unavailableReason(selection, ProviderUsageCategory::transcription)) {
        if (!passedOver) passedOver = names.name(selection, ProviderUsageCategory::transcription) + " " + *why;
        continue;
      }
    }
    auto service = createTranscriptionProvider(selection);
    if (!service) {
      // Here the reason is looked up after the failure, because the last choice has not been asked
      // for one yet.
      if (!passedOver)
        passedOver = names.name(selection, ProviderUsageCategory::transcription) + " " +
                     names.unavailableReason(selection, ProviderUsageCategory::transcription).value_or("is not set up");
      continue;
    }
    std::optional<std::string> notice;
    if (passedOver) {
      // The name comes from the selection as stored; the model the service reports is not
      // consulted, as it is for formatting.
      notice = ProviderChoices::fallbackNotice(*passedOver, names.name(selection, ProviderUsageCategory::transcription));
      log("Provider choice passed over: " + *notice);
    }
    return {std::move(service), std::move(notice), selection};
  }
  return {nullptr, passedOver ? std::optional(ProviderChoices::fallbackNotice(*passedOver, std::nullopt)) : std::nullopt, std::nullopt};
}

std::shared_ptr<TranslationProvider> ProviderFactory::createEffectiveTranslationProvider() const {
  // Reads the context manager's effective choice, then goes by provider first and by local engine
  // second; a local type other than Apple's translator gives null.
  const auto type = settings_->contextProviderManager().effectiveTranslationProvider().providerType;
  if (auto cloud = type.cloudProvider()) return createTranslationProvider(*cloud);
  if (type.localType() == LocalModelType::appleTranslation) return makeAppleTranslationProvider();
  return nullptr;
}

// ---- Live services ----

namespace {
// A cloud live service made by its own factory, at the address the endpoints give its provider.
template <class Service>
std::shared_ptr<StreamingTranscriptionProvider> liveService(const AIProviderConfig& config, const ProviderEndpoints& endpoints) {
  // Each Service must offer `make`, `kProvider` and `defaultBaseURL`. A null from `make` comes
  // back as null, so a configuration it refuses yields no live service.
  return shared(Service::make(config, endpoints.mainExecutor(), endpoints.timeSource(),
                              endpoints.streamingURL(Service::kProvider, Service::defaultBaseURL)));
}
}  // namespace

std::shared_ptr<StreamingTranscriptionProvider> ProviderFactory::createStreamingService(const AIProviderConfig& config) const {
  // Chosen by the configuration's own provider; the stored settings are not read.
  switch (config.provider) {
    case AIProvider::openAI: return liveService<OpenAIStreamingService>(config, endpoints_);
    case AIProvider::deepgram: return liveService<DeepgramStreamingService>(config, endpoints_);
    case AIProvider::assemblyAI: return liveService<AssemblyAIStreamingService>(config, endpoints_);
    default: return nullptr;
  }
}

std::shared_ptr<StreamingTranscriptionProvider> ProviderFactory::createAppleSpeechStreamingService() const {
  return std::make_shared<AppleSpeechStreamingService>(
      endpoints_.mainExecutor(), endpoints_.recognizers ? *endpoints_.recognizers : SpeechRecognizerPool::shared());
}

std::shared_ptr<StreamingTranscriptionProvider> ProviderFactory::createOnDeviceLiveService(AIProvider provider) const {
  WhisperLiveTranscriptionService::Options options;
  options.provider = provider;
  // Both engines start from the Whisper service's base decoding options, Parakeet included.
  options.decoding = WhisperKitTranscriptionService::baseDecodingOptions();
  // whisper.cpp's voice-activity model finds the pauses when the user has put it in the models folder.
  options.voiceActivityModel =
      platform::whisperVoiceActivityModelFile(endpoints_.appSupport ? *endpoints_.appSupport : platform::ContainerPaths::shared().appSupport());
  WhisperLiveTranscriptionService::PipelineSource source;
  // The call is made for its effect as well as its answer: it brings the cache to the currently
  // selected model. The capture then reads the cached variable, because the returned pointer has
  // the general provider type, which is not the type `loadedPipeline` is called on here.
  if (provider == AIProvider::whisperKit && makeWhisperKitService()) {
    // Captures its own share of the service, so a later model change cannot take it away. The
    // pipeline is asked for only when the source is called. The capture lives in the lambda
    // object, so that object must outlast the awaitable it returns.
    source = [service = cachedWhisperKitService]() -> asio::awaitable<std::shared_ptr<platform::WhisperPipeline>> {
      co_return co_await service->loadedPipeline();
    };
  } else if (provider == AIProvider::parakeetMLX && makeParakeetService()) {
    source = [service = cachedParakeetService]() -> asio::awaitable<std::shared_ptr<platform::WhisperPipeline>> {
      co_return co_await service->loadedPipeline();
    };
  } else {
    return nullptr;
  }
  return std::make_shared<WhisperLiveTranscriptionService>(std::move(source), endpoints_.mainExecutor(), std::move(options));
}

// ---- On-device builders ----

std::shared_ptr<TranscriptionProvider> ProviderFactory::makeWhisperKitService() const {
  // Tested before the cache, so switching Whisper off stops new requests even while a service is
  // cached. The cached one is kept and can serve again once it is switched back on.
  if (!settings_->localModels().whisperKitStatus()) return nullptr;
  const auto settings = settings_->localModels().whisperKitConfig.get();
  const std::string identifier(platform::rawValue(settings.selectedModel));
  const std::string engine(kOnDeviceWhisperName);
  // The model identifier alone is compared. Asking for A, A, B, A builds, reuses, builds and
  // builds again, since only one service is kept.
  if (cachedWhisperKitService && cachedWhisperKitModel && *cachedWhisperKitModel == identifier) {
    log("Using cached " + engine + " service (model: " + identifier + ")");
    return cachedWhisperKitService;
  }
  log("Creating new " + engine + " service (model: " + identifier + ")");
  WhisperKitTranscriptionService::Dependencies deps;
  deps.loader = endpoints_.whisperLoader;
  deps.appSupport = endpoints_.appSupport;
  deps.log = endpoints_.log;
  cachedWhisperKitService = std::make_shared<WhisperKitTranscriptionService>(settings, std::move(deps));
  // Set after the service is built: if construction throws, the old service and its identifier are
  // both still in place and still match.
  cachedWhisperKitModel = identifier;
  return cachedWhisperKitService;
}

std::shared_ptr<TranscriptionProvider> ProviderFactory::makeParakeetService() const {
  if (!settings_->localModels().isParakeetEnabled()) return nullptr;
  const auto file = platform::parakeetModelFile(endpoints_.appSupport ? *endpoints_.appSupport : platform::ContainerPaths::shared().appSupport());
  std::error_code ec;
  // The overload with an error code does not throw, so a missing file simply leaves the time empty
  // and the request goes on.
  const auto written = std::filesystem::last_write_time(file, ec);
  const auto time = ec ? std::nullopt : std::optional(written);
  const std::string engine(kOnDeviceParakeetName);
  // Both path and time must match. A file loaded at time T1 and written again at T2 fails the
  // comparison and is replaced; a different models folder fails on the path.
  if (cachedParakeetService && cachedParakeetService->modelFile() == file && cachedParakeetFileTime == time) {
    log("Using cached " + engine + " service");
    return cachedParakeetService;
  }
  log("Creating new " + engine + " service (model: " + file.filename().string() + ")");
  cachedParakeetService = std::make_shared<ParakeetTranscriptionService>(
      file, ParakeetTranscriptionService::Dependencies{endpoints_.parakeetLoader, endpoints_.log});
  // Stores the time read before the service was made, so a file written again in between shows a
  // newer time at the next request and leads to a fresh service.
  cachedParakeetFileTime = time;
  return cachedParakeetService;
}

std::shared_ptr<FormattingProvider> ProviderFactory::makeAppleIntelligenceProvider() const {
  if (!settings_->localModels().isAppleIntelligenceEnabled()) return nullptr;
  // This system always has the version the on-device model needs, so the real service runs
  // its own availability checks.
  return std::make_shared<AppleIntelligenceFormattingService>(
      settings_->localModels().appleIntelligenceConfig.get(),
      endpoints_.languageModel ? *endpoints_.languageModel : platform::OnDeviceLanguageModel::systemDefault());
}

std::shared_ptr<FormattingProvider> ProviderFactory::makeSelfHostedProvider(const std::optional<std::string>& model) const {
  auto entry = settings_->providers().localProviderEntry();
  // Needs only the server's settings to be present; the callers have already asked whether the
  // provider counts as configured.
  if (!entry || !entry->localConfig) return nullptr;
  LocalProviderConfig server = *entry->localConfig;
  // The model is settled in this order: the caller's, the entry's Power Mode model, then the
  // server's own default, which is left untouched when the first two are absent. The change is
  // made on a copy of the stored server settings.
  if (model) server.defaultModel = model;
  else if (entry->powerModeModel) server.defaultModel = entry->powerModeModel;
  return std::make_shared<LocalLLMService>(std::move(server), endpoints_.http().session());
}

std::shared_ptr<TranslationProvider> ProviderFactory::makeAppleTranslationProvider() const {
  // The switch in the local model settings decides; no provider record is looked at. The settings
  // are read at creation, so a service already handed out is not rebuilt when they change.
  if (!settings_->localModels().isAppleTranslationEnabled()) return nullptr;
  return std::make_shared<AppleTranslationService>(
      settings_->localModels().appleTranslationConfig.get(),
      endpoints_.translationManager ? *endpoints_.translationManager : LocalTranslationManager::shared());
}

}  // namespace orvale
