/*
 * Drives the home screen, its statistics and its Tethra card through a test host, with a real
 * settings store and session manager beneath. The Home fixture lends these to the host and records
 * what the screen hands out: writes to the caller's flags, and the arguments of the provider
 * editor. A typical test prepares the store, builds the host, taps by identifier, then checks both
 * the store and the drawn tree. Changes made behind the host's back need a pump or an invalidate
 * before the tree is read again.
 */
#include "app/screens/home/HomeView.h"

#include "app/dictation/DictationTestSupport.h"
#include "app/screens/home/QuickStatsCard.h"
#include "app/screens/root/RootScreens.h"
#include "app/screens/home/TethraHomeCard.h"
#include "app/screens/home/TethraStatusText.h"
#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/tethra/TethraTestSupport.h"
#include "platform/ui/Haptics.h"
#include "platform/ui/TestHost.h"

#include "tests/support/OtherPlatformNames.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;
using testing::DictationSettings;

const TethraApp kWhatsApp{"net.whatsapp.WhatsApp", "WhatsApp", std::nullopt, std::nullopt};

// The home screen over a Tethra home: its settings store, its session manager, a history.
struct Home {
  // Must stay above the manager: members are initialised in order of declaration, and the
  // manager's initialiser uses this one.
  testing::TethraHome t;
  std::shared_ptr<TethraSessionManager> manager = [this] {
    // With no active context the arch button carries its default label, so tests can find it as
    // "arch.Context".
    t.settings->setActiveContext(std::nullopt);  // the store's samples stay, none active
    return t.open();
  }();
  InMemoryDictationRecords history;
  std::vector<std::string> flags;  // the root view's flags, in the order they were set
  bool recording = false, translate = false, meeting = false;
  RootScreens screens;
  std::optional<AIProviderConfig> editorConfig;
  std::function<void(AIProviderConfig)> editorSave;

  SharedSettings& s() { return *t.settings; }
  // Writes go to the bool and to the log, as "name=true" or "name=false", so a test can check the
  // order across several flags. The closures refer to members of this Home, which must therefore
  // not move.
  Binding<bool> flag(bool& value, std::string name) {
    return Binding<bool>([&value] { return value; }, [this, &value, name](bool v) {
      flags.push_back(name + "=" + (v ? "true" : "false"));
      value = v;
    });
  }
  // The host borrows the manager, the history, the store and the screens from this Home, so it has
  // to be destroyed first. Declaring it after the Home in a test ensures that.
  std::unique_ptr<TestHost> host() {
    auto h = std::make_unique<TestHost>(HomeView{flag(recording, "showRecording"), flag(translate, "translateOnRecord"),
                                                 flag(meeting, "showMeetingRecording"), manager.get(), &history});
    // Stands in for the real editor and keeps its save callback, which a test then calls as if the
    // user had pressed Save.
    screens.providerEditor = [this](Context&, AIProviderConfig config, bool isEditing, std::function<void(AIProviderConfig)> onSave,
                                    std::function<void()>) {
      EXPECT_FALSE(isEditing);
      editorConfig = config;
      editorSave = onSave;
      return Text("Editor for " + std::string(displayName(config.provider)));
    };
    h->setEnvironmentObject(std::shared_ptr<SharedSettings>(t.settings.get(), [](SharedSettings*) {}));
    h->setEnvironmentObject(std::shared_ptr<RootScreens>(&screens, [](RootScreens*) {}));
    return h;
  }
  // Appends to the stored list directly, with no duplicate check, and leaves the selected
  // providers as they were.
  void configure(AIProviderConfig c) {
    auto list = s().providers().configuredAIProviders.get();
    list.push_back(std::move(c));
    s().providers().configuredAIProviders = list;
  }
};

// A presentation without detents gives an empty list, so a comparison fails plainly instead of
// reading a null pointer.
std::vector<std::string> detents(const Node& presentation) {
  const Value* v = presentation.prop(prop::detents);
  return v ? std::get<std::vector<std::string>>(*v) : std::vector<std::string>{};
}

