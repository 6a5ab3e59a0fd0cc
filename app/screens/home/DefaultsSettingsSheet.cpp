/*
 * Shows the current default provider, language and models as rows, each of which opens a picker in
 * a further sheet. A row's tap sets its own flag in the view state, and the sheet bound to that
 * flag presents the picker. Pickers write to the shared settings through bindings, and the rows
 * take their texts from the same settings at the next drawing. The transcription picker is the
 * exception to plain bindings, because on-device engines need more than a stored selection.
 */
#include "app/screens/home/DefaultsSettingsSheet.h"

#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/screens/home/LanguagePickerSheet.h"
#include "app/screens/home/ProviderPickerSheets.h"
#include "app/screens/settings/SettingsInfoRow.h"
#include "app/screens/settings/SettingsSection.h"
#include "app/screens/root/SheetFrame.h"
#include "app/screens/providers/DefaultProvidersView.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"

#include <algorithm>

namespace orvale {

using namespace ui;

std::string DefaultsSettingsSheet::transcriptionModelText(const SharedSettings& settings) {
  // The selected provider's own configuration, not the first one: a model beside another
  // provider's name would be wrong.
  const AIProvider selected = settings.providers().selectedTranscriptionProvider.get();
  // The first configuration that matches the selected provider supplies the model.
  for (const auto& c : settings.providers().transcriptionProviders())
    if (c.provider == selected) return TranscriptionProviderPickerSheet::modelText(selected, c.transcriptionModel);
  // Reached when the selected provider has no entry in the list, for instance after its
  // configuration was removed. The text is then made from the provider alone, without a model.
  return TranscriptionProviderPickerSheet::modelText(selected, std::nullopt);
}

// Names the provider in use only if it is among those available for translation, otherwise says it
// is not set up. The picker opened from this row offers the same available list, so the row never
// names a provider the picker leaves out.
std::string DefaultsSettingsSheet::translationModelText(const SharedSettings& settings) {
  const AIProvider selected = settings.providers().translationProviderInUse();
  const auto available = settings.providers().availableTranslationProviders();
  // A choice that cannot translate is not shown as if it could.
  if (std::find(available.begin(), available.end(), selected) == available.end()) return "Not set up";
  return std::string(translationDisplayName(selected));
}

// Each picker has a flag under its own state key. The keys must stay distinct, or one tap would
// open several sheets.
Node DefaultsSettingsSheet::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  auto showProvider = ctx.state<bool>("showProviderPicker", false);
  auto showLanguage = ctx.state<bool>("showLanguagePicker", false);
  auto showTranslationModel = ctx.state<bool>("showTranslationModelPicker", false);
  auto showModeModel = ctx.state<bool>("showModeModelPicker", false);
  // Returns the tap action for a row: haptic feedback first, then the flag that presents the
  // sheet. Inside this lambda the parameter hides the free function flag(), which the language row
  // below uses for the target language.
  auto opens = [](State<bool> flag) {
    return [flag] {
      HapticManager::lightTap();
      flag.set(true);
    };
  };
  // Gives the rows the same button style and a fixed identifier by which UI tests can find them.
  auto row = [](std::function<void()> action, SettingsInfoRow info, std::string id) {
    return Button(std::move(action), ui::view(std::move(info))).buttonStyle("plain").accessibilityIdentifier(std::move(id));
  };
  const Language target = settings.selectedTargetLanguage.get();

  Node transcription = ui::view(SettingsSection{
      "TRANSCRIPTION", "waveform", AppTheme::accent(),
      row(opens(showProvider),
          {"Provider", std::string(displayName(settings.providers().selectedTranscriptionProvider.get())), transcriptionModelText(settings), true},
          "defaults.provider")});
  Node translation = ui::view(SettingsSection{
      "TRANSLATION", "globe", Color::named("purple"),
      VStack({row(opens(showLanguage), {"Language", std::string(displayName(target)), flag(target), true}, "defaults.language"),
              Divider().padding("horizontal", 8),
              row(opens(showTranslationModel), {"AI Model", translationModelText(settings), std::nullopt, true},
                  "defaults.translationModel")},
             12)});
  // This row reads the Power Mode provider directly and, unlike the translation row, does not
  // check whether it is available.
  Node mode = ui::view(SettingsSection{
      "MODE", "text.badge.star", Color::named("orange"),
      VStack({row(opens(showModeModel),
                  {"AI Model", std::string(displayName(settings.providers().selectedPowerModeProvider.get())), std::nullopt, true},
                  "defaults.modeModel"),
              LocalizedText("Used for Email, Formal, Casual, and custom modes")
                  .font(Font::caption())
                  .foregroundStyle(Color::secondary())
                  .maxWidthInfinity("leading")
                  .padding("horizontal", 8)},
             8)});

