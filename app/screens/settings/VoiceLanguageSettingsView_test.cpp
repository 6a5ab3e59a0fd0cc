/*
 * Checks the voice and language screen and its two language pickers against a synthetic audio
 * input with two microphones. The fixture opens settings and app defaults from one temporary home,
 * and show() wires the host, the audio input and the settings in that order before it pumps. Tests
 * then either change a setting and pump, to see the rows follow, or act on the rows and read the
 * settings and defaults back. The last test shows the pickers alone with constant bindings,
 * without the screen around them.
 */
#include "app/screens/settings/VoiceLanguageSettingsView.h"

#include "app/audio/AudioDeviceManager.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettingsTestSupport.h"
#include "app/screens/settings/DictationLanguagePickerView.h"
#include "app/screens/settings/LanguagePickerView.h"
#include "app/screens/settings/SettingsView.h"
#include "platform/store/UserDefaults.h"
#include "platform/ui/Haptics.h"
#include "platform/ui/TestHost.h"
#include "tests/support/SyntheticAudioInput.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;

struct VoiceLanguageFixture : ::testing::Test {
  testing::SettingsHome home;
  std::shared_ptr<SharedSettings> settings{home.open().release()};
  // The device manager gets this object by address and lives in the screen's state, so it is
  // declared before the host and destroyed after it.
  platform::UserDefaults appDefaults = platform::UserDefaults::appDefaults(home.home.paths());
  std::shared_ptr<testing::SyntheticAudioInput> input;
  std::unique_ptr<TestHost> host;

  void show(Builder b) {
    host = std::make_unique<TestHost>(std::move(b));
    // The input runs on the host's loop, so the host has to exist first. Its devices are filled in
    // before the pump, because the screen makes its device manager from this input.
    input = std::make_shared<testing::SyntheticAudioInput>(host->loop().get_executor());
    input->inputs = std::vector<platform::AudioPortDescription>{{"mic-1", "Built-in Microphone", platform::AudioPortType::builtInMic},
                                                                {"usb-3", "Desk Mic", platform::AudioPortType::usbAudio}};
    // The current route names the USB microphone, which makes it the default device although it is
    // second in the list.
    input->route = {{"usb-3", "Desk Mic", platform::AudioPortType::usbAudio}};
    host->setEnvironmentObject(settings);
    host->pump();
  }
  void showScreen() {
    // The factory captures the fixture, not the input, which show() has yet to create at this
    // point; the member is read only when the screen asks for its manager.
    show([this](Context& c) {
      return NavigationStack(c.view(VoiceLanguageSettingsView{[this] { return std::make_shared<AudioDeviceManager>(input, &appDefaults); }}));
    });
  }
  std::string text(const char* id) { return host->textOf(host->get(byId(id))); }
  // A footer is a property of its node, so the query looks through that property instead of
  // searching for a text.
  bool hasFooter(const std::string& part) {
    return host->exists(Query{"footer " + part, [part](const Node& n) { return n.string(prop::footer).find(part) != std::string::npos; }});
  }
  // Takes the picker's direct children of the option kind, in display order; the tests index into
  // the result.
  std::vector<Node> options(const Node& picker) {
    std::vector<Node> out;
    for (const auto& c : picker.children())
      if (c.kind() == NodeKind::PickerOption) out.push_back(c);
    return out;
  }
};

using VoiceLanguage = VoiceLanguageFixture;

TEST_F(VoiceLanguage, DevicesAndSelection) {
  showScreen();
  auto picker = options(host->get(byId("voice.inputDevice")));
  // Two inputs plus the system entry, which comes first; the fatal check guards the indexing
  // below.
  ASSERT_EQ(picker.size(), 3u);
  EXPECT_EQ(picker[0].string(prop::text), "System Default");
  EXPECT_EQ(picker[0].string(prop::caption), "");  // never "(Default)" on the system entry
  EXPECT_EQ(picker[2].string(prop::text), "Desk Mic");
  EXPECT_EQ(picker[2].string(prop::caption), "(Default)");
  // Green is the colour for a USB device, so the port type has come through as the matching device
  // type.
  EXPECT_EQ(picker[2].color(prop::symbolColor), Color::named("green"));
  EXPECT_EQ(picker[1].string(prop::caption), "");
  // Nothing was chosen yet, so the system entry is the selected device.
  EXPECT_EQ(text("voice.recordingFrom"), "Recording from: System Default");
  host->select(byId("voice.inputDevice"), "mic-1");
  EXPECT_EQ(text("voice.recordingFrom"), "Recording from: Built-in Microphone");
  // The choice is saved by its id, not by the name that the row shows.
  EXPECT_EQ(appDefaults.stringForKey(std::string(AudioDeviceManager::selectedDeviceKey)), "mic-1");
}

