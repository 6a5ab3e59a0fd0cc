/*
 * Builds the voice and language screen from the shared settings and one audio device manager, and
 * words the row texts and footers that depend on the settings. The body first gets hold of both
 * objects and observes the values its rows depend on, then assembles the rows section by section.
 * Choices travel back through bindings: the microphone goes to the device manager, the languages
 * and the Arabizi switch go to the settings. The static text helpers only read the settings.
 */
#include "app/screens/settings/VoiceLanguageSettingsView.h"

#include "app/audio/AudioDeviceManager.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/screens/settings/SettingsRow.h"
#include "app/screens/settings/DictationLanguagePickerView.h"
#include "app/screens/settings/LanguagePickerView.h"
#include "app/screens/settings/MicrophoneTestView.h"
#include "app/screens/settings/SettingsScreenFrame.h"
#include "app/screens/settings/VocabularyView.h"
#include "core/ui/AppTheme.h"

namespace orvale {

using namespace ui;

// Goes by the effective language, not the stored choice, because an active context can override
// it: with auto-detect stored and an active context set to Arabic, the row shows.
bool VoiceLanguageSettingsView::showsFrancoArabic(const SharedSettings& s) { return isArabicLanguage(s.effectiveDictationLanguage()); }

// The provider is checked first, so the on-device recogniser's language hides the stored choice
// without changing it. The choice read here is the global one, so the text can say Auto-detect
// while an Arabic context brings up the Franco-Arabic row.
std::string VoiceLanguageSettingsView::dictationLanguageText(const SharedSettings& s) {
  if (s.providers().selectedTranscriptionProvider.get() == AIProvider::appleSpeech) return std::string(kRecogniserLanguage);
  const auto language = s.selectedDictationLanguage.get();
  return language ? std::string(displayName(*language)) : "Auto-detect";
}

// The first case that fits wins: with the on-device recogniser selected, its note replaces the
// Arabizi text even when that output is on.
std::string VoiceLanguageSettingsView::dictationFooter(const SharedSettings& s) {
  if (s.providers().selectedTranscriptionProvider.get() == AIProvider::appleSpeech)
    return "The on-device recogniser transcribes US English only. The language chosen here is used by the other transcription "
           "providers.";
  // Both tests are needed. The switch keeps its value while its row is hidden, so the value alone
  // would explain an option that is not on the screen.
  if (showsFrancoArabic(s) && s.outputArabizi.get())
    return "Set your primary speaking language for more accurate transcription. Franco-Arabic (Arabizi) converts Arabic script to "
           "Latin letters with numbers (e.g., 3=ع, 7=ح).";
  return "Set your primary speaking language for more accurate transcription. Auto-detect works best for multilingual speakers.";
}

// Disabled entries count too. No entries give the prompt, one gives "1 word", two give "2 words".
std::string VoiceLanguageSettingsView::vocabularySummary(const SharedSettings& s) {
  const auto n = static_cast<std::int64_t>(s.vocabularyEntries().size());
  return n == 0 ? "Add words to improve recognition" : countText(n, "word");
}

namespace {

Color deviceTypeColor(AudioInputDevice::DeviceType type) {
  using T = AudioInputDevice::DeviceType;
  // There is no default label, so a compiler can warn when a device type is added without a
  // colour. The return after the switch covers values outside the listed ones.
  switch (type) {
    case T::builtIn: return Color::primary();
    case T::airpods: return Color::named("blue");
    case T::bluetooth: return Color::named("purple");
    case T::usb: return Color::named("green");
    case T::continuity:
    case T::virtual_:
    case T::unknown: return Color::secondary();
  }
  return Color::secondary();
}

}  // namespace

Node VoiceLanguageSettingsView::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  // The bindings below keep this plain pointer beyond this call, so the settings object must
  // outlive the screens that hold them.
  SharedSettings* store = &settings;
  // Copied so that the factory closure does not refer to this view value.
  auto make = makeDeviceManager;
  // The state object keeps the manager across rebuilds; a new one each time would lose the
  // screen's link to the device state. What is stored is a shared pointer inside another, so the
  // inner one can be handed on to bindings and to the test screen.
  auto& holder = ctx.stateObject<std::shared_ptr<AudioDeviceManager>>("audioDeviceManager", [make] {
    return std::make_shared<std::shared_ptr<AudioDeviceManager>>(make ? make() : std::make_shared<AudioDeviceManager>());
  });
  // A copy, not the reference, so each closure that captures it shares ownership of the manager.
  std::shared_ptr<AudioDeviceManager> devices = holder;
  ctx.observe(*devices);
  ctx.observe(settings.selectedDictationLanguage);
  ctx.observe(settings.providers().selectedTranscriptionProvider);
  ctx.observe(settings.outputArabizi);
  ctx.observe(settings.selectedTargetLanguage);
  // The active context and the list of contexts feed the effective dictation language, so a change
  // in either can show or hide the Franco-Arabic row and alter the footer.
  ctx.observe(settings.activeContextId);
  ctx.observe(settings.contexts);

