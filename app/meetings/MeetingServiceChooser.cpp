/*
 * Turns the stored provider configurations and an optional conversation context into a recorder
 * and a transcription service, then writes them into an orchestrator. choose makes the selection
 * without seeing the orchestrator; configure finds the context, calls choose and, on success, sets
 * the service, the audio source and the context's settings. The selection is a chain of fallbacks
 * joined by one test: a later stage runs only while choice.service is still null. Failure comes
 * back as an Outcome without a choice, not as an exception.
 */
#include "app/meetings/MeetingServiceChooser.h"

#include "app/audio/AudioSessionManager.h"
#include "app/dictation/ProviderFactory.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "core/models/AIProviderConfig.h"
#include "core/networking/URLSession.h"
#include "core/services/meetings/AssemblyAIMeetingService.h"
#include "core/services/meetings/GoogleMeetingService.h"
#include "core/services/meetings/MeetingAudioRecorderImpl.h"
#include "core/services/meetings/MeetingRecordingOrchestrator.h"
#include "core/services/meetings/TranscriptionProviderMeetingAdapter.h"
#include "platform/store/Containers.h"

#include <algorithm>
#include <set>

namespace orvale {

using Level = LogEntry::LogLevel;

namespace {

// The first configuration of `provider` with a key: the only one a meeting service is tried with.
const AIProviderConfig* firstKeyedConfiguration(const std::vector<AIProviderConfig>& configs, AIProvider provider) {
  // The result points into `configs`, so it is good only while the caller's vector lives
  // unchanged; choose keeps a local copy for its whole run.
  for (const auto& c : configs)
    if (c.provider == provider && !c.apiKey.empty()) return &c;
  return nullptr;
}

std::string_view onDeviceEngineName(LocalModelType type) {
  switch (type) {
    case LocalModelType::whisperKit: return kOnDeviceWhisperName;
    case LocalModelType::appleIntelligence: return "Apple Intelligence";
    case LocalModelType::appleTranslation: return "Apple Translation";
    case LocalModelType::ollama: return "Ollama";
    case LocalModelType::lmStudio: return "LM Studio";
  }
  // Reached only by a value outside the cases above. With no default label, a compiler can warn
  // when a new enumerator is left out.
  return "Default";
}

}  // namespace

MeetingServiceChooser::MeetingServiceChooser() : MeetingServiceChooser(Dependencies{}) {}

MeetingServiceChooser::MeetingServiceChooser(Dependencies deps) : deps_(std::move(deps)) {
  // Filling these two once lets log and choose call them without a null test. The session and the
  // temporary folder are resolved in choose instead, on each call.
  if (!deps_.log) deps_.log = sharedAudioLog();
  if (!deps_.makeRecorder)
    deps_.makeRecorder = [] {
      // Inside the lambda, so the shared audio session is first asked for when a choice is made,
      // not when the chooser is constructed.
      return MeetingAudioRecorderImpl::make(std::make_shared<DefaultMeetingRecorderLogger>(),
                                            AudioSessionManager::shared().audioSession());
    };
}

void MeetingServiceChooser::log(const std::string& message, Level level) const { deps_.log(message, kLogCategory, level); }

MeetingServiceChooser::Outcome MeetingServiceChooser::choose(SharedSettings& settings,
                                                             const std::optional<ConversationContext>& context) const {
  MeetingServiceChoice choice;
  // Made before a service is known; when none is found, it is dropped together with the choice.
  choice.recorder = deps_.makeRecorder();
  choice.providerName = "Default";

  URLSession& session = deps_.session ? *deps_.session : URLSession::shared();
  const ProviderFactory factory(settings, deps_.endpoints);
  const auto configs = settings.providers().configuredAIProviders.get();
  const auto temporary = deps_.temporaryFolder ? *deps_.temporaryFolder : platform::ContainerPaths::shared().temporary();
  // Both makers capture locals by reference and so must not outlive this call. Their result can be
  // null, which is why the code below tests the service and not just the configuration.
  const auto assemblyAI = [&](const AIProviderConfig& config) -> std::shared_ptr<MeetingTranscriptionService> {
    return AssemblyAIMeetingService::make(
        config, session, deps_.endpoints.baseURL(AIProvider::assemblyAI, AssemblyAIMeetingService::kDefaultBaseURL),
        deps_.endpoints.timeSource());
  };
  const auto google = [&](const AIProviderConfig& config) -> std::shared_ptr<MeetingTranscriptionService> {
    return GoogleMeetingService::make(config, session,
                                      deps_.endpoints.baseURL(AIProvider::google, GoogleMeetingService::kDefaultBaseURL),
                                      temporary);
  };
  const auto adapted = [](std::shared_ptr<TranscriptionProvider> provider) -> std::shared_ptr<MeetingTranscriptionService> {
    // A missing provider has to stay a null service: wrapped in an adapter it would pass for a
    // found one and stop the fallbacks below.
    if (!provider) return nullptr;
    return std::make_shared<TranscriptionProviderMeetingAdapter>(std::move(provider));
  };

  // The context's own transcription provider.
  if (context && context->transcriptionProviderOverride) {
    const ProviderType& type = context->transcriptionProviderOverride->providerType;
    if (auto local = type.localType()) {
      choice.providerName = std::string(onDeviceEngineName(*local));
      // Only Whisper can serve a meeting here. An Ollama override sets just the name and leaves
      // the service null, so the default order runs and, with a keyed AssemblyAI configuration,
      // replaces "Ollama" with "AssemblyAI".
      if (*local == LocalModelType::whisperKit) choice.service = adapted(factory.createTranscriptionProvider(type));
    } else if (auto cloud = type.cloudProvider()) {
      choice.providerName = std::string(displayName(*cloud));
      // These two have meeting services of their own, built from a keyed configuration. Other
      // cloud providers go through the adapter and keep supportsDiarization false.
      if (*cloud == AIProvider::assemblyAI || *cloud == AIProvider::google) {
        if (const auto* config = firstKeyedConfiguration(configs, *cloud)) {
          choice.service = *cloud == AIProvider::assemblyAI ? assemblyAI(*config) : google(*config);
          // Follows the service and not the provider: when the maker gives null, the flag stays
          // false for the stages that come after.
          choice.supportsDiarization = choice.service != nullptr;
        }
      } else {
        choice.service = adapted(factory.createTranscriptionProvider(*cloud));
      }
    }
  }

  // The default order.
  if (!choice.service) {
    if (const auto* config = firstKeyedConfiguration(configs, AIProvider::assemblyAI)) {
      // Assigns and tests in one step, so the name and the flag change only when a service was
      // really made; otherwise Google is tried next.
      if ((choice.service = assemblyAI(*config))) {
        choice.providerName = "AssemblyAI";
        choice.supportsDiarization = true;
      }
    }
  }
  if (!choice.service) {
    if (const auto* config = firstKeyedConfiguration(configs, AIProvider::google)) {
      if ((choice.service = google(*config))) {
        choice.providerName = "Google Cloud";
        choice.supportsDiarization = true;
      }
    }
  }
  if (!choice.service) {
    // Goes through the configurations in their stored order and stops at the first one that yields
    // a provider. The factory is asked by provider kind; the configuration itself is not passed
    // on.
    for (const auto& config : configs) {
      if (!config.isConfiguredForTranscription()) continue;
      if ((choice.service = adapted(factory.createTranscriptionProvider(config.provider)))) {
        choice.providerName = std::string(displayName(config.provider));
        choice.supportsDiarization = false;
        break;
      }
    }
  }

  if (!choice.service) {
    log("Meeting recording: No transcription provider available", Level::error);
    return Outcome{std::nullopt, std::string(kNoProviderError), std::nullopt};
  }
  return Outcome{std::move(choice), std::nullopt, std::nullopt};
}

std::optional<ConversationContext> MeetingServiceChooser::selectedContext(const MeetingRecordingOrchestrator& orchestrator,
                                                                          const SharedSettings& settings) {
  const auto& id = orchestrator.settings->contextId;
  if (!id) return std::nullopt;
  // A context deleted since it was picked gives the same answer as none picked: configure then
  // skips applyContextSettings. The result is a copy, independent of the store.
  for (const auto& c : settings.contexts.get())
    if (c.id == *id) return c;
  return std::nullopt;
}

std::string MeetingServiceChooser::speakersNotice(const std::string& providerName) {
  return "No speakers: " + providerName +
         " does not tell speakers apart. For a transcript by speaker, add AssemblyAI or Google Cloud Speech-to-Text in "
         "Settings → Transcription & AI.";
}

MeetingServiceChooser::Outcome MeetingServiceChooser::configure(MeetingRecordingOrchestrator& orchestrator,
                                                                SharedSettings& settings) const {
  log("Configuring meeting orchestrator");
  const auto context = selectedContext(orchestrator, settings);
  auto outcome = choose(settings, context);
  // Returns before the first change, so a failed choice leaves the orchestrator as it was.
  if (!outcome.choice) return outcome;
  // Refers into `outcome`, which is also what gets returned; setting the notice below does not
  // disturb it.
  const auto& choice = *outcome.choice;
  orchestrator.configure(choice.recorder, choice.service, nullptr);
  orchestrator.settings.modify([](MeetingSettings& s) { s.audioSource = MeetingAudioSource::microphoneOnly; });
  if (context) applyContextSettings(orchestrator, *context);
  // The setting is only ever turned off here. With a service that tells speakers apart, the value
  // already in the settings stands.
  if (!choice.supportsDiarization) {
    orchestrator.settings.modify([](MeetingSettings& s) { s.requireDiarization = false; });
    outcome.notice = speakersNotice(choice.providerName);
  }
  // Logged last, so the language shown is the one left after the context was applied.
  log("Meeting recording configured with " + choice.providerName + " (" +
      (choice.supportsDiarization ? "with diarization" : "without diarization") +
      "), language: " + orchestrator.settings->language.value_or("auto"));
  return outcome;
}

void MeetingServiceChooser::applyContextSettings(MeetingRecordingOrchestrator& orchestrator,
                                                 const ConversationContext& context) const {
  const auto vocabulary = context.transcriptionVocabulary();
  orchestrator.settings.modify([&](MeetingSettings& s) {
    // Detection wins over a default language, and a context with neither leaves the earlier
    // language in place.
    if (context.autoDetectInputLanguage)
      s.language.reset();
    else if (context.defaultInputLanguage)
      s.language = std::string(platform::rawValue(*context.defaultInputLanguage));
    if (!vocabulary.empty()) {
      // The set drops duplicates and sorts: "Helm", "Argo" joined with "Kubernetes", "Helm" gives
      // "Argo", "Helm", "Kubernetes". Words are only added, so applying the same context twice
      // changes nothing more.
      std::set<std::string> words(s.wordBoost.begin(), s.wordBoost.end());
      words.insert(vocabulary.begin(), vocabulary.end());
      s.wordBoost.assign(words.begin(), words.end());
    }
    s.contextId = context.id;
  });
  const std::string language = context.autoDetectInputLanguage ? "auto-detect"
                               : context.defaultInputLanguage
                                   ? std::string(platform::rawValue(*context.defaultInputLanguage))
                                   : "auto";
  log("Applied context settings: language=" + language + ", vocabulary=" + std::to_string(vocabulary.size()) + " words");
}

}  // namespace orvale