// The device's recogniser listens for US English whatever is chosen, and the screen says so.
TEST_F(VoiceLanguage, TheRecognisersLanguageIsTheOneShownWhileItTranscribes) {
  // Set before the screen is shown; the provider changes again further down, while the screen is
  // up, to check that the row follows.
  settings->providers().selectedTranscriptionProvider = AIProvider::appleSpeech;
  showScreen();
  EXPECT_NE(text("voice.dictationLanguage").find("English (US), the on-device recogniser's language"), std::string::npos)
      << text("voice.dictationLanguage");
  EXPECT_TRUE(hasFooter("The on-device recogniser transcribes US English only."));
  // The summary in the main settings list must use the same words as this screen.
  EXPECT_EQ(SettingsView::voiceLanguageSummary(*settings), VoiceLanguageSettingsView::kRecogniserLanguage);
  settings->providers().selectedTranscriptionProvider = AIProvider::openAI;
  host->pump();
  // No dictation language was ever chosen, so with another provider the row goes back to
  // Auto-detect.
  EXPECT_NE(text("voice.dictationLanguage").find("Auto-detect"), std::string::npos);
}

TEST_F(VoiceLanguage, DictationRowFrancoArabicAndFooter) {
  showScreen();
  EXPECT_NE(text("voice.dictationLanguage").find("Auto-detect"), std::string::npos);
  EXPECT_FALSE(host->exists(byId("voice.francoArabic")));
  EXPECT_TRUE(hasFooter("Auto-detect works best"));

  settings->selectedDictationLanguage = Language::egyptianArabic;
  host->pump();
  EXPECT_TRUE(host->exists(byId("voice.francoArabic")));
  // The language alone does not change the footer; the Arabizi text needs the switch to be on as
  // well.
  EXPECT_TRUE(hasFooter("Auto-detect works best"));
  host->toggle(byId("voice.francoArabic"), true);
  EXPECT_TRUE(settings->outputArabizi.get());
  EXPECT_TRUE(hasFooter("Franco-Arabic (Arabizi) converts"));

  // An active context decides: Arabic there shows the row while the global choice is auto-detect.
  settings->selectedDictationLanguage = std::nullopt;
  ConversationContext arabic;
  arabic.id = platform::UUID::random();
  arabic.defaultInputLanguage = Language::arabic;
  // The list takes a copy of the context, so the later change to the local one has no effect until
  // the list is assigned again.
  settings->contexts = {arabic};
  settings->activeContextId = arabic.id;
  host->pump();
  // The row's text follows the global choice while the Franco-Arabic row follows the context, so
  // the two differ here.
  EXPECT_NE(text("voice.dictationLanguage").find("Auto-detect"), std::string::npos);
  EXPECT_TRUE(host->exists(byId("voice.francoArabic")));

  // A context that auto-detects hides it, whatever the global language.
  arabic.autoDetectInputLanguage = true;
  settings->contexts = {arabic};
  settings->selectedDictationLanguage = Language::arabic;
  host->pump();
  EXPECT_FALSE(host->exists(byId("voice.francoArabic")));
  EXPECT_TRUE(settings->outputArabizi.get());  // hidden, kept
}