TEST(HomeView, ReadinessLooksAtTheFirstTranscriptionConfigurationOnly) {
  using Setup = std::function<void(Home&)>;
  struct Case {
    const char* what;
    Setup setup;
    bool ready;
  };
  const Case cases[] = {
      {"nothing configured", [](Home&) {}, false},
      {"only a provider that cannot transcribe", [](Home& h) { h.configure(DictationSettings::bare(AIProvider::anthropic)); }, false},
      {"the first has no key, a later one has",
       [](Home& h) {
         // The order of these two matters: the keyless provider is the first, so the usable one
         // behind it does not make the screen ready.
         h.configure(DictationSettings::bare(AIProvider::openAI, ""));
         h.configure(DictationSettings::bare(AIProvider::deepgram));
       },
       false},
      {"a key", [](Home& h) { h.configure(DictationSettings::bare(AIProvider::deepgram)); }, true},
      {"Google without its project: the factory cannot build it",
       [](Home& h) { h.configure(DictationSettings::bare(AIProvider::google)); }, false},
      {"the device's recogniser", [](Home& h) { h.configure(AIProviderConfig::make(AIProvider::appleSpeech, "")); }, true},
      {"a local server without an address",
       [](Home& h) {
         // The configuration is created with a local part, which is removed here to leave the
         // server without an address.
         auto c = AIProviderConfig::make(AIProvider::local, "");
         c.localConfig.reset();
         h.configure(c);
       },
       false},
      {"a local server whose on-device engine is off", [](Home& h) { h.configure(AIProviderConfig::make(AIProvider::local, "")); },
       false},
  };
  for (const auto& c : cases) {
    // A new fixture for each case, so configurations do not add up from one case to the next.
    Home h;
    c.setup(h);
    EXPECT_EQ(HomeView::hasConfiguredProvider(h.s()), c.ready) << c.what;
    auto host = h.host();
    // The drawn branch must agree with the function's answer: exactly one of the record button and
    // the setup view is present.
    EXPECT_EQ(host->exists(byId("home.record")), c.ready) << c.what;
    EXPECT_EQ(host->exists(byId("setupRequired")), !c.ready) << c.what;
    EXPECT_TRUE(host->exists(byId("tethraCard")) && host->exists(byId("quickStats"))) << c.what;
  }
}

// An on-device engine whose model is ready and which dictation uses is a set-up of its own:
// a user who chose only a Whisper model gets the Record button, and the provider chip names
// it; its chooser lists the engine beside the configured providers.
TEST(HomeView, AReadyOnDeviceEngineThatDictationUsesCountsAsSetUp) {
  struct Case {
    const char* what;
    AIProvider selected;
    LocalModelStatus status;
    bool enabled;
    bool ready;
  };
  // Status and switch apply to both downloadable engines at once. The openAI case shows that a
  // ready model does not help while dictation uses another provider, and the appleSpeech case that
  // the recogniser depends on neither value.
  const Case cases[] = {
      {"a ready, switched-on Whisper model chosen for dictation", AIProvider::whisperKit, LocalModelStatus::ready, true, true},
      {"the same model, switched off", AIProvider::whisperKit, LocalModelStatus::ready, false, false},
      {"the Whisper model still downloading", AIProvider::whisperKit, LocalModelStatus::downloading, true, false},
      {"a ready Whisper model while dictation uses a provider without a key", AIProvider::openAI, LocalModelStatus::ready, true, false},
      {"a ready Parakeet model chosen for dictation", AIProvider::parakeetMLX, LocalModelStatus::ready, true, true},
      // Default Providers' "On-Device Speech" stores the choice and no provider record.
      {"the device's recogniser chosen for dictation", AIProvider::appleSpeech, LocalModelStatus::notConfigured, false, true},
  };
  for (const auto& c : cases) {
    Home h;
    // With no stored configuration, a positive answer can come only from the on-device check.
    h.s().providers().configuredAIProviders = std::vector<AIProviderConfig>{};
    h.s().localModels().whisperKitConfig.modify([&](auto& w) {
      w.status = c.status;
      w.isEnabled = c.enabled;
    });
    h.s().localModels().parakeetMLXConfig.modify([&](auto& p) {
      p.status = c.status;
      p.isEnabled = c.enabled;
    });
    h.s().providers().selectedTranscriptionProvider = c.selected;
    EXPECT_EQ(HomeView::hasConfiguredProvider(h.s()), c.ready) << c.what;
    auto host = h.host();
    EXPECT_EQ(host->exists(byId("home.record")), c.ready) << c.what;
    EXPECT_EQ(host->exists(byId("setupRequired")), !c.ready) << c.what;
    // The setup view has no provider chip, so the rest applies to the ready cases alone.
    if (!c.ready) continue;
    EXPECT_EQ(host->textOf(host->get(byId("home.providerChip"))), std::string(shortName(c.selected))) << c.what;
    // Two sheets deep: the chip opens the defaults, and their first row opens the transcription
    // picker.
    host->tap(byId("home.providerChip"));
    host->tap(byId("defaults.provider"));
    EXPECT_TRUE(host->exists(byId("transcriptionPicker." + std::string(platform::rawValue(c.selected))))) << c.what << "\n" << host->dump();
  }
}

