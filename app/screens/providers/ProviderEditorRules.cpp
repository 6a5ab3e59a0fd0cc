/*
 * Turns a stored provider configuration into a form's editable state and back, and decides in
 * between whether the result may be stored. loadConfiguration fills the state, canSave tells
 * whether its fields are complete, saveStep whether a key or server check has to come first, and
 * savedConfiguration builds what is stored. The last one consults neither of the other two: it
 * returns a configuration even when canSave is false or saveStep says refused, so a caller has to
 * ask both beforehand. A check's outcome counts only for the exact key or server it was made with,
 * compared after trimming.
 */
#include "app/screens/providers/ProviderEditorRules.h"

#include "app/providers/ProviderModelDiscovery.h"
#include "platform/RawEnum.h"

#include <algorithm>
#include <cctype>

namespace orvale {

namespace {

// Ignores case, so "Whisper-Large" matches as well. The lambda takes unsigned char because
// std::tolower is undefined for negative values, which a plain char outside ASCII can hold.
bool editorContainsWhisper(const std::string& name) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("whisper") != std::string::npos;
}

}  // namespace

ProviderEditorState ProviderEditorRules::loadConfiguration(const AIProviderConfig& config) {
  ProviderEditorState s;
  const AIProvider p = config.provider;
  s.apiKey = config.apiKey;
  s.usageCategories = config.usageCategories;
  // An absent model starts as the provider's default, or as an empty string where there is none. A
  // stored empty name stays empty, since value_or replaces only an absent value.
  s.transcriptionModel = config.transcriptionModel.value_or(defaultSTTModel(p).value_or(""));
  s.translationModel = config.translationModel.value_or(defaultLLMModel(p).value_or(""));
  s.powerModeModel = config.powerModeModel.value_or(defaultLLMModel(p).value_or(""));
  s.googleProjectId = config.googleProjectId.value_or("");
  // A region name that matches no AzureRegion is passed over, which leaves the state's own
  // default, eastUS.
  if (config.azureRegion)
    if (auto region = platform::fromRawValue<AzureRegion>(*config.azureRegion)) s.azureRegion = *region;
  s.loaded = true;
  s.cachedModels = config.cachedModels.value_or(std::vector<std::string>{});
  // The rest concerns self-hosted servers; for other providers those fields keep the state's
  // defaults, the address being empty.
  if (!isLocalProvider(p)) return s;
  if (config.localConfig) {
    const auto& local = *config.localConfig;
    s.localProviderType = local.type;
    s.localServerURL = local.baseURL;
    s.localAuthToken = local.authToken.value_or("");
    // A token stored as an empty string counts as none, so the switch starts off.
    s.useAuthToken = local.authToken && !local.authToken->empty();
    s.streamingEnabled = local.streamingEnabled;
    s.timeoutSeconds = local.timeoutSeconds;
  } else {
    s.localProviderType = LocalProviderType::ollama;
    s.localServerURL = std::string(defaultURL(LocalProviderType::ollama));
  }
  return s;
}

// Line breaks separate the three parts. A token typed while the switch is off stays out of the
// key, so editing it then does not outdate an earlier test.
std::string ProviderEditorRules::serverCheckKey(const ProviderEditorState& s) {
  std::string key(platform::rawValue(s.localProviderType));
  key += '\n' + ProviderModelDiscovery::trimmedServerURL(s.localServerURL) + '\n';
  if (s.useAuthToken) key += ProviderModelDiscovery::trimmedSecret(s.localAuthToken);
  return key;
}

std::optional<ProviderEditorState::ServerCheck> ProviderEditorRules::serverCheck(const AIProviderConfig& config,
                                                                                   const ProviderEditorState& s) {
  // The stored configuration is loaded into a fresh state and its key compared with this one, so
  // both sides pass through the same defaults and trimming. The stored outcome is a bool: false
  // reads as unreachable, and refused can come only from a test recorded in the state.
  const std::string key = serverCheckKey(s);
  if (s.checkedServer && *s.checkedServer == key) return s.checkedServerOutcome;
  if (!config.localConfig || !config.localConfig->lastCheckSucceeded || serverCheckKey(loadConfiguration(config)) != key)
    return std::nullopt;
  return *config.localConfig->lastCheckSucceeded ? ProviderEditorState::ServerCheck::succeeded
                                                 : ProviderEditorState::ServerCheck::unreachable;
}

