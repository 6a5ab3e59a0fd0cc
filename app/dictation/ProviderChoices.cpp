/*
 * Turns stored provider settings into picker options, names, reasons and the choice Auto makes. A
 * stored selection can mean different things by task, so name and unavailableReason both resolve
 * it through meaning first and then branch on the result. automatic builds the selected choice,
 * tests it with unavailableReason, and for language-model tasks goes on through options until one
 * passes. Settings are read anew at each call and nothing is cached here, so an answer holds only
 * until the settings change.
 */
#include "app/dictation/ProviderChoices.h"

#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "core/models/AIProviderConfig.h"

#include <algorithm>

namespace orvale {

namespace {

bool languageModelTask(ProviderUsageCategory task) {
  return task == ProviderUsageCategory::formatting || task == ProviderUsageCategory::powerMode;
}

// The capability a provider is switched on for to serve the task: language-model work of
// every kind runs on the providers switched on for Power Mode.
ProviderUsageCategory capabilityFor(ProviderUsageCategory task) {
  return languageModelTask(task) ? ProviderUsageCategory::powerMode : task;
}

// Without an entry, or with one that has no local configuration, the kind of server is unknown and
// the general name of the local provider is used.
std::string serverTitle(const std::optional<AIProviderConfig>& entry) {
  if (entry && entry->localConfig) return std::string(displayName(entry->localConfig->type));
  return std::string(displayName(AIProvider::local));
}

ProviderOption::Group groupOf(const ProviderSelection& s) {
  // Asked before runsOnDevice, so a server choice lands in its own group whatever that call says
  // of it.
  if (ProviderChoices::isSelfHosted(s)) return ProviderOption::Group::selfHosted;
  return s.runsOnDevice() ? ProviderOption::Group::onDevice : ProviderOption::Group::cloud;
}

}  // namespace

std::string ProviderOption::label() const { return selection.model ? title + " " + *selection.model : title; }

bool ProviderChoices::isSelfHosted(const ProviderSelection& s) {
  // This looks at the selection alone and knows no task: the local provider counts as self-hosted
  // even where meaning would resolve it to Whisper or the translator.
  if (s.providerType.cloudProvider() == AIProvider::local) return true;
  const auto type = s.providerType.localType();
  return type == LocalModelType::ollama || type == LocalModelType::lmStudio;
}

bool ProviderChoices::same(const ProviderSelection& a, const ProviderSelection& b) {
  // Only the model is compared, because the local provider, Ollama and LM Studio all name the one
  // configured server. An Ollama choice and a local one, both with model "m", are the same.
  if (isSelfHosted(a) && isSelfHosted(b)) return a.model == b.model;
  return a == b;
}

std::string_view ProviderChoices::groupTitle(ProviderOption::Group group) {
  switch (group) {
    case ProviderOption::Group::cloud: return "Cloud";
    case ProviderOption::Group::selfHosted: return "Self-Hosted";
    case ProviderOption::Group::onDevice: return "On-Device";
  }
  return {};
}

std::string ProviderChoices::fallbackNotice(const std::string& passedOver, const std::optional<std::string>& used) {
  return used ? passedOver + ": " + *used + " was used instead." : passedOver + ".";
}

bool ProviderChoices::hasServer() const {
  const auto entry = settings_.providers().localProviderEntry();
  return entry && entry->isLocalProviderConfigured();
}

ProviderChoices::Meaning ProviderChoices::meaning(const ProviderSelection& s, ProviderUsageCategory task) const {
  const auto cloud = s.providerType.cloudProvider();
  // The `local` provider has always meant this computer's engine of the task; for language
  // models it is the user's own server once one is set up.
  if (cloud == AIProvider::local) {
    // These two come before the server test: a configured server takes over the local provider for
    // language models only.
    if (task == ProviderUsageCategory::transcription) return Meaning::whisper;
    if (task == ProviderUsageCategory::translation) return Meaning::onDeviceTranslator;
    return hasServer() ? Meaning::server : Meaning::onDeviceLanguageModel;
  }
  // Only Ollama and LM Studio choices get here, as the local provider has returned above. They
  // mean the server even when none is set up, which lets unavailableReason say so.
  if (isSelfHosted(s)) return Meaning::server;
  return Meaning::asNamed;
}

std::string ProviderChoices::name(const ProviderSelection& s, ProviderUsageCategory task) const {
  // Adds the model only when the selection has one. The translator and the on-device language
  // model are named without it below, even if a model was stored.
  const auto withModel = [&s](std::string title) { return s.model ? title + " " + *s.model : title; };
  switch (meaning(s, task)) {
    case Meaning::server: return withModel(serverTitle(settings_.providers().localProviderEntry()));
    case Meaning::whisper: return withModel(std::string(kOnDeviceWhisperName));
    case Meaning::onDeviceTranslator: return std::string(kOnDeviceTranslationName);
    case Meaning::onDeviceLanguageModel: return std::string(kOnDeviceLanguageModelName);
    case Meaning::asNamed: break;
  }
  return s.displayName();
}

// Returns the first obstacle found, so the order of the tests decides what the user reads: set-up
// comes before the key, and the key before the switch. Each reason is a phrase that follows the
// choice's name.
std::optional<std::string> ProviderChoices::unavailableReason(const ProviderSelection& s, ProviderUsageCategory task) const {
  const auto& local = settings_.localModels();
  const std::string capability(displayName(capabilityFor(task)));
  const auto off = [](bool ready) { return ready ? std::nullopt : std::optional<std::string>("is switched off"); };
  switch (meaning(s, task)) {
    case Meaning::server: {
      const auto entry = settings_.providers().localProviderEntry();
      // A local choice without a server has already become the on-device language model, so this
      // reason is given for Ollama and LM Studio choices.
      if (!entry || !entry->isLocalProviderConfigured()) return "is not set up";
      // The same holds here: an Ollama choice for translation is refused, while a local one was
      // resolved to the on-device translator.
      if (!languageModelTask(task)) return "cannot serve " + capability;
      if (!entry->usageCategories.contains(ProviderUsageCategory::powerMode)) return "is switched off for " + capability;
      return std::nullopt;
    }
    case Meaning::whisper: return off(local.whisperKitStatus());
    case Meaning::onDeviceTranslator: return off(local.isAppleTranslationEnabled());
    case Meaning::onDeviceLanguageModel: return off(local.isAppleIntelligenceEnabled());
    case Meaning::asNamed: break;
  }
  if (const auto engine = s.providerType.localType()) {
    // Each engine is tied to its own kind of task. Once a pair has passed, the two tests that
    // follow leave only appleIntelligence for the last return.
    const bool fits = (*engine == LocalModelType::whisperKit && task == ProviderUsageCategory::transcription) ||
                      (*engine == LocalModelType::appleTranslation && task == ProviderUsageCategory::translation) ||
                      (*engine == LocalModelType::appleIntelligence && languageModelTask(task));
    if (!fits) return "cannot serve " + capability;
    if (*engine == LocalModelType::whisperKit) return off(local.whisperKitStatus());
    if (*engine == LocalModelType::appleTranslation) return off(local.isAppleTranslationEnabled());
    return off(local.isAppleIntelligenceEnabled());
  }
  // The dereference relies on a selection without a local engine naming a cloud provider.
  const AIProvider p = *s.providerType.cloudProvider();
  // The recognisers of this computer need no configuration; they are ready or not.
  if (p == AIProvider::whisperKit) return off(local.whisperKitStatus());
  if (p == AIProvider::parakeetMLX) return off(local.isParakeetEnabled());
  if (p == AIProvider::appleSpeech) return std::nullopt;
  const auto config = settings_.providers().getAIProviderConfig(p);
  if (!config) return "is not set up";
  if (requiresAPIKey(p) && config->apiKey.empty()) return "has no API key";
  // For formatting this looks for the Power Mode switch, the same one that options filters by.
  if (!config->usageCategories.contains(capabilityFor(task))) return "is switched off for " + capability;
  return std::nullopt;
}

std::optional<ProviderSelection> ProviderChoices::automatic(ProviderUsageCategory task) const {
  const auto& p = settings_.providers();
  AIProvider selected = p.selectedPowerModeProvider.get();
  switch (task) {
    case ProviderUsageCategory::transcription: selected = p.selectedTranscriptionProvider.get(); break;
    // Auto translates with the translator dictation uses: the selected one, or the first that
    // can translate when the selected one cannot.
    case ProviderUsageCategory::translation: selected = p.translationProviderInUse(); break;
    case ProviderUsageCategory::formatting: selected = p.selectedFormattingProvider.get(); break;
    case ProviderUsageCategory::powerMode: break;
  }
  std::optional<std::string> model;
  // Language-model tasks prefer the Power Mode model and fall back to the formatting one. With no
  // stored configuration the model stays empty.
  if (auto config = p.getAIProviderConfig(selected))
    model = languageModelTask(task) ? (config->powerModeModel ? config->powerModeModel : config->formattingModel) : config->model(task);
  // The translator of this computer is stored as the local provider; it is chosen as the engine.
  const ProviderSelection chosen = task == ProviderUsageCategory::translation && selected == AIProvider::local
                                       ? ProviderSelection{ProviderType::local(LocalModelType::appleTranslation), std::nullopt}
                                       : ProviderSelection{ProviderType::cloud(selected), model};
  if (!unavailableReason(chosen, task)) return chosen;
  // Dictation transcribes and translates with the selected provider alone.
  if (!languageModelTask(task)) return std::nullopt;
  // Options are filtered by their switches but not by API key, so each is tested again. A provider
  // switched on for Power Mode that needs a key and has none is listed by options and passed over
  // here.
  for (const auto& o : options(task, false))
    if (!unavailableReason(o.selection, task)) return o.selection;
  return std::nullopt;
}

// Builds the list in display order by appending: configured cloud providers, then what the task
// adds from this computer, then the server. The order also decides which provider automatic falls
// back to first.
std::vector<ProviderOption> ProviderChoices::options(ProviderUsageCategory task, bool everyModel) const {
  const auto capability = capabilityFor(task);
  const bool chat = languageModelTask(task);
  const auto configured = settings_.providers().configuredAIProviders.get();
  std::vector<ProviderOption> out;
  auto add = [&](ProviderSelection selection, bool fromCatalogue) {
    // The name is asked for without the model, because label() appends it; otherwise the model
    // would show twice.
    out.push_back(ProviderOption{selection, groupOf(selection), name({selection.providerType, std::nullopt}, task), fromCatalogue});
  };
  for (const auto& c : configured) {
    // The local provider is skipped here since the server is added once, near the end.
    if (c.provider == AIProvider::local || !c.usageCategories.contains(capability)) continue;
    // A stored switch for work the provider does not support is ignored.
    if (!supportedCategories(c.provider).contains(capability)) continue;
    // Marked only where a check of the key would list the account's own.
    const bool catalogue = listsAccountModels(c.provider, capability) && !c.listsModelsFor(capability);
    if (!everyModel) {
      // Formatting also takes the Power Mode model here. The option is added even when no model is
      // set, whereas with everyModel an empty model list adds nothing.
      add({ProviderType::cloud(c.provider), chat ? c.model(ProviderUsageCategory::powerMode) : c.model(task)}, catalogue);
      continue;
    }
    for (auto& model : c.availableModels(capability)) add({ProviderType::cloud(c.provider), std::move(model)}, catalogue);
  }
  const auto& local = settings_.localModels();
  switch (task) {
    case ProviderUsageCategory::transcription:
      // The recognisers of this computer need no set-up: each is offered once it can run.
      for (AIProvider p : local.onDeviceTranscriptionProviders()) {
        if (p == AIProvider::whisperKit) {
          // Whisper is offered as a local engine with its selected model, not as a cloud provider,
          // so its option falls under that engine's checks.
          add({ProviderType::local(LocalModelType::whisperKit), std::string(platform::rawValue(local.whisperKitConfig->selectedModel))}, false);
          continue;
        }
        // A recogniser that also has a stored configuration was added by the loop above, with its
        // own model. This keeps it from appearing twice.
        const bool listed = std::any_of(out.begin(), out.end(), [p](const ProviderOption& o) { return o.selection.providerType.cloudProvider() == p; });
        if (!listed) add({ProviderType::cloud(p), defaultSTTModel(p)}, false);
      }
      break;
    case ProviderUsageCategory::translation:
      if (local.isAppleTranslationEnabled()) add({ProviderType::local(LocalModelType::appleTranslation), std::nullopt}, false);
      break;
    case ProviderUsageCategory::formatting:
    case ProviderUsageCategory::powerMode: {
      if (local.isAppleIntelligenceEnabled()) add({ProviderType::local(LocalModelType::appleIntelligence), std::nullopt}, false);
      const auto server = settings_.providers().localProviderEntry();
      // Leaves the switch, not the function: the on-device language model added just above stays
      // in the list.
      if (!server || !server->isLocalProviderConfigured() || !server->usageCategories.contains(ProviderUsageCategory::powerMode)) break;
      // The server's own listing: before its connection test, the model it was saved with.
      std::vector<std::string> models;
      // With everyModel and a cached listing, three available models give three options. Otherwise
      // one is offered: the saved Power Mode model, or the configuration's default model when that
      // is absent.
      if (server->cachedModels && everyModel) models = server->availableModels(ProviderUsageCategory::powerMode);
      else if (auto m = server->powerModeModel) models = {*m};
      else if (server->localConfig && server->localConfig->defaultModel) models = {*server->localConfig->defaultModel};
      // A server that has not been listed is still offered, without a model. One with a cached
      // listing that yields no model here gets no option.
      if (models.empty() && !server->cachedModels) add({ProviderType::cloud(AIProvider::local), std::nullopt}, false);
      for (auto& model : models) add({ProviderType::cloud(AIProvider::local), std::move(model)}, false);
      break;
    }
  }
  return out;
}

}  // namespace orvale
