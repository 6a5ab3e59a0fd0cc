/*
 * Draws a picker section per capability plus the offline switch, and turns each choice into
 * settings writes. Body reads the store through bindings: a picker's getter looks up the current
 * default, and its setter goes through choose, which writes the default record and then brings the
 * engine switches and selected providers into line with it. The option list and the Auto summary
 * are both computed from ProviderChoices, so a row's text and its menu agree. Choosing Auto clears
 * the default and leaves those other settings as they were.
 */
#include "app/screens/providers/DefaultProvidersView.h"

#include "app/dictation/ProviderChoices.h"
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

// Maps a capability to its field as a pointer to member, so the picker's getter and choose share
// one mapping and cannot read one field and write another. A new capability needs a case here and
// a section in body.
std::optional<ProviderSelection> ProviderDefaults::*defaultsField(ProviderUsageCategory c) {
  switch (c) {
    case ProviderUsageCategory::transcription: return &ProviderDefaults::transcription;
    case ProviderUsageCategory::translation: return &ProviderDefaults::translation;
    case ProviderUsageCategory::formatting: return &ProviderDefaults::formatting;
    case ProviderUsageCategory::powerMode: return &ProviderDefaults::powerMode;
  }
  // Reached only by a value outside the four cases; it falls back to transcription so that a valid
  // member is returned.
  return &ProviderDefaults::transcription;
}

}  // namespace

std::vector<ProviderOption> DefaultProvidersView::availableProviders(const SharedSettings& settings, ProviderUsageCategory category) {
  // A language model is picked with its model, from the account's list; speech and
  // translation providers with the model they are set up with.
  const bool everyModel = category == ProviderUsageCategory::formatting || category == ProviderUsageCategory::powerMode;
  return ProviderChoices(settings).options(category, everyModel);
}

// Words what Auto resolves to by finding it in the same list the picker offers. With a keyed
// translator listed first and in use, the text is "Uses first configured provider: " and its
// label; if the on-device translator further down is the one in use, it is just "Uses " and that
// label.
std::string DefaultProvidersView::automaticSummary(const SharedSettings& settings, ProviderUsageCategory category) {
  const ProviderChoices choices(settings);
  const auto chosen = choices.automatic(category);
  if (!chosen) return "No provider set up for this yet";
  const auto options = availableProviders(settings, category);
  for (std::size_t i = 0; i < options.size(); ++i)
    if (ProviderChoices::same(options[i].selection, *chosen))
      return (i == 0 ? "Uses first configured provider: " : "Uses ") + options[i].label();
  // The resolved provider may not be among the options, so it is then named directly instead of
  // being reported as not set up.
  return "Uses " + choices.name(*chosen, category);
}

// Passing nullopt means Auto: the field is cleared and saved, and every step after that is skipped
// because each requires a selection.
void DefaultProvidersView::choose(SharedSettings& settings, ProviderUsageCategory category, std::optional<ProviderSelection> selection) {
  // The record is copied, changed in one field and assigned back whole, which keeps the other
  // capabilities and the offline flag. The save call takes no value, so the assignment has to come
  // before it.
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
  // Parakeet is represented as a cloud provider type although it has local model settings, so it
  // is matched with cloud() here and not with local() as Whisper is.
  if (category == ProviderUsageCategory::transcription && selection && selection->providerType == ProviderType::cloud(AIProvider::parakeetMLX)) {
    settings.localModels().parakeetMLXConfig.modify([](ParakeetMLXSettings& c) { c.isEnabled = true; });
    settings.localModels().saveParakeetMLXConfig();
  }
  // The translation default is what dictation translates with; the on-device translator is
  // the local choice.
  if (category == ProviderUsageCategory::translation && selection) {
    // The on-device translator is a local model type, so it is mapped to AIProvider::local by
    // hand; the others carry their provider in the selection. A selection with neither leaves the
    // translator unchanged.
    if (selection->providerType == ProviderType::local(LocalModelType::appleTranslation))
      settings.providers().selectedTranslationProvider = AIProvider::local;
    else if (auto provider = selection->providerType.cloudProvider())
      settings.providers().selectedTranslationProvider = *provider;
  }
  // A language model chosen here is also the selected provider, which the keyboard's requests
  // and the memory's rewrites read; its model comes with the choice where that is read.
  if ((category == ProviderUsageCategory::formatting || category == ProviderUsageCategory::powerMode) && selection)
    if (auto provider = selection->providerType.cloudProvider())
      (category == ProviderUsageCategory::formatting ? settings.providers().selectedFormattingProvider
                                                      : settings.providers().selectedPowerModeProvider) = *provider;
  // The transcription default is what dictation uses: without this, an on-device engine chosen
  // here (which no other picker lists) would be switched on and never heard. Auto keeps the
  // provider dictation has.
  if (category == ProviderUsageCategory::transcription && selection) {
    // Whisper again needs mapping by hand, while Parakeet takes the branch below and ends up as
    // AIProvider::parakeetMLX.
    if (selection->providerType == ProviderType::local(LocalModelType::whisperKit))
      settings.providers().selectedTranscriptionProvider = AIProvider::whisperKit;
    else if (auto provider = selection->providerType.cloudProvider())
      settings.providers().selectedTranscriptionProvider = *provider;
  }
}

Node DefaultProvidersView::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  // The bindings run on later taps, after body has returned, so they capture this pointer by
  // value; the settings object has to outlive them.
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
    // The getter asks the store each time instead of keeping a snapshot, so it shows a default
    // changed elsewhere. Writing goes through choose, because setting the field alone would skip
    // the linked settings.
    Binding<std::optional<ProviderSelection>> selection([store, category] { return store->providers().providerDefaults.get().*defaultsField(category); },
                                                        [store, category](std::optional<ProviderSelection> s) { choose(*store, category, std::move(s)); });
    Node header = HStack({Symbol(t.symbol).foregroundStyle(ProviderPickerRow::color(category)), Text(t.title)}, 6);
    const auto options = availableProviders(settings, category);
    const auto current = selection.get();
    // Stays empty under Auto. Otherwise it starts with the general name and is replaced by the
    // option's label when the choice is still offered, so a stored default whose provider has
    // since been removed still has a name to show.
    std::string currentName;
    if (current) {
      currentName = ProviderChoices(settings).name(*current, category);
      for (const auto& o : options)
        if (ProviderChoices::same(o.selection, *current)) currentName = o.label();
    }
    Node row = ctx.view(ProviderPickerRow{category, selection, options, ctx.colorScheme(), automaticSummary(settings, category), currentName});
    sections.push_back(Section({withProviderRowBackground(ctx, std::move(row))}, std::move(header), Text(t.footer)));
  }
  Binding<bool> offline([store] { return store->providers().providerDefaults.get().useLocalWhenOffline; },
                        [store](bool on) {
                          // Only the offline flag changes; the rest of the record is written back
                          // as read, so the capability defaults survive a flip of the switch.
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
  // The background lies first in the stack, under the list, and the list's own background is
  // hidden so that it shows through.
  Node content = ZStack({screenBackground(ctx), List(std::move(sections), "insetGrouped").scrollContentBackground("hidden")});
  content.navigationTitle("Default Providers");
  return content;
}

}  // namespace orvale