ProviderEditorRules::SaveStep ProviderEditorRules::saveStep(const AIProviderConfig& config, const ProviderEditorState& s) {
  const AIProvider p = config.provider;
  if (isLocalProvider(p)) {
    // A server the last test reached but that refused access is not kept; one that could not
    // be reached may be, and the card says it is not connected.
    const auto check = serverCheck(config, s);
    if (!check) return SaveStep::checkFirst;
    return *check == ProviderEditorState::ServerCheck::refused ? SaveStep::refused : SaveStep::save;
  }
  if (!requiresAPIKey(p)) return SaveStep::save;
  const std::string key = ProviderModelDiscovery::trimmedSecret(s.apiKey);
  // Worked out before the stored-key shortcut, so that a stored key refused in this sheet ends as
  // refused and does not pass as unchanged. Changing a checked "sk-new" to "sk-newer" makes this
  // false, and the old outcome no longer applies.
  const bool checked = s.checkedKey && *s.checkedKey == key;
  // The key already stored, unchanged and not refused since: other edits save without a check.
  if (!checked && !config.apiKey.empty() && key == config.apiKey) return SaveStep::save;
  if (!checked) return SaveStep::checkFirst;
  return s.checkedKeyRejected ? SaveStep::refused : SaveStep::save;
}

// Trimming comes first, so a break pasted after the key does no harm: "sk-1\n" passes, "sk\n1"
// does not. A self-hosted server's token matters only while its switch is on, and its API key is
// not looked at.
std::optional<std::string> ProviderEditorRules::secretProblem(const ProviderEditorState& state, AIProvider provider) {
  if (isLocalProvider(provider)) {
    if (state.useAuthToken && ProviderModelDiscovery::hasLineBreak(ProviderModelDiscovery::trimmedSecret(state.localAuthToken)))
      return std::string(ProviderModelDiscovery::kTokenLineBreak);
    return std::nullopt;
  }
  if (ProviderModelDiscovery::hasLineBreak(ProviderModelDiscovery::trimmedSecret(state.apiKey)))
    return std::string(ProviderModelDiscovery::kKeyLineBreak);
  return std::nullopt;
}

bool ProviderEditorRules::canSave(const AIProviderConfig& config, const ProviderEditorState& s) {
  const AIProvider p = config.provider;
  if (s.usageCategories.empty()) return false;
  // A secret that could never be sent is not saved either.
  if (secretProblem(s, p)) return false;
  if (isLocalProvider(p)) return !ProviderModelDiscovery::trimmedServerURL(s.localServerURL).empty();
  if (requiresAPIKey(p) && ProviderModelDiscovery::trimmedSecret(s.apiKey).empty()) return false;
  // Google needs a project only for transcription; with translation alone the key is enough.
  if (p == AIProvider::google && s.usageCategories.contains(ProviderUsageCategory::transcription))
    return !s.googleProjectId.empty();
  return true;
}

AIProviderConfig ProviderEditorRules::savedConfiguration(const AIProviderConfig& config, const ProviderEditorState& s) {
  // Starting from a copy keeps what the form does not edit, such as the formatting model or a
  // cloud provider's endpoint. Any field the user emptied therefore has to be reset explicitly
  // below.
  AIProviderConfig out = config;
  const AIProvider p = config.provider;
  out.apiKey = ProviderModelDiscovery::trimmedSecret(s.apiKey);
  out.usageCategories = s.usageCategories;
  // A capability that is switched off loses its stored model, so loading the configuration again
  // starts that field at the provider's default.
  auto keep = [&](ProviderUsageCategory c, const std::string& model) {
    return s.usageCategories.contains(c) ? std::optional<std::string>(model) : std::nullopt;
  };
  out.transcriptionModel = keep(ProviderUsageCategory::transcription, s.transcriptionModel);
  out.translationModel = keep(ProviderUsageCategory::translation, s.translationModel);
  out.powerModeModel = keep(ProviderUsageCategory::powerMode, s.powerModeModel);
  if (p == AIProvider::google)
    out.googleProjectId = s.googleProjectId.empty() ? std::nullopt : std::optional<std::string>(s.googleProjectId);
  if (p == AIProvider::azure) out.azureRegion = std::string(platform::rawValue(s.azureRegion));
  if (isLocalProvider(p)) {
    const std::string address = ProviderModelDiscovery::trimmedServerURL(s.localServerURL);
    std::optional<std::string> token;
    if (s.useAuthToken) token = ProviderModelDiscovery::trimmedSecret(s.localAuthToken);
    out.localConfig = LocalProviderConfig::make(s.localProviderType, address, token, std::nullopt, s.streamingEnabled,
                                                s.timeoutSeconds);
    // Connected only when the test for this very server succeeded.
    const auto check = serverCheck(config, s);
    // No outcome, refused and unreachable all compare unequal and store false. The next load reads
    // that false as unreachable, so the same server can be saved again without a new test.
    out.localConfig->lastCheckSucceeded = check == ProviderEditorState::ServerCheck::succeeded;
    out.endpoint = address;
    // An empty list leaves the stored one in place through the copy above.
    if (!s.cachedModels.empty()) out.cachedModels = s.cachedModels;
  } else if (s.hasRefreshedModels() && ProviderModelDiscovery::listsModels(p)) {
    // The account's listing is kept, so that every place offering this provider's models
    // offers these, and editing shows them without a new check.
    std::vector<std::string> listed = s.refreshedSTTModels.value_or(std::vector<std::string>{});
    // Speech models come first and a name in both lists is kept once: {a, b} and {b, c} give {a,
    // b, c}.
    for (const auto& name : s.refreshedLLMModels.value_or(std::vector<std::string>{}))
      if (std::find(listed.begin(), listed.end(), name) == listed.end()) listed.push_back(name);
    out.cachedModels = std::move(listed);
  }
  return out;
}

