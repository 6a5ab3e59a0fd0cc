#include "core/models/AIProviderConfig.h"

#include "platform/json/JSONCoding.h"

#include <algorithm>

namespace orvale {

using platform::json::Json;
using platform::json::ObjectReader;
using platform::json::ObjectWriter;

AIProviderConfig AIProviderConfig::make(AIProvider provider, std::string apiKey, std::optional<std::string> endpoint,
                                        std::optional<std::set<ProviderUsageCategory>> usageCategories,
                                        std::optional<std::string> transcriptionModel,
                                        std::optional<std::string> translationModel,
                                        std::optional<std::string> formattingModel,
                                        std::optional<std::string> powerModeModel,
                                        std::optional<LocalProviderConfig> localConfig,
                                        std::optional<std::vector<std::string>> cachedModels,
                                        std::optional<std::string> azureRegion,
                                        std::optional<std::string> googleProjectId) {
  AIProviderConfig c;
  c.provider = provider;
  c.apiKey = std::move(apiKey);
  c.endpoint = std::move(endpoint);
  c.usageCategories = usageCategories ? std::move(*usageCategories) : supportedCategories(provider);
  c.transcriptionModel = transcriptionModel ? std::move(transcriptionModel) : defaultSTTModel(provider);
  c.translationModel = translationModel ? std::move(translationModel) : defaultLLMModel(provider);
  c.formattingModel = formattingModel ? std::move(formattingModel) : defaultLLMModel(provider);
  c.powerModeModel = powerModeModel ? std::move(powerModeModel) : defaultLLMModel(provider);
  if (isLocalProvider(provider) && !localConfig)
    localConfig = LocalProviderConfig::make(LocalProviderType::ollama, std::string(defaultURL(LocalProviderType::ollama)),
                                            std::nullopt, std::nullopt, true, 10);
  c.localConfig = std::move(localConfig);
  c.cachedModels = std::move(cachedModels);
  c.azureRegion = std::move(azureRegion);
  c.googleProjectId = std::move(googleProjectId);
  return c;
}

std::string AIProviderConfig::apiKeyKeychainAccount(AIProvider provider) {
  return "orvale.apikey." + std::string(platform::rawValue(provider));
}

std::string AIProviderConfig::authTokenKeychainAccount(AIProvider provider) {
  return "orvale.authtoken." + std::string(platform::rawValue(provider));
}

std::string AIProviderConfig::id() const { return std::string(platform::rawValue(provider)); }

std::optional<std::string> AIProviderConfig::effectiveBaseURL() const {
  if (!isLocalProvider(provider)) return std::nullopt;
  if (localConfig) return localConfig->baseURL;
  return endpoint;
}

std::optional<std::string> AIProviderConfig::effectiveAuthToken() const {
  if (isLocalProvider(provider) && localConfig) return localConfig->authToken;
  return std::nullopt;
}

bool AIProviderConfig::isLocalProviderConfigured() const {
  if (!isLocalProvider(provider)) return true;
  // The recognisers that run in this process need no server address.
  if (provider == AIProvider::appleSpeech || provider == AIProvider::whisperKit || provider == AIProvider::parakeetMLX) return true;
  return localConfig && !localConfig->baseURL.empty();
}

bool AIProviderConfig::isConfigured() const {
  if (isLocalProvider(provider)) return isLocalProviderConfigured();
  return !apiKey.empty();
}

bool AIProviderConfig::isConfiguredForTranscription() const {
  return usageCategories.contains(ProviderUsageCategory::transcription) && supportsTranscription(provider);
}
bool AIProviderConfig::isConfiguredForTranslation() const {
  return usageCategories.contains(ProviderUsageCategory::translation) && supportsTranslation(provider);
}
bool AIProviderConfig::isConfiguredForPowerMode() const {
  return usageCategories.contains(ProviderUsageCategory::powerMode) && supportsPowerMode(provider);
}

std::optional<std::string> AIProviderConfig::model(ProviderUsageCategory category) const {
  switch (category) {
    case ProviderUsageCategory::transcription: return transcriptionModel;
    case ProviderUsageCategory::translation: return translationModel;
    case ProviderUsageCategory::formatting: return formattingModel;
    case ProviderUsageCategory::powerMode: return powerModeModel;
  }
  return std::nullopt;
}

namespace {
std::string lowered(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char ch) { return static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + ('a' - 'A') : ch); });
  return lower;
}
bool namesSpeechModel(const std::string& model) {
  const std::string lower = lowered(model);
  return lower.find("whisper") != std::string::npos || lower.find("transcribe") != std::string::npos;
}
}  // namespace

bool AIProviderConfig::servesChat(std::string_view model) {
  const std::string lower = lowered(model);
  // Speech, pictures, embeddings, live audio sessions and moderation have endpoints of their
  // own; the completion-only and response-only models refuse a chat request.
  static constexpr std::string_view kNotChat[] = {"whisper", "transcribe", "tts", "embed", "rerank", "dall-e", "image",
                                                 "realtime", "moderation", "davinci", "babbage", "sora", "codex",
                                                 "computer-use", "deep-research", "gpt-3.5-turbo-instruct"};
  for (auto word : kNotChat)
    if (lower.find(word) != std::string::npos) return false;
  return !lower.starts_with("o1-pro") && !lower.starts_with("o3-pro");
}

