#pragma once
// The configuration of one provider the user has added. The record's identity is its provider,
// so a list holds at most one record per provider.
//
// Credentials: in memory `apiKey` (and `localConfig->authToken`) hold the real secret; the
// secret itself lives in the keychain. Every encoded copy (toJSON) carries the marker
// "configured" in place of a non-empty key and no auth token at all, so no stored or shared
// copy ever holds one. Copies written with a token (or its marker) still read.

#include "core/models/AIProvider.h"
#include "core/models/LocalProviderConfig.h"
#include "platform/json/JSONFwd.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvale {

struct AIProviderConfig {
  AIProvider provider = AIProvider::openAI;
  std::string apiKey;  // empty when the provider has none
  std::optional<std::string> endpoint;
  std::set<ProviderUsageCategory> usageCategories;
  std::optional<std::string> transcriptionModel;
  std::optional<std::string> translationModel;
  std::optional<std::string> formattingModel;
  std::optional<std::string> powerModeModel;
  std::optional<LocalProviderConfig> localConfig;
  std::optional<std::vector<std::string>> cachedModels;
  std::optional<std::string> azureRegion;  // raw value of an AzureRegion
  std::optional<std::string> googleProjectId;

  bool operator==(const AIProviderConfig&) const = default;

  // What stored and shared copies carry in place of a key or token.
  static constexpr std::string_view kConfiguredMarker = "configured";

  // Absent arguments are filled from the catalogue: the provider's supported categories, its
  // default models, and for a local provider an Ollama server on this machine.
  static AIProviderConfig make(AIProvider provider, std::string apiKey, std::optional<std::string> endpoint = {},
                               std::optional<std::set<ProviderUsageCategory>> usageCategories = {},
                               std::optional<std::string> transcriptionModel = {},
                               std::optional<std::string> translationModel = {},
                               std::optional<std::string> formattingModel = {},
                               std::optional<std::string> powerModeModel = {},
                               std::optional<LocalProviderConfig> localConfig = {},
                               std::optional<std::vector<std::string>> cachedModels = {},
                               std::optional<std::string> azureRegion = {},
                               std::optional<std::string> googleProjectId = {});

  // Keychain accounts: one per provider, so no two providers ever share (and overwrite) an item.
  static std::string apiKeyKeychainAccount(AIProvider provider);     // "orvale.apikey." + raw value
  static std::string authTokenKeychainAccount(AIProvider provider);  // "orvale.authtoken." + raw value

  std::string id() const;

  std::optional<std::string> effectiveBaseURL() const;
  std::optional<std::string> effectiveAuthToken() const;
  bool isLocalProviderConfigured() const;
  // A cloud provider counts as configured with any non-empty key, the marker included.
  bool isConfigured() const;
  bool isConfiguredForTranscription() const;
  bool isConfiguredForTranslation() const;
  bool isConfiguredForPowerMode() const;

  std::optional<std::string> model(ProviderUsageCategory category) const;
  // Whether `cachedModels` holds the provider's listing of the account's models.
  bool hasListedModels() const;
  // Whether that listing names the account's models of the category (Google's lists Gemini's
  // language models, not its speech models).
  bool listsModelsFor(ProviderUsageCategory category) const;
  // The models offered for `category`: those of the provider's listing that serve it (kept in
  // `cachedModels`), else, before any listing, the built-in catalogue.
  std::vector<std::string> availableModels(ProviderUsageCategory category) const;
  // The models of `listed` that serve `category`: all of them for a provider of that kind
  // only, else those whose names say speech ("whisper", "transcribe") or do not; a language
  // model only when a chat request can use it (servesChat).
  static std::vector<std::string> listedModels(AIProvider provider, const std::vector<std::string>& listed,
                                               ProviderUsageCategory category);
  // Whether a chat-completion request can use the model, judged by its name: not a speech,
  // speech-synthesis, picture, embedding, live-session or moderation model, nor one of the
  // models that only take a completion or a response request.
  static bool servesChat(std::string_view model);
  // The distinct configured models joined by ", ", or "Not configured".
  std::string modelSummary() const;
  std::vector<std::pair<ProviderUsageCategory, std::string>> detailedModelSummary() const;

  // This record with the marker in place of a non-empty key (an empty one stays empty) and
  // without the auth token.
  AIProviderConfig storedCopy() const;

  // Writes storedCopy(): never a real key or token. Reading applies none of make()'s defaults.
  platform::json::Json toJSON() const;
  static AIProviderConfig fromJSON(const platform::json::Json& j);
};

}  // namespace orvale