TEST_F(VoiceLanguage, TranslationAndVocabularyRows) {
  showScreen();
  // No target language was set, so this is the starting value.
  EXPECT_NE(text("voice.translationLanguage").find(flag(Language::spanish) + " Spanish"), std::string::npos);
  EXPECT_NE(text("voice.vocabulary").find("Add words to improve recognition"), std::string::npos);
  auto now = home.clock.now();
  auto a = VocabularyEntry::make(platform::UUID::random(), "asap", "ASAP", VocabularyCategory::acronym, false, now, now);
  settings->addVocabularyEntry(a);
  // The screen does not observe the vocabulary list, so the test asks for a rebuild itself before
  // it pumps.
  host->runtime().invalidate();
  host->pump();
  EXPECT_NE(text("voice.vocabulary").find("1 word"), std::string::npos);  // disabled entries count
  settings->addVocabularyEntry(VocabularyEntry::make(platform::UUID::random(), "gonna", "going to", VocabularyCategory::slang, true, now, now));
  host->runtime().invalidate();
  host->pump();
  EXPECT_NE(text("voice.vocabulary").find("2 words"), std::string::npos);
}

TEST_F(VoiceLanguage, PickersThroughTheScreen) {
  showScreen();
  // Created before the first tap so that it catches the feedback of each choice counted at the
  // end.
  HapticRecorder haptics;
  host->tap(byId("voice.dictationLanguage"));
  host->tap(byId("language.ja"));  // the dictation picker closes on any choice
  EXPECT_EQ(settings->selectedDictationLanguage.get(), Language::japanese);
  // The row can be found again without going back, which shows that the picker has closed itself.
  EXPECT_TRUE(host->exists(byId("voice.dictationLanguage")));
  host->tap(byId("voice.dictationLanguage"));
  EXPECT_TRUE(host->exists(bySymbol("checkmark")));
  host->tap(byId("language.auto"));
  EXPECT_EQ(settings->selectedDictationLanguage.get(), std::nullopt);
  EXPECT_TRUE(host->exists(byId("voice.dictationLanguage")));

  host->tap(byId("voice.translationLanguage"));
  host->tap(byId("language.ar"));  // the target picker stays open
  EXPECT_EQ(settings->selectedTargetLanguage.get(), Language::arabic);
  // The switch appears because the target is now Arabic; the fatal check keeps the toggle below
  // from acting on a missing control.
  ASSERT_TRUE(host->exists(byId("language.arabizi")));
  host->toggle(byId("language.arabizi"), true);
  host->tap(byId("language.fr"));
  EXPECT_FALSE(host->exists(byId("language.arabizi")));
  // Moving to French hides the switch but leaves its value on.
  EXPECT_TRUE(settings->outputArabizi.get());
  host->tap(byId("language.fr"));  // the same again: assigned again, still open
  // Five equals the number of language taps: ja, auto, ar and fr twice, so the repeated choice
  // counts too.
  EXPECT_EQ(haptics.events().size(), 5u);
  EXPECT_TRUE(host->exists(byId("language.fr")));
  // This picker stays open after a choice, so the test has to go back before it can read the row.
  ASSERT_TRUE(host->back());
  EXPECT_NE(text("voice.translationLanguage").find("French"), std::string::npos);
}

TEST_F(VoiceLanguage, PickersOnTheirOwn) {
  // An Arabic target, so the missing switch below is down to the absent binding and not to the
  // language.
  auto target = Binding<Language>::constant(Language::egyptianArabic);
  show([target](Context& c) { return NavigationStack(c.view(LanguagePickerView{target, std::nullopt})); });
  EXPECT_FALSE(host->exists(byId("language.arabizi")));  // no binding, no switch
  EXPECT_EQ(host->findAll(byId("language.pl")).size(), 1u);
  // One mark in the whole list: the chosen variant is marked, and plain Arabic is not marked along
  // with it.
  EXPECT_EQ(host->findAll(bySymbol("checkmark")).size(), 1u);

  auto dictation = Binding<std::optional<Language>>::constant(std::nullopt);
  // Replaces the first host, so the queries below see only the dictation picker and not the target
  // picker's rows.
  show([dictation](Context& c) {
    return NavigationStack(c.view(DictationLanguagePickerView{dictation, {Language::german, Language::english}}));
  });
  EXPECT_TRUE(host->exists(byId("language.de")));
  EXPECT_FALSE(host->exists(byId("language.fr")));  // only the given ones
  EXPECT_EQ(host->findAll(bySymbol("checkmark")).size(), 1u);  // on Auto-detect alone
  EXPECT_TRUE(host->textOf(host->get(byId("language.auto"))).find("Auto-detect") != std::string::npos);
}

}  // namespace
}  // namespace orvale