std::vector<std::string> AIProviderConfig::listedModels(AIProvider provider, const std::vector<std::string>& listed,
                                                        ProviderUsageCategory category) {
  const bool speech = category == ProviderUsageCategory::transcription;
  const auto served = supportedCategories(provider);
  const bool speechOnly = served.size() == 1 && served.contains(ProviderUsageCategory::transcription);
  const bool noSpeech = !served.contains(ProviderUsageCategory::transcription);
  std::vector<std::string> kept;
  for (const auto& m : listed) {
    const bool isSpeech = speechOnly || (!noSpeech && namesSpeechModel(m));
    if (isSpeech != speech) continue;
    if (!speech && !servesChat(m)) continue;
    kept.push_back(m);
  }
  return kept;
}

bool AIProviderConfig::hasListedModels() const { return cachedModels && !cachedModels->empty(); }

bool AIProviderConfig::listsModelsFor(ProviderUsageCategory category) const {
  // Google's listing is Gemini's: its speech models are not in it.
  return hasListedModels() && !(provider == AIProvider::google && category == ProviderUsageCategory::transcription);
}

std::vector<std::string> AIProviderConfig::availableModels(ProviderUsageCategory category) const {
  // Once the provider has listed the account's models, those are the choices: the catalogue's
  // names stand in only before that. A self-hosted server has no catalogue names at all.
  if (listsModelsFor(category) || (isLocalProvider(provider) && cachedModels)) return listedModels(provider, *cachedModels, category);
  return category == ProviderUsageCategory::transcription ? availableSTTModels(provider) : availableLLMModels(provider);
}

std::string AIProviderConfig::modelSummary() const {
  std::vector<std::string> models;
  auto add = [&](const std::optional<std::string>& m, bool configured) {
    if (m && configured && std::find(models.begin(), models.end(), *m) == models.end()) models.push_back(*m);
  };
  add(transcriptionModel, isConfiguredForTranscription());
  add(translationModel, isConfiguredForTranslation());
  add(powerModeModel, isConfiguredForPowerMode());
  if (models.empty()) return "Not configured";
  std::string out;
  for (const auto& m : models) {
    if (!out.empty()) out += ", ";
    out += m;
  }
  return out;
}

std::vector<std::pair<ProviderUsageCategory, std::string>> AIProviderConfig::detailedModelSummary() const {
  std::vector<std::pair<ProviderUsageCategory, std::string>> out;
  if (transcriptionModel && isConfiguredForTranscription())
    out.emplace_back(ProviderUsageCategory::transcription, *transcriptionModel);
  if (translationModel && isConfiguredForTranslation())
    out.emplace_back(ProviderUsageCategory::translation, *translationModel);
  if (powerModeModel && isConfiguredForPowerMode()) out.emplace_back(ProviderUsageCategory::powerMode, *powerModeModel);
  return out;
}

AIProviderConfig AIProviderConfig::storedCopy() const {
  AIProviderConfig copy = *this;
  if (!copy.apiKey.empty()) copy.apiKey = std::string(kConfiguredMarker);
  // The token is left out altogether: nothing reading a stored copy needs to know one exists.
  if (copy.localConfig) copy.localConfig->authToken.reset();
  return copy;
}

Json AIProviderConfig::toJSON() const {
  const AIProviderConfig s = storedCopy();
  return ObjectWriter()
      .set("provider", s.provider)
      .set("apiKey", s.apiKey)
      .set("endpoint", s.endpoint)
      .set("usageCategories", std::vector<ProviderUsageCategory>(s.usageCategories.begin(), s.usageCategories.end()))
      .set("transcriptionModel", s.transcriptionModel)
      .set("translationModel", s.translationModel)
      .set("formattingModel", s.formattingModel)
      .set("powerModeModel", s.powerModeModel)
      .set("localConfig", s.localConfig)
      .set("cachedModels", s.cachedModels)
      .set("azureRegion", s.azureRegion)
      .set("googleProjectId", s.googleProjectId)
      .take();
}

AIProviderConfig AIProviderConfig::fromJSON(const Json& j) {
  ObjectReader r(j);
  AIProviderConfig c;
  c.provider = r.required<AIProvider>("provider");
  c.apiKey = r.required<std::string>("apiKey");
  c.endpoint = r.optional<std::string>("endpoint");
  auto categories = r.required<std::vector<ProviderUsageCategory>>("usageCategories");
  c.usageCategories = std::set<ProviderUsageCategory>(categories.begin(), categories.end());
  c.transcriptionModel = r.optional<std::string>("transcriptionModel");
  c.translationModel = r.optional<std::string>("translationModel");
  c.formattingModel = r.optional<std::string>("formattingModel");
  c.powerModeModel = r.optional<std::string>("powerModeModel");
  c.localConfig = r.optional<LocalProviderConfig>("localConfig");
  c.cachedModels = r.optional<std::vector<std::string>>("cachedModels");
  c.azureRegion = r.optional<std::string>("azureRegion");
  c.googleProjectId = r.optional<std::string>("googleProjectId");
  return c;
}

}  // namespace orvale