  Node content = ScrollView(VStack({std::move(transcription), std::move(translation), std::move(mode)}, 24).padding(20));
  // The sheet builders run after this function has returned, so they capture a pointer to the
  // settings, not the local reference.
  SharedSettings* store = &settings;
  content.sheet(showProvider.binding(),
                [store](Context&) {
                  // The configured providers, then the on-device engines whose model is ready:
                  // one chosen here is switched on and used, as under Default Providers.
                  auto providers = store->providers().transcriptionProviders();
                  // The list is a local copy put together whenever the picker is built, so adding
                  // engines here does not change the stored configurations.
                  for (AIProvider p : store->localModels().onDeviceTranscriptionProviders()) {
                    // A provider already listed keeps its configured entry and is not added again,
                    // so the picker shows no provider twice.
                    if (std::any_of(providers.begin(), providers.end(), [p](const AIProviderConfig& c) { return c.provider == p; })) continue;
                    // WhisperKit takes the model selected in its own settings, the other engines
                    // the default speech-to-text model of their provider. A fixed default for
                    // WhisperKit could show a model other than the selected one.
                    const auto model = p == AIProvider::whisperKit ? std::optional<std::string>(platform::rawValue(store->localModels().whisperKitConfig->selectedModel))
                                                                   : defaultSTTModel(p);
                    // The entry serves only to fill the picker and is limited to transcription, so
                    // it claims no other use.
                    providers.push_back(AIProviderConfig::make(p, "", std::nullopt, std::set<ProviderUsageCategory>{ProviderUsageCategory::transcription}, model));
                  }
                  // Reading is a plain lookup, but writing depends on the provider, which is why
                  // this binding is written by hand while the other pickers bind straight to a
                  // setting.
                  Binding<AIProvider> selected([store] { return store->providers().selectedTranscriptionProvider.get(); },
                                               [store](AIProvider p) {
                                                 // WhisperKit is passed on as a local model type and
                                                 // Parakeet as a cloud type, although both run on the
                                                 // device; the two forms are not interchangeable
                                                 // here. Any other provider, such as openAI, takes
                                                 // the last branch, which just assigns the selection.
                                                 if (p == AIProvider::whisperKit)
                                                   DefaultProvidersView::choose(*store, ProviderUsageCategory::transcription,
                                                                                ProviderSelection{ProviderType::local(LocalModelType::whisperKit), std::nullopt});
                                                 else if (p == AIProvider::parakeetMLX)
                                                   DefaultProvidersView::choose(*store, ProviderUsageCategory::transcription,
                                                                                ProviderSelection{ProviderType::cloud(p), std::nullopt});
                                                 else
                                                   store->providers().selectedTranscriptionProvider = p;
                                               });
                  return ui::view(TranscriptionProviderPickerSheet{selected, std::move(providers)});
                },
                {"medium"});
  // Bound directly to the stored target language, so a choice takes effect at once without a
  // separate save step.
  content.sheet(showLanguage.binding(),
                [store](Context& c) { return ui::view(LanguagePickerSheet{c.binding(store->selectedTargetLanguage)}); },
                {"medium", "large"});
  // The available providers are read when the picker is built, not when this sheet is drawn, so
  // the list reflects the settings at that moment.
  content.sheet(showTranslationModel.binding(),
                [store](Context& c) {
                  return ui::view(TranslationProviderPickerSheet{"Translation AI Model", c.binding(store->providers().selectedTranslationProvider),
                                                                 store->providers().availableTranslationProviders()});
                },
                {"height(280)"});
  // The mode row is the Power Mode provider's: the formatting selection is not touched here.
  content.sheet(showModeModel.binding(),
                [store](Context& c) { return ui::view(AIProviderPickerSheet{"Mode AI Model", c.binding(store->providers().selectedPowerModeProvider)}); },
                {"height(280)"});
  // The content is moved away here, so every sheet has to be attached before this line.
  return sheetFrame(ctx, "Defaults", std::move(content));
}

}  // namespace orvale