TEST(HomeView, TheRecordButtonFiresItsHapticThenStoresTheTranslationFlagThenRaisesTheCover) {
  // The target language is French in both rounds, yet the button may name it only while
  // translation is on.
  for (bool translating : {true, false}) {
    Home h;
    h.configure(DictationSettings::bare(AIProvider::openAI));
    h.s().isTranslationEnabled = translating;
    h.s().selectedTargetLanguage = Language::french;
    auto host = h.host();
    // The identifier is built from the label, so the one to look for depends on the flag as well.
    EXPECT_EQ(host->textOf(host->get(byId(translating ? "arch.French" : "arch.Translate"))),
              translating ? "\U0001F1EB\U0001F1F7 French" : "\U0001F310 Translate");
    EXPECT_EQ(host->exists(byId("home.recordGlobe")), translating);
    HapticRecorder haptics;
    host->tap(byId("home.record"));
    EXPECT_EQ(haptics.events(), (std::vector<HapticEvent>{{"impact", "medium", 1}}));
    // One vector holds both writes, so this also fixes their order: the translation flag is in
    // place before the recording flag is raised.
    EXPECT_EQ(h.flags, (std::vector<std::string>{std::string("translateOnRecord=") + (translating ? "true" : "false"),
                                                 "showRecording=true"}));
  }
}

TEST(HomeView, EachQuickControlPresentsItsSheetAtItsDetents) {
  Home h;
  h.configure(DictationSettings::bare(AIProvider::openAI));
  auto host = h.host();
  HapticRecorder haptics;
  struct Case {
    const char* control;
    std::vector<std::string> detents;
    const char* shows;
  };
  // The last entry is recognised by an identifier, not by a text, because the fixture supplies no
  // Tethra quick start screen and a placeholder appears.
  const Case cases[] = {{"arch.Context", {"medium", "large"}, "No Context"},
                        {"arch.Translate", {"medium", "large"}, "No Translation"},
                        {"home.providerChip", {"medium"}, "TRANSCRIPTION"},
                        {"tethraCard.button", {"medium", "large"}, "placeholder.TethraQuickStartSheet"}};
  for (const auto& c : cases) {
    // The recorder is shared by the rounds, so the earlier tap's haptic has to be dropped before
    // counting one.
    haptics.clear();
    host->tap(byId(c.control));
    auto sheet = host->presentedSheet();
    ASSERT_TRUE(sheet) << c.control;
    EXPECT_EQ(detents(*sheet), c.detents) << c.control;
    EXPECT_TRUE(host->exists(byText(c.shows)) || host->exists(byId(c.shows))) << c.control << host->dump();
    EXPECT_EQ(haptics.events().size(), 1u) << c.control;  // the light tap, or the card's own medium one
    // Closes the sheet so that the next control is tapped on the bare home screen.
    EXPECT_TRUE(host->dismissPresented());
  }
  host->tap(byId("arch.Power"));  // a haptic and nothing else
  EXPECT_FALSE(host->presentedSheet());
  host->tap(byId("arch.Meeting"));
  // Power wrote no flag and the sheets use state of their own, so the last entry must come from
  // this tap.
  EXPECT_EQ(h.flags.back(), "showMeetingRecording=true");
}

TEST(HomeView, TheMeetingCoverLetsTheUserBackToTheHomeWhileItsScreenIsNotBuilt) {
  Home h;
  h.configure(DictationSettings::bare(AIProvider::openAI));
  auto host = h.host();
  host->tap(byId("arch.Meeting"));
  // The flag is a plain bool of the fixture, so the host has to be told to build again before the
  // cover can appear.
  host->runtime().invalidate();  // the root view's flag changed
  ASSERT_TRUE(host->presentedFullScreenCover()) << host->dump();
  EXPECT_FALSE(host->dismissPresented()) << "a cover is not swiped away";
  // The placeholder's own button lowers the flag through the binding, which is the way back that a
  // cover leaves open.
  host->tap(byId("placeholder.close"));
  EXPECT_EQ(h.flags.back(), "showMeetingRecording=false");
  host->runtime().invalidate();
  EXPECT_FALSE(host->presentedFullScreenCover());
  EXPECT_TRUE(host->exists(byId("home.record")));
}