std::vector<std::string> ProviderEditorRules::modelOptions(AIProvider provider, const ProviderEditorState& s,
                                                             ProviderUsageCategory category) {
  const bool speech = category == ProviderUsageCategory::transcription;
  if (isLocalProvider(provider) && !s.cachedModels.empty()) {
    // A server's chat choices are its models a chat request can use, never its others.
    if (!speech) return AIProviderConfig::listedModels(provider, s.cachedModels, category);
    std::vector<std::string> picked;
    for (const auto& name : s.cachedModels)
      if (editorContainsWhisper(name)) picked.push_back(name);
    // When no name contains "whisper" the whole list is offered, so the choice is not left empty.
    return picked.empty() ? s.cachedModels : picked;
  }
  // A refreshed list is used even when it is empty; only an absent one falls through to the stored
  // listing.
  if (speech && s.refreshedSTTModels) return *s.refreshedSTTModels;
  if (!speech && s.refreshedLLMModels) return *s.refreshedLLMModels;
  // The stored listing, else the catalogue (a provider with no listing).
  AIProviderConfig stored = AIProviderConfig::make(provider, "");
  stored.cachedModels = s.cachedModels;
  return stored.availableModels(category);
}

bool ProviderEditorRules::offersCatalogueNames(AIProvider provider, const ProviderEditorState& s, ProviderUsageCategory category) {
  if (isLocalProvider(provider) || !listsAccountModels(provider, category)) return false;
  const bool speech = category == ProviderUsageCategory::transcription;
  return !(speech ? s.refreshedSTTModels : s.refreshedLLMModels) && s.cachedModels.empty();
}

void ProviderEditorRules::selectServerType(ProviderEditorState& s, LocalProviderType type) {
  s.localProviderType = type;
  // An address counts as untouched when it is empty or equals the default of any server type, not
  // just the previous one. The match is exact, so a default with an added slash is treated as
  // typed and kept.
  bool isDefault = s.localServerURL.empty();
  for (auto t : platform::allCases<LocalProviderType>())
    if (s.localServerURL == defaultURL(t)) isDefault = true;
  if (isDefault) s.localServerURL = std::string(defaultURL(type));
  s.connectionTestResult.reset();
  s.cachedModels.clear();
}

bool ProviderEditorRules::showsRemoval(const AIProviderConfig& config, bool isEditing, bool hasOnDelete) {
  return isEditing && config.provider != AIProvider::openAI && hasOnDelete;
}

std::string ProviderEditorRules::modelCountText(const std::vector<std::string>& models) {
  return std::to_string(models.size()) + " models available";
}

std::string ProviderEditorRules::modelPreviewText(const std::vector<std::string>& models) {
  std::string out;
  // The separator goes before every name but the first, so none trails when the list ends early.
  for (std::size_t i = 0; i < models.size() && i < 5; ++i) out += (i ? ", " : "") + models[i];
  if (models.size() > 5) out += "...";
  return out;
}

std::string ProviderEditorRules::timeoutLabel(std::int64_t seconds) { return std::to_string(seconds) + "s"; }

bool ProviderEditorRules::isStreamingFamily(AIProvider p) {
  return p == AIProvider::openAI || p == AIProvider::google || p == AIProvider::deepgram || p == AIProvider::assemblyAI ||
         p == AIProvider::appleSpeech;
}

}  // namespace orvale
