#include "app/screens/providers/DefaultProvidersView.h"

#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/screens/root/SheetFrame.h"
#include "app/screens/providers/ProviderPickerRow.h"
#include "app/screens/providers/ProviderRowStyle.h"
#include "core/ui/AppTheme.h"

namespace orvale {

using namespace ui;

namespace {

std::optional<ProviderSelection> ProviderDefaults::*defaultsField(ProviderUsageCategory c) {
  switch (c) {
    case ProviderUsageCategory::transcription: return &ProviderDefaults::transcription;
    case ProviderUsageCategory::translation: return &ProviderDefaults::translation;
    case ProviderUsageCategory::formatting: return &ProviderDefaults::formatting;
    case ProviderUsageCategory::powerMode: return &ProviderDefaults::powerMode;
  }
  return &ProviderDefaults::transcription;
}

}  // namespace

std::vector<ProviderSelection> DefaultProvidersView::availableProviders(const SharedSettings& settings, ProviderUsageCategory category) {
  const auto filter = category == ProviderUsageCategory::formatting ? ProviderUsageCategory::powerMode : category;
  std::vector<ProviderSelection> out;
  const auto configured = settings.providers().configuredAIProviders.get();
  for (const auto& c : configured) {
    if (c.usageCategories.empty() || !c.usageCategories.contains(filter)) continue;
    // The row's own model: the formatting row filters by Power Mode but names the formatting model.
    std::optional<std::string> model;
    switch (category) {
      case ProviderUsageCategory::transcription: model = c.transcriptionModel; break;
      case ProviderUsageCategory::translation: model = c.translationModel; break;
      case ProviderUsageCategory::formatting: model = c.formattingModel; break;
      case ProviderUsageCategory::powerMode: model = c.powerModeModel; break;
    }
    out.push_back(ProviderSelection{ProviderType::cloud(c.provider), model});
  }
  switch (category) {
    case ProviderUsageCategory::transcription: {
      // The on-device recognisers need no set-up: each is offered once it can run.
      for (AIProvider p : settings.localModels().onDeviceTranscriptionProviders()) {
        if (p == AIProvider::whisperKit) {
          out.push_back(ProviderSelection{ProviderType::local(LocalModelType::whisperKit),
                                          std::string(platform::rawValue(settings.localModels().whisperKitConfig->selectedModel))});
          continue;
        }
        const bool listed = std::any_of(out.begin(), out.end(), [p](const ProviderSelection& s) { return s.providerType.cloudProvider() == p; });
        if (!listed) out.push_back(ProviderSelection{ProviderType::cloud(p), defaultSTTModel(p)});
      }
      break;
    }
    case ProviderUsageCategory::translation:
      if (settings.localModels().isAppleTranslationEnabled()) out.push_back(ProviderSelection{ProviderType::local(LocalModelType::appleTranslation), std::nullopt});
      break;
    case ProviderUsageCategory::formatting:
    case ProviderUsageCategory::powerMode: {
      if (settings.localModels().isAppleIntelligenceEnabled())
        out.push_back(ProviderSelection{ProviderType::local(LocalModelType::appleIntelligence), std::nullopt});
      for (const auto& c : configured) {
        if (c.provider != AIProvider::local) continue;
        // The first self-hosted entry, whatever its server type, is offered as the local server engine.
        if (c.usageCategories.contains(ProviderUsageCategory::powerMode))
          out.push_back(ProviderSelection{ProviderType::local(LocalModelType::ollama), c.powerModeModel});
        break;
      }
      break;
    }
  }
  return out;
}

void DefaultProvidersView::choose(SharedSettings& settings, ProviderUsageCategory category, std::optional<ProviderSelection> selection) {
  auto defaults = settings.providers().providerDefaults.get();
  defaults.*defaultsField(category) = selection;
  settings.providers().providerDefaults = defaults;
  settings.providers().saveProviderDefaults();
  // Choosing an on-device engine for transcription switches it on.
  if (category == ProviderUsageCategory::transcription && selection && selection->providerType == ProviderType::local(LocalModelType::whisperKit)) {
    auto whisper = settings.localModels().whisperKitConfig.get();
    whisper.isEnabled = true;
    settings.localModels().whisperKitConfig = whisper;
    settings.localModels().saveWhisperKitConfig();
  }
  if (category == ProviderUsageCategory::transcription && selection && selection->providerType == ProviderType::cloud(AIProvider::parakeetMLX)) {
    settings.localModels().parakeetMLXConfig.modify([](ParakeetMLXSettings& c) { c.isEnabled = true; });
    settings.localModels().saveParakeetMLXConfig();
  }
  // The translation default is what dictation translates with; the on-device translator is
  // the local choice.
  if (category == ProviderUsageCategory::translation && selection) {
    if (selection->providerType == ProviderType::local(LocalModelType::appleTranslation))
      settings.providers().selectedTranslationProvider = AIProvider::local;
    else if (auto provider = selection->providerType.cloudProvider())
      settings.providers().selectedTranslationProvider = *provider;
  }
  // The transcription default is what dictation uses: without this, an on-device engine chosen
  // here (which no other picker lists) would be switched on and never heard. Auto keeps the
  // provider dictation has.
  if (category == ProviderUsageCategory::transcription && selection) {
    if (selection->providerType == ProviderType::local(LocalModelType::whisperKit))
      settings.providers().selectedTranscriptionProvider = AIProvider::whisperKit;
    else if (auto provider = selection->providerType.cloudProvider())
      settings.providers().selectedTranscriptionProvider = *provider;
  }
}

Node DefaultProvidersView::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  SharedSettings* store = &settings;
  struct SectionText {
    ProviderUsageCategory category;
    const char* title;
    const char* symbol;
    const char* footer;
  };
  const SectionText texts[] = {
      {ProviderUsageCategory::transcription, "Transcription", "mic.fill", "Provider used for speech-to-text conversion."},
      {ProviderUsageCategory::translation, "Translation", "globe", "Provider used for translating text between languages."},
      {ProviderUsageCategory::formatting, "Formatting", "text.badge.checkmark",
       "Provider used for AI text formatting in Contexts. Individual contexts can override this setting."},
      {ProviderUsageCategory::powerMode, "Power Mode", "bolt.fill",
       "Provider used for Power Mode voice workflows. Individual Power Modes can override this setting."},
  };
  std::vector<Node> sections;
  for (const auto& t : texts) {
    const auto category = t.category;
    Binding<std::optional<ProviderSelection>> selection([store, category] { return store->providers().providerDefaults.get().*defaultsField(category); },
                                                        [store, category](std::optional<ProviderSelection> s) { choose(*store, category, std::move(s)); });
    Node header = HStack({Symbol(t.symbol).foregroundStyle(ProviderPickerRow::color(category)), Text(t.title)}, 6);
    auto offered = availableProviders(settings, category);
    // Auto translates with the translator dictation uses, and says which.
    std::optional<ProviderSelection> automatic;
    if (category == ProviderUsageCategory::translation) {
      const AIProvider used = settings.providers().translationProviderInUse();
      for (const auto& o : offered)
        if (used == AIProvider::local ? o.providerType == ProviderType::local(LocalModelType::appleTranslation) : o.providerType.cloudProvider() == used)
          automatic = o;
    }
    Node row = ctx.view(ProviderPickerRow{category, selection, std::move(offered), ctx.colorScheme(), std::move(automatic)});
    sections.push_back(Section({withProviderRowBackground(ctx, std::move(row))}, std::move(header), Text(t.footer)));
  }
  Binding<bool> offline([store] { return store->providers().providerDefaults.get().useLocalWhenOffline; },
                        [store](bool on) {
                          auto d = store->providers().providerDefaults.get();
                          d.useLocalWhenOffline = on;
                          store->providers().providerDefaults = d;
                          store->providers().saveProviderDefaults();
                        });
  Node toggle = Toggle(VStack({Text("Use local when offline").font(Font::callout()),
                               Text("Automatically switch to local models when no internet").font(Font::caption()).foregroundStyle(Color::secondary())},
                              2, "leading"),
                       offline)
                    .tint(AppTheme::accent())
                    .accessibilityIdentifier("defaultProviders.offline");
  sections.push_back(Section({withProviderRowBackground(ctx, std::move(toggle))}, "Fallback"));
  Node content = ZStack({screenBackground(ctx), List(std::move(sections), "insetGrouped").scrollContentBackground("hidden")});
  content.navigationTitle("Default Providers");
  return content;
}

}  // namespace orvale