TEST(HomeView, SavingTheProviderEditorStoresTheConfigurationAndSelectsWhatItServes) {
  Home h;
  // Set to a provider other than the one saved below, so an unwanted change of the formatting
  // provider would show.
  h.s().providers().selectedFormattingProvider = AIProvider::anthropic;
  auto host = h.host();
  HapticRecorder haptics;
  host->tap(byId("setup.openAI"));
  EXPECT_EQ(haptics.events(), (std::vector<HapticEvent>{{"impact", "light", 1}}));
  ASSERT_TRUE(host->exists(byText("Editor for OpenAI")));
  ASSERT_TRUE(h.editorConfig);
  EXPECT_EQ(h.editorConfig->apiKey, "");
  // The editor must receive the provider's default tasks, since these decide which selections a
  // save changes.
  EXPECT_EQ(h.editorConfig->usageCategories, AIProviderConfig::make(AIProvider::openAI, "").usageCategories);

  auto edited = *h.editorConfig;
  edited.apiKey = "sk-first";
  // Called from outside the build, like a button press in the editor; the pump then lets the
  // screen take in the changed store.
  h.editorSave(edited);
  host->pump();
  EXPECT_EQ(h.s().providers().getAIProviderConfig(AIProvider::openAI)->apiKey, "sk-first");
  EXPECT_EQ(h.s().providers().selectedTranscriptionProvider.get(), AIProvider::openAI);
  EXPECT_EQ(h.s().providers().selectedTranslationProvider.get(), AIProvider::openAI);
  EXPECT_EQ(h.s().providers().selectedPowerModeProvider.get(), AIProvider::openAI);
  EXPECT_EQ(h.s().providers().selectedFormattingProvider.get(), AIProvider::anthropic);
  host->dismissPresented();
  EXPECT_TRUE(host->exists(byId("home.record")));  // ready now

  // An edit of a stored provider replaces it: the new key is not lost.
  edited.apiKey = "sk-second";
  h.editorSave(edited);
  EXPECT_EQ(h.s().providers().getAIProviderConfig(AIProvider::openAI)->apiKey, "sk-second");
  // The size tells replacement from addition: a second record for the same provider would make it
  // two.
  EXPECT_EQ(h.s().providers().configuredAIProviders.get().size(), 1u);

  // A provider that only transcribes becomes the transcription provider only.
  auto deepgram = AIProviderConfig::make(AIProvider::deepgram, "dg-test-key");
  // Calls the save directly, without an editor, as it needs nothing but the store and the
  // configuration.
  HomeView::saveProvider(h.s(), deepgram);
  EXPECT_EQ(h.s().providers().selectedTranscriptionProvider.get(), AIProvider::deepgram);
  EXPECT_EQ(h.s().providers().selectedTranslationProvider.get(), AIProvider::openAI);
  EXPECT_EQ(h.s().providers().selectedPowerModeProvider.get(), AIProvider::openAI);
}

// No key, no download, no sheet: the device's recogniser is stored and chosen, and the Record
// button is there at once. A second tap changes nothing more.
TEST(HomeView, OnDeviceFreeSetsUpTheRecogniserAtOnce) {
  Home h;
  // Selected but without a stored configuration, so the setup view is what the screen starts with.
  h.s().providers().selectedTranscriptionProvider = AIProvider::openAI;
  auto host = h.host();
  ASSERT_TRUE(host->exists(byId("setupRequired")));
  for (int tap = 0; tap < 2; ++tap) {
    // Moves the selection away while the recogniser's record stays. The second round must
    // therefore select it again without storing another record.
    if (tap == 1) h.s().providers().selectedTranscriptionProvider = AIProvider::deepgram;
    // After the first round the stored record makes the screen ready and the setup view is gone,
    // so the second round calls the store's function directly.
    if (host->exists(byId("setup.onDevice"))) host->tap(byId("setup.onDevice"));
    else h.s().providers().useOnDeviceSpeech();
    host->pump();
    EXPECT_FALSE(host->presentedSheet()) << tap;
    EXPECT_FALSE(h.editorConfig) << tap;
    EXPECT_EQ(h.s().providers().selectedTranscriptionProvider.get(), AIProvider::appleSpeech) << tap;
    const auto stored = h.s().providers().configuredAIProviders.get();
    // One record after the second round too, which shows that repeating the setup adds no
    // duplicate.
    ASSERT_EQ(stored.size(), 1u) << tap;
    EXPECT_EQ(stored[0].provider, AIProvider::appleSpeech);
    EXPECT_TRUE(stored[0].usageCategories.contains(ProviderUsageCategory::transcription));
    EXPECT_EQ(stored[0].apiKey, "");
    EXPECT_TRUE(HomeView::hasConfiguredProvider(h.s()));
    EXPECT_TRUE(host->exists(byId("home.record"))) << tap << host->dump();
  }
}