  // --- Microphone ---
  std::vector<PickerOption> options;
  // The device id is the option's value. The "(Default)" caption marks the real device that is the
  // current default; the system entry goes without it even when it is flagged as default.
  for (const auto& d : devices->availableDevices())
    options.push_back({d.id, d.name, std::string(iconName(d.deviceType)), deviceTypeColor(d.deviceType),
                       d.isDefault && !d.isSystemDefault() ? "(Default)" : ""});
  // With no device selected this reads as an empty id. Writing looks the id up in the current
  // list, so an id whose device has gone leaves the selection as it was.
  Binding<std::string> selection([devices] { return devices->selectedDevice() ? devices->selectedDevice()->id : std::string(); },
                                 [devices](std::string id) {
                                   for (const auto& d : devices->availableDevices())
                                     if (d.id == id) {
                                       devices->setSelectedDevice(d);
                                       return;
                                     }
                                 });
  std::vector<Node> microphone{settingsRow(ctx, Picker("Input Device", selection, std::move(options)).accessibilityIdentifier("voice.inputDevice"))};
  // Without a selected device this row is left out, and the section has two rows instead of three.
  if (const auto& selected = devices->selectedDevice())
    microphone.push_back(settingsRow(ctx, HStack({Symbol(std::string(iconName(selected->deviceType))).foregroundStyle(Color::named("teal")),
                                                  Text("Recording from: " + selected->name).font(Font::caption()).foregroundStyle(Color::secondary())},
                                                 8)
                                              .accessibilityIdentifier("voice.recordingFrom")));
  microphone.push_back(settingsRow(ctx, NavigationLink(Label("Test Microphone", "waveform.badge.mic"),
                                                       [devices](Context& c) { return c.view(MicrophoneTestView{devices}); })
                                            .accessibilityIdentifier("voice.testMicrophone")));

  // --- Dictation ---
  Binding<std::optional<Language>> dictation([store] { return store->selectedDictationLanguage.get(); },
                                             [store](std::optional<Language> l) { store->selectedDictationLanguage = l; });
  // The row still opens the picker while the on-device recogniser is in use, since the choice is
  // kept for the other providers.
  std::vector<Node> dictationRows{settingsRow(
      ctx, NavigationLink(ctx.view(SettingsRow{"mic.fill", Color::named("blue"), "Dictation Language", dictationLanguageText(settings)}),
                          [dictation](Context& c) { return c.view(DictationLanguagePickerView{dictation, platform::allCases<Language>()}); })
               .accessibilityIdentifier("voice.dictationLanguage"))};
  // Only the row depends on the language; hiding it leaves the stored switch value alone.
  if (showsFrancoArabic(settings))
    dictationRows.push_back(settingsRow(ctx, Toggle(ctx.view(SettingsRow{"character.textbox", Color::named("green"), "Franco-Arabic Output",
                                                                         "Convert Arabic to Latin letters"}),
                                                    ctx.binding(settings.outputArabizi))
                                                 .tint(AppTheme::accent())
                                                 .accessibilityIdentifier("voice.francoArabic")));

  // --- Translation ---
  Binding<Language> target([store] { return store->selectedTargetLanguage.get(); }, [store](Language l) { store->selectedTargetLanguage = l; });
  // The same setting as the Franco-Arabic row's switch, handed to the target picker, so the two
  // places cannot disagree.
  Binding<bool> arabizi([store] { return store->outputArabizi.get(); }, [store](bool on) { store->outputArabizi = on; });
  const auto targetLanguage = settings.selectedTargetLanguage.get();
  Node translation = settingsRow(
      ctx, NavigationLink(ctx.view(SettingsRow{"globe", Color::named("purple"), "Translation Language",
                                               flag(targetLanguage) + " " + std::string(displayName(targetLanguage))}),
                          [target, arabizi](Context& c) { return c.view(LanguagePickerView{target, arabizi}); })
               .accessibilityIdentifier("voice.translationLanguage"));

  // --- Recognition ---
  Node vocabulary = settingsRow(ctx, NavigationLink(ctx.view(SettingsRow{"character.book.closed.fill", Color::named("teal"), "Vocabulary",
                                                                         vocabularySummary(settings)}),
                                                    [](Context& c) { return c.view(VocabularyView{}); })
                                         .accessibilityIdentifier("voice.vocabulary"));

  // The row lists are moved in here, so they must be complete by now and not be used afterwards.
  Node content = settingsList(
      ctx, {Section(std::move(microphone), "Microphone",
                    "Select which microphone to use for voice recording. System Default uses the currently active input device."),
            Section(std::move(dictationRows), "Dictation", dictationFooter(settings)),
            Section({std::move(translation)}, "Translation", "Your transcriptions will be translated to this language when translation is enabled."),
            Section({std::move(vocabulary)}, "Recognition",
                    "Add names, companies, acronyms, and technical terms to improve transcription accuracy. The AI will learn to recognize "
                    "these words.")});
  content.navigationTitle("Voice & Language");
  return content;
}

}  // namespace orvale