TEST(QuickStatsCard, TimeAndWordFormats) {
  struct Time {
    double seconds;
    const char* text;
  };
  // Seconds are cut off, not rounded: 59.9 gives "0m" and 3599 gives "59m". From 3600 on hours
  // appear with their minutes, 5400 being "1h 30m", and they do not turn into days: 90000 / 3600
  // is "25h 0m".
  for (const Time& c : {Time{0, "0m"}, Time{59.9, "0m"}, Time{60, "1m"}, Time{3599, "59m"}, Time{3600, "1h 0m"},
                        Time{5400, "1h 30m"}, Time{90000, "25h 0m"}})
    EXPECT_EQ(QuickStatsCard::timeText(c.seconds), c.text) << c.seconds;
  struct Words {
    std::int64_t n;
    const char* text;
  };
  // The unit is chosen before rounding. 999999 is still below a million, so it is divided by 1000,
  // and 999.999 is shown as "1000.0K".
  for (const Words& c : {Words{0, "0"}, Words{999, "999"}, Words{1000, "1.0K"}, Words{999999, "1000.0K"},
                         Words{1000000, "1.0M"}, Words{2500000, "2.5M"}})
    EXPECT_EQ(QuickStatsCard::wordsText(c.n), c.text) << c.n;
  // Dictations and uses: whole up to six digits, which fit a quarter of the card at 390 points;
  // seven would be broken inside the number by the page.
  for (const Words& c : {Words{0, "0"}, Words{1000, "1000"}, Words{999999, "999999"}, Words{1000000, "1.0M"},
                         Words{1049999, "1.0M"}, Words{12345678, "12.3M"}})
    EXPECT_EQ(QuickStatsCard::countText(c.n), c.text) << c.n;
  TranscriptionRecord r;
  // Two spaces in a row do not produce an empty word, so this counts as two.
  r.text = "one  two";
  EXPECT_EQ(QuickStatsCard::words(r), 2);
  // A line break does not separate words here, so this text counts as one.
  r.text = "two\nlines";
  EXPECT_EQ(QuickStatsCard::words(r), 1);
  // A stored word count takes precedence over the text: the record still holds the line above, yet
  // 12 is returned.
  r.costBreakdown = CostBreakdown{};
  r.costBreakdown->wordCount = 12;
  EXPECT_EQ(QuickStatsCard::words(r), 12);
}

TEST(QuickStatsCard, SumsTheWholeHistoryAndEveryPowerModeAtEachRedraw) {
  Home h;
  auto host = h.host();
  // Reads the tree as it was last built, so a change in the store shows up only after a pump.
  auto stat = [&](const char* label) { return host->textOf(host->get(byId(std::string("stat.") + label))); };
  EXPECT_EQ(stat("Transcriptions"), "0 Transcriptions");
  EXPECT_EQ(stat("Time"), "0m Time");
  // Expected sums: 1800 + 1800 = 3600 seconds, shown as "1h 0m", and 3 + 1 = 4 words.
  TranscriptionRecord a, b;
  a.text = "three words here";
  a.duration = 1800;
  b.text = "x";
  b.duration = 1800;
  h.history.saveTranscription(a);
  h.history.saveTranscription(b);
  PowerMode active, archived;
  active.usageCount = 3;
  archived.usageCount = 4;
  // Archived modes still count, so the total of uses is 3 + 4 = 7.
  archived.isArchived = true;
  h.s().powerModes = std::vector<PowerMode>{active, archived};  // a redraw; the history is read again
  host->pump();
  EXPECT_EQ(stat("Transcriptions"), "2 Transcriptions");
  EXPECT_EQ(stat("Power Modes"), "7 Power Modes");
  EXPECT_EQ(stat("Time"), "1h 0m Time");
  EXPECT_EQ(stat("Words"), "4 Words");
}

TEST(TethraHomeCard, DerivedTexts) {
  struct Case {
    std::optional<double> seconds;
    const char* text;
  };
  // Minutes are not carried into hours, so 3600 seconds is "60:00"; seconds get two digits, as in
  // "1:01" for 61. Fractions are dropped, so 9.7 reads "0:09", and an absent value means no limit.
  for (const Case& c : {Case{std::nullopt, "No time limit"}, Case{3600, "60:00"}, Case{900, "15:00"}, Case{61, "1:01"}, Case{9, "0:09"},
                        Case{9.7, "0:09"}, Case{1, "0:01"}})
    EXPECT_EQ(tethraRemainingTimeText(c.seconds), c.text);
  // The app is the running session's own: none without a suite, without a name, or for a
  // session started with none; an earlier session's last used app is not it.
  testing::SettingsHome home;
  auto suite = home.suite();
  // A null suite is accepted and treated like one without a name.
  EXPECT_EQ(tethraSessionAppName(nullptr), std::nullopt);
  EXPECT_EQ(tethraSessionAppName(suite), std::nullopt);
  suite->set(platform::PropertyListValue(std::string(R"({"bundleId":"b","name":"Notes"})")), std::string(Constants::Keys::tethraLastUsedApp));
  EXPECT_EQ(tethraSessionAppName(suite), std::nullopt);
  // An empty name stored in the suite counts as no name.
  suite->set(platform::PropertyListValue(std::string("")), std::string(Constants::Keys::tethraWidgetTargetAppName));
  EXPECT_EQ(tethraSessionAppName(suite), std::nullopt);
  suite->set(platform::PropertyListValue(std::string("Notes")), std::string(Constants::Keys::tethraWidgetTargetAppName));
  EXPECT_EQ(tethraSessionAppName(suite), "Notes");
}

TEST(TethraHomeCard, ShowsTheSessionAndItsButtonActsOnTheStateAtTheTap) {
  Home h;
  int starts = 0;
  // The callback counts requests to start, so a test can tell a start from a stop without starting
  // a session.
  TestHost host(TethraHomeCard{h.manager.get(), [&] { ++starts; }, h.t.home.suite()});
  EXPECT_EQ(host.textOf(host.get(byId("tethraCard.status"))), "Click Start to enable background dictation");
  EXPECT_EQ(orvale::testing::phoneWording(host.textOf(host.tree())), std::nullopt);
  EXPECT_TRUE(host.exists(bySymbol("link.circle")));
  host.tap(byId("tethraCard.button"));
  EXPECT_EQ(starts, 1);

  // The duration is set before the session starts. After one second 900 - 1 = 899 remain, which is
  // 14 * 60 + 59 and reads "14:59".
  h.t.keyboard->set(900, std::string(Constants::Keys::tethraSessionDuration));
  h.manager->startSession(kWhatsApp);
  h.t.tick(1);
  host.pump();
  EXPECT_TRUE(host.exists(byId("tethraCard.badge")));
  EXPECT_EQ(host.textOf(host.get(byId("tethraCard.status"))), "WhatsApp • 14:59");
  EXPECT_EQ(host.textOf(host.get(byId("tethraCard.button"))), "Stop");
  // Set directly on the manager; after a redraw the card must show the recording mark.
  h.manager->isRecording = true;
  host.pump();
  EXPECT_TRUE(host.exists(byId("tethraCard.recording")));

  // Drawn as Stop, but the session ends before the tap lands: the tap starts one.
  const Node stop = host.get(byId("tethraCard.button"));
  // No pump follows, so the node saved above is still the one drawn as Stop, and only the
  // handler's own look at the manager can tell that the session is over.
  h.manager->endSession();
  host.send(stop, Event{});
  EXPECT_EQ(starts, 2);
  // A running session again, this time drawn before the tap, so the same button now has to end it.
  h.manager->startSession(kWhatsApp);
  host.pump();
  HapticRecorder haptics;
  host.tap(byId("tethraCard.button"));
  EXPECT_FALSE(h.manager->isSessionActive.get());
  // The recorder was created after the session had started, so the one medium impact belongs to
  // the stopping tap.
  EXPECT_EQ(haptics.events(), (std::vector<HapticEvent>{{"impact", "medium", 1}}));
  EXPECT_EQ(host.textOf(host.get(byId("tethraCard.button"))), "Start");
}

}  // namespace
}  // namespace orvale
