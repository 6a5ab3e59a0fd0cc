// What the keyboard reads of the app's lists and how it turns the user's actions into requests:
// the requests part directly, and the main button and the Return key that the view model decides.
#include "keyboard/KeyboardTestSupport.h"

#include <gtest/gtest.h>

using namespace orvale;
using namespace orvale::keyboard;
using orvale::keyboard::testing::KeyboardHome;
namespace K = Constants::Keys;
namespace E = Constants::EditMode;

namespace {

// One record for transcription with a non-empty key, which is enough for hasProvider() to be true.
// Tests store it to get past the setup screen.
constexpr const char* kOpenAI = R"([{"provider":"openai","apiKey":"configured","usageCategories":["transcription"]}])";
// The text form of the first preset's id, so it matches contexts->at(0).
const char* kWork = "00000000-0000-0000-0000-000000000001";

// Each test gets a new fixture, so nothing stored or logged carries over. The loop and clock are
// declared before the home, which is constructed from them and destroyed before them.
struct AppRequestsTest : ::testing::Test {
  boost::asio::io_context loop;
  platform::ManualClock clock;
  KeyboardHome t{loop, clock};

  std::shared_ptr<KeyboardViewModel> open() {
    // Values stored before this call are seen by the new view model. Those stored later need a
    // refresh or an action that reads again.
    auto vm = t.open();
    t.pump();
    return vm;
  }
  std::string lastURL() {
    // openURL only queues its coroutine, so the loop must be pumped before the list of opened URLs
    // is read. An empty result means that nothing has been opened so far.
    t.pump();
    return t.openedURLs.empty() ? std::string() : t.openedURLs.back();
  }
};

}  // namespace

// Presses the main button three times with more selected each time, and compares whole URLs so
// that both the presence and the order of the items are fixed.
TEST_F(AppRequestsTest, TheRecordURLCarriesItsItemsInOrder) {
  t.appSetRawJSON(K::configuredAIProviders, kOpenAI);
  auto vm = open();
  vm->handleMainAction();
  EXPECT_EQ(lastURL(), "orvale://record?translate=false");

  const auto templateId = *platform::UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  vm->requests.selectContext(vm->requests.contexts->at(0));
  vm->requests.selectedLanguage = Language::french;
  vm->requests.selectedCustomTemplateId = templateId;
  vm->handleMainAction();  // translation off: no target
  EXPECT_EQ(lastURL(), std::string("orvale://record?translate=false&contextId=") + kWork +
                           "&template=E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  // With translation on, the target appears between the context and the template; the language had
  // been set to French before the previous press, which left it out.
  vm->requests.isTranslationEnabled = true;
  vm->handleMainAction();
  EXPECT_EQ(lastURL(), std::string("orvale://record?translate=true&contextId=") + kWork +
                           "&target=fr&template=E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  // The main button stored the selections for the app.
  EXPECT_EQ(t.stored(K::selectedTargetLanguage), "fr");
  EXPECT_TRUE(t.appSuite->boolForKey(std::string(K::isTranslationEnabled)));
  EXPECT_EQ(t.stored(K::activeContextId), kWork);
  // The outcome is logged by the coroutine, so this holds only because lastURL() has already
  // pumped the loop.
  EXPECT_TRUE(t.logged("URL opened successfully"));
}

TEST_F(AppRequestsTest, TheLastUsedAppIsStoredForTheAutomaticReturn) {
  t.appSetRawJSON(K::configuredAIProviders, kOpenAI);
  t.appSetRawJSON(K::tethraLastUsedApp, R"({"bundleId":"com.slack.Slack","name":"Slack"})");
  // Plays a scheme left behind by an earlier app. The last-used app stored above has none, so the
  // key must be gone after the request, while the name and bundle id are written.
  t.appSet(Constants::Record::sourceAppURLScheme, "old://");
  auto vm = open();
  vm->handleMainAction();
  EXPECT_EQ(t.stored(Constants::Record::sourceAppName), "Slack");
  EXPECT_EQ(t.stored(Constants::Record::sourceAppBundleId), "com.slack.Slack");
  EXPECT_FALSE(t.has(Constants::Record::sourceAppURLScheme));
}

// The provider check comes before the session check: a running session does not start dictation
// while there is nothing to transcribe with.
TEST_F(AppRequestsTest, WithoutAProviderTheMainButtonOpensSetupEvenInASession) {
  t.startSession();
  auto vm = open();
  vm->handleMainAction();
  EXPECT_EQ(lastURL(), "orvale://setup");
  EXPECT_FALSE(vm->isTethraRecording.get());

  // The same record as kOpenAI but with an empty key: it is found for transcription yet does not
  // count as configured.
  t.appSetRawJSON(K::configuredAIProviders, R"([{"provider":"openai","apiKey":"","usageCategories":["transcription"]}])");
  vm->refreshState();
  EXPECT_FALSE(vm->requests.hasProvider());
  t.appSetRawJSON(K::configuredAIProviders, R"([{"provider":"applespeech","apiKey":"","usageCategories":["transcription"]}])");
  vm->refreshState();
  EXPECT_TRUE(vm->requests.hasProvider());  // the on-device recogniser needs no key
  // No transcription provider is selected here, so the name comes from the record's identifier by
  // way of capitalisation and not from the engine's display name.
  EXPECT_EQ(vm->requests.transcriptionProvider.get()->name, "Applespeech");
}

// The app set up while the keyboard's page stayed open beside it: the main button looks again
// and dictates at once, and the periodic check puts the warning face away without a click; the
// recogniser chosen in Default Providers needs no provider record.
TEST_F(AppRequestsTest, AKeyboardOpenWhileTheAppIsSetUpFollowsIt) {
  t.startSession();
  auto vm = open();
  EXPECT_FALSE(vm->requests.hasProvider());
  // Stored after the keyboard opened and with no refresh, so only the status check can have
  // noticed it.
  t.appSet(K::selectedTranscriptionProvider, std::string("applespeech"));
  vm->performStatusCheck();
  EXPECT_TRUE(vm->requests.hasProvider());
  // Choosing "openai" with no record takes the provider away again. That reset makes the next
  // expectation depend on the Full Access change alone.
  t.appSet(K::selectedTranscriptionProvider, std::string("openai"));
  vm->refreshState();
  // Not followed by a refresh: turning Full Access off and on again has to do the reading.
  t.appSet(K::selectedTranscriptionProvider, std::string("applespeech"));
  vm->setHasFullAccess(false);
  vm->setHasFullAccess(true);
  EXPECT_TRUE(vm->requests.hasProvider()) << "Full Access turned on: the face looks again";
  t.appSet(K::selectedTranscriptionProvider, std::string("openai"));
  vm->refreshState();
  EXPECT_FALSE(vm->requests.hasProvider());
  // The record is stored while the view model still believes there is no provider. The press must
  // read again before deciding, or it would open setup instead of starting the recording.
  t.appSetRawJSON(K::configuredAIProviders, kOpenAI);
  vm->handleMainAction();
  EXPECT_NE(lastURL(), "orvale://setup");
  EXPECT_TRUE(vm->isTethraRecording.get());
}

// A Whisper or Parakeet model chosen as the transcription provider counts once it is ready and
// switched on, with no provider record at all; one still downloading, or switched off, does not.
TEST_F(AppRequestsTest, AReadyOnDeviceEngineThatDictationUsesIsAProvider) {
  struct Case {
    const char* selected;
    const char* key;
    const char* config;
    bool provider;
    const char* name;
  };
  // The first Whisper row is the accepted one. The next two each change one condition, the status
  // or the switch, to show that both are needed.
  const Case cases[] = {
      {"whisperkit", "whisperKitConfig",
       R"({"selectedModel":"base","status":"ready","downloadProgress":1,"downloadedBytes":147951465,"isEnabled":true})", true,
       "On-Device Whisper"},
      {"whisperkit", "whisperKitConfig",
       R"({"selectedModel":"base","status":"downloading","downloadProgress":0.4,"downloadedBytes":1000,"isEnabled":true})", false, ""},
      {"whisperkit", "whisperKitConfig",
       R"({"selectedModel":"base","status":"ready","downloadProgress":1,"downloadedBytes":147951465,"isEnabled":false})", false, ""},
      {"parakeetMLX", "parakeetMLXConfig",
       R"({"isEnabled":true,"status":"ready","modelId":"mlx-community/parakeet-tdt-0.6b-v3","outputFormat":"txt"})", true,
       "On-Device Parakeet"},
  };
  for (const auto& c : cases) {
    // An empty record list makes sure that a provider can come only from the engine's own
    // settings. The Whisper settings of the earlier rows are still stored during the Parakeet row
    // and do not matter, since only the selected engine's settings are read.
    t.appSetRawJSON(K::configuredAIProviders, "[]");
    t.appSet(K::selectedTranscriptionProvider, std::string(c.selected));
    t.appSetRawJSON(c.key, c.config);
    // A new view model for each row, so the result comes from a first load and not from state left
    // by the row before.
    auto vm = open();
    EXPECT_EQ(vm->requests.hasProvider(), c.provider) << c.selected << " " << c.config;
    // Looked at only when a provider is expected: with none, the optional is empty and must not be
    // dereferenced.
    if (c.provider) EXPECT_EQ(vm->requests.transcriptionProvider.get()->name, c.name);
  }
}

TEST_F(AppRequestsTest, TheFirstTranscriptionProviderIsShown) {
  // The first record is usable but serves formatting, so it is passed over. Of the two
  // transcription records, the earlier one wins.
  t.appSetRawJSON(K::configuredAIProviders,
                  R"([{"provider":"anthropic","apiKey":"configured","usageCategories":["formatting"]},
                      {"provider":"deepgram","apiKey":"configured","transcriptionModel":"nova-3","usageCategories":["transcription"]},
                      {"provider":"openai","apiKey":"configured","usageCategories":["transcription"]}])");
  auto vm = open();
  // ASSERT ends the test here if there is no provider, before the lines below dereference the
  // optional.
  ASSERT_TRUE(vm->requests.transcriptionProvider.get());
  EXPECT_EQ(vm->requests.transcriptionProvider.get()->name, "Deepgram");
  EXPECT_EQ(vm->requests.transcriptionProvider.get()->model, "nova-3");
}

TEST_F(AppRequestsTest, InASessionTheMainButtonDictatesEditsOrFallsBack) {
  t.appSetRawJSON(K::configuredAIProviders, kOpenAI);
  t.startSession();
  auto vm = open();
  vm->requests.isEditModeEnabled = true;  // an empty field: dictates normally
  vm->handleMainAction();
  EXPECT_TRUE(vm->isTethraRecording.get());
  EXPECT_TRUE(t.logged("Edit mode enabled but no text in field - using normal transcription"));
  // While a recording runs, the press means stop. Edit mode is still on at this point and does not
  // change that.
  vm->handleMainAction();  // stops, whatever the edit mode
  EXPECT_FALSE(vm->isTethraRecording.get());
  EXPECT_TRUE(t.logged("Stopping Tethra recording"));

  // The inline edit writes and synchronises its keys before the app is told.
  t.field->setText("hello world");
  std::optional<std::string> seenOriginal;
  // The value is captured inside the observer, at the moment the app is told. Reading the suite
  // after the press would not show that the key was written before the notification.
  t.app.observe(std::string(Constants::TethraNotifications::startEdit),
                [&] { seenOriginal = t.appSuite->stringForKey(std::string(E::tethraEditOriginalText)); });
  vm->handleMainAction();
  ASSERT_TRUE(t.waitFor([&] { return seenOriginal.has_value(); }));
  EXPECT_EQ(seenOriginal, "hello world");
  EXPECT_TRUE(t.appSuite->boolForKey(std::string(E::lastResultWasEdit)));
  // The inline edit begins by recording the spoken instruction, so the field keeps its text for
  // now.
  EXPECT_EQ(vm->tethraProcessingStatus.get(), "recording");
  EXPECT_EQ(t.field->text(), "hello world");

  // A stale session falls back to the app.
  vm->isTethraRecording = false;
  vm->requests.isEditModeEnabled = false;
  // Starts a session the view model no longer accepts. The recording flag was cleared above so
  // that the press counts as a start and not as a stop, and edit mode was switched off so that the
  // plain recording URL is expected.
  t.startSession(700);
  vm->handleMainAction();
  EXPECT_TRUE(t.logged("Tethra session invalid - falling back to app workflow"));
  EXPECT_EQ(lastURL(), "orvale://record?translate=false");
}

TEST_F(AppRequestsTest, AnEditThroughTheAppIsOnDiskBeforeTheURLOpens) {
  auto vm = open();
  vm->requests.requestEditViaApp();
  // An edit needs text in the field; without any, the request ends before it writes a key or opens
  // a URL.
  EXPECT_TRUE(t.openedURLs.empty());  // empty field
  t.field->setText("draft");
  t.openedURLs.clear();
  std::optional<std::string> atOpen;
  t.withOpener = true;
  auto deps = t.dependencies();
  // This opener reads the suite while the URL is being opened, which is when the app would read
  // it. Checking afterwards would not prove the order.
  deps.openURL = [&](std::string url) -> boost::asio::awaitable<bool> {
    atOpen = t.appSuite->stringForKey(std::string(E::pendingEditText));
    t.openedURLs.push_back(url);
    co_return true;
  };
  // The opener is passed in at creation, so a second view model is needed to use the replaced one.
  // It is created directly and not by open(), so its host field has to be set by hand; without a
  // field the request would return at once.
  auto vm2 = KeyboardViewModel::create(deps);
  vm2->textDocumentProxy = t.field;
  vm2->requests.requestEditViaApp();
  EXPECT_EQ(lastURL(), "orvale://edit");
  EXPECT_EQ(atOpen, "draft");
}

// Without a session the edit goes through the app's edit screen; when the keyboard comes back
// (perhaps as a new process) the edited text replaces the field, unless the user typed since.
TEST_F(AppRequestsTest, AnEditThroughTheAppReplacesTheFieldItWasSentFrom) {
  struct Case {
    const char* name;
    std::optional<std::string> typedMeanwhile;  // the field when the keyboard returns
    std::string expectedField;
    std::optional<std::string> expectedPasteboard;
  };
  // In the first row the field still equals the text that was sent, so the result replaces it. In
  // the second it differs, so the typed text stays and the result goes to the pasteboard instead.
  const std::vector<Case> cases{
      {"field as it was sent", std::nullopt, "Hello, world.", std::nullopt},
      {"user typed meanwhile", "helo wrld and more", "helo wrld and more", "Hello, world."},
  };
  t.appSetRawJSON(K::configuredAIProviders, kOpenAI);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one fixture, so the pasteboard and the field are put back to a known state
    // first.
    t.pasteboard->clear();
    t.field->userDidEdit("helo wrld", 4);
    auto sender = open();
    sender->isEditModeEnabled = true;
    sender->handleMainAction();
    ASSERT_EQ(lastURL(), "orvale://edit");

    // The app's router takes the text; its orchestrator finishes the edit for the keyboard.
    EXPECT_EQ(t.stored(E::pendingEditText), "helo wrld");
    // From here the test plays the app: it takes the pending text and leaves a finished result
    // marked for automatic insertion. The original text is left in place, since the keyboard
    // compares the field with it on return.
    t.appSuite->removeObject(std::string(E::pendingEditText));
    t.appSetRawJSON(Constants::KeyboardKeys::processingStatus,
                    R"({"isProcessing":false,"currentStep":"complete","retryAttempt":0,"maxRetries":3,
                        "pendingAutoInsert":true,"lastCompletedText":"Hello, world."})");
    t.appSet(E::lastResultWasEdit, true);

    if (c.typedMeanwhile) t.field->userDidEdit(*c.typedMeanwhile, 4);
    // A second view model has no memory of the request, so the decision to replace the field can
    // rest only on what is stored.
    auto returned = open();
    returned->checkProcessingStatus();
    EXPECT_EQ(t.field->text(), c.expectedField);
    EXPECT_EQ(t.pasteboard->string(), c.expectedPasteboard);
    // The edit markers and the insertion flag are cleared in both rows, whether the result reached
    // the field or the pasteboard.
    EXPECT_FALSE(t.has(E::lastResultWasEdit));
    EXPECT_FALSE(t.has(E::tethraEditOriginalText));
    EXPECT_FALSE(returned->processingStatus->pendingAutoInsert);
  }
}

TEST_F(AppRequestsTest, ContextsAreThePresetsThenTheUsersOwn) {
  // Four stored entries: one marked as a preset, one that has a preset's id but no mark, and two
  // whose ids differ only in letter case and so parse to the same UUID. With the three presets
  // that makes five contexts: the merged pair takes one place and the marked entry none.
  t.appSetRawJSON(K::contexts, std::string(R"([
      {"id":")") + kWork + R"(","name":"Stored work","icon":"x","isPreset":true,"aiAutocorrectEnabled":false},
      {"id":"00000000-0000-0000-0000-000000000003","name":"Mine","icon":"🎨","enterRunsContext":true},
      {"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"First","icon":"a"},
      {"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","name":"Second","icon":"b","enterSendsMessage":false,"futureKey":1}])");
  t.appSet(K::activeContextId, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  auto vm = open();
  const auto& list = vm->requests.contexts.get();
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].name, "Work");  // preset names and icons are the keyboard's own
  EXPECT_FALSE(list[0].aiAutocorrectEnabled);
  EXPECT_TRUE(list[1].aiAutocorrectEnabled);
  EXPECT_EQ(list[2].name, "Creative");
  EXPECT_TRUE(list[2].enterRunsContext);  // lent by the stored entry with its id
  EXPECT_FALSE(list[2].aiAutocorrectEnabled);
  EXPECT_EQ(list[3].name, "Mine");  // not marked preset: listed as the user's own too
  EXPECT_EQ(list[4].name, "Second");  // the later entry of one id wins
  EXPECT_FALSE(list[4].enterSendsMessage);
  ASSERT_TRUE(vm->requests.activeContext.get());
  // The active id resolves to the merged entry, so it shows the values of the later duplicate.
  EXPECT_EQ(vm->requests.activeContext.get()->name, "Second");

  // An entry without an icon is not accepted, which leaves the three presets. The active id is not
  // a UUID, so the context that was active before the refresh is cleared.
  t.appSetRawJSON(K::contexts, R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"No icon"}])");
  t.appSet(K::activeContextId, "not a uuid");
  vm->refreshState();
  EXPECT_EQ(vm->requests.contexts->size(), 3u);
  EXPECT_FALSE(vm->requests.activeContext.get());
}

TEST_F(AppRequestsTest, ListsFallBackWhenAbsentOrUnreadable) {
  // Valid but empty, which leads to the built-in apps just as a missing list would.
  t.appSetRawJSON(K::tethraApps, "[]");
  t.appSetRawJSON(Constants::KeyboardKeys::pendingAudioQueue,
                  R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5A"},
                      {"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5B"}])");
  t.appSetRawJSON(K::customTemplates, R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"Memo","icon":"📝","prompt":"p"}])");
  auto vm = open();
  EXPECT_EQ(vm->requests.tethraApps.get(), KeyboardAppRequests::defaultTethraApps());
  EXPECT_EQ(vm->requests.tethraApps->at(0).urlScheme, "whatsapp://");
  EXPECT_EQ(vm->requests.pendingAudioCount.get(), 3);
  ASSERT_EQ(vm->requests.customTemplates->size(), 1u);

  vm->requests.selectedCustomTemplateId = vm->requests.customTemplates->at(0).id;
  EXPECT_EQ(vm->requests.currentModeName(), "Memo");
  EXPECT_EQ(vm->requests.modeIcon(), "📝");
  // An id that belongs to no template: the name and icon must come from the formatting mode
  // instead of being empty.
  vm->requests.selectedCustomTemplateId = platform::UUID::random();
  vm->requests.selectedMode = FormattingMode::formal;
  EXPECT_EQ(vm->requests.currentModeName(), "Formal");
  EXPECT_EQ(vm->requests.modeIcon(), "briefcase.fill");

  // A copy and not a reference, since the refresh below replaces the list and the old ids are
  // still needed for comparison.
  const auto firstIds = vm->requests.powerModes.get();
  // The refresh must drop the earlier "Memo" template when the new text cannot be read, not keep
  // it.
  t.appSetRawJSON(K::customTemplates, R"([{"id":"x"}])");
  vm->refreshState();
  EXPECT_TRUE(vm->requests.customTemplates->empty());
  EXPECT_NE(vm->requests.powerModes->at(0).id, firstIds.at(0).id);  // fresh ids each refresh
  EXPECT_EQ(vm->requests.powerModes->at(3).name, "Ideas");
}

// The result tells the caller whether the key has been dealt with; on false the caller inserts the
// newline itself. Contexts are assigned directly, not through selectContext, so nothing is stored
// for the app.
TEST_F(AppRequestsTest, TheReturnKey) {
  auto vm = open();
  EXPECT_FALSE(vm->handleReturnKey());  // no context
  KeyboardContext sends{platform::UUID::random(), "Chat", "c", true, false, false};
  vm->requests.activeContext = sends;
  t.field->setText("hi");
  EXPECT_TRUE(vm->handleReturnKey());
  EXPECT_EQ(t.field->text(), "hi\n");  // exactly one newline, inserted here
  // With both Return switches off, an active context changes nothing and the key is left to the
  // caller.
  sends.enterSendsMessage = false;
  vm->requests.activeContext = sends;
  EXPECT_FALSE(vm->handleReturnKey());
  // Both Return switches are on here. With text in the field, the context is run and processing
  // begins; with an empty field, the key goes back to the caller.
  KeyboardContext runs{platform::UUID::random(), "Run", "r", true, true, false};
  vm->requests.activeContext = runs;
  t.field->setText("");
  EXPECT_FALSE(vm->handleReturnKey());  // nothing to process: the caller inserts the newline
  t.field->setText("text");
  EXPECT_TRUE(vm->handleReturnKey());
  EXPECT_TRUE(vm->isAIProcessing.get());
}

TEST_F(AppRequestsTest, TheTethraStartURLEncodesEveryValue) {
  struct Case {
    KeyboardTethraApp app;
    std::string url;
  };
  for (const auto& c : std::vector<Case>{
           {{"net.whatsapp.WhatsApp", "WhatsApp", "whatsapp://", std::nullopt},
            "orvale://tethra?action=start&bundleId=net.whatsapp.WhatsApp&app=WhatsApp&scheme=whatsapp://"},
           {{"com.example.app", "My App", std::nullopt, std::nullopt},
            "orvale://tethra?action=start&bundleId=com.example.app&app=My%20App"},
           {{"a&x=1", "Tom & Jerry", "tj://?a=b+c", std::nullopt},
            "orvale://tethra?action=start&bundleId=a%26x%3D1&app=Tom%20%26%20Jerry&scheme=tj://?a%3Db%2Bc"},
       })
    EXPECT_EQ(KeyboardAppRequests::tethraStartURL(c.app), c.url);

  // The same first app once more, now through the view model and the opener, to show that the
  // built URL arrives unchanged.
  auto vm = open();
  vm->requests.startTethraSessionViaApp(KeyboardAppRequests::defaultTethraApps()[0]);
  EXPECT_EQ(lastURL(), "orvale://tethra?action=start&bundleId=net.whatsapp.WhatsApp&app=WhatsApp&scheme=whatsapp://");
  EXPECT_TRUE(t.logged("Starting Tethra session for WhatsApp"));
  vm->requests.endTethraSessionViaApp();
  EXPECT_EQ(lastURL(), "orvale://tethra-end");
  // The opener now reports failure. The URL is still recorded as asked for, and the error is
  // logged once lastURL() has run the coroutine.
  t.urlOpensSucceed = false;
  vm->requests.runPowerMode(vm->requests.powerModes->at(0));
  EXPECT_EQ(lastURL(), "orvale://powermode?id=" + vm->requests.powerModes->at(0).id.uuidString() + "&autostart=true");
  EXPECT_TRUE(t.logged("Failed to open URL"));
}

TEST_F(AppRequestsTest, WithoutAnApplicationNothingOpens) {
  t.withOpener = false;
  auto vm = open();
  vm->requests.endTethraSessionViaApp();
  // No pumping is needed: without an opener the message is logged directly by the call and no
  // coroutine is started.
  EXPECT_TRUE(t.logged("Could not get shared application"));
}

TEST_F(AppRequestsTest, SelectionsAreWrittenForTheApp) {
  auto vm = open();
  vm->requests.selectContext(vm->requests.contexts->at(1));
  // Ends in 2 because the second preset, Personal, was selected.
  EXPECT_EQ(t.stored(K::activeContextId), "00000000-0000-0000-0000-000000000002");
  vm->requests.selectContext(std::nullopt);
  EXPECT_FALSE(t.has(K::activeContextId));
  vm->requests.isTranslationEnabled = true;
  vm->requests.selectedLanguage = Language::german;
  vm->requests.setTranslation();
  EXPECT_EQ(t.stored(K::selectedTargetLanguage), "de");
  // The mode was never changed, yet it is stored as well: setTranslation writes all three
  // selections together.
  EXPECT_EQ(t.stored(K::selectedMode), "raw");
  vm->requests.toggleEditMode();
  EXPECT_TRUE(vm->requests.isEditModeEnabled.get());
  // Changed in the suite with no refresh in between, and the very next toggle obeys it. The first
  // toggle's sound is therefore the only one recorded.
  t.appSet(Constants::KeyboardKeys::keyboardHapticFeedback, false);
  vm->requests.toggleEditMode();
  EXPECT_EQ(t.sounds(), std::vector<std::string>{"1520"});  // the second was silenced
}

// A provider and a running session are both in place, so the missing Full Access alone stops the
// request.
TEST_F(AppRequestsTest, WithoutFullAccessTheMicShowsTheNoticeAndAsksTheAppNothing) {
  t.appSetRawJSON(K::configuredAIProviders, kOpenAI);
  t.startSession();
  auto vm = open();
  vm->setHasFullAccess(false);
  vm->handleMainAction();
  vm->requestTranslation();
  EXPECT_TRUE(lastURL().empty());
  EXPECT_FALSE(vm->isTethraRecording.get());
  // The translation request is turned away before it changes any state; otherwise the switch would
  // have stayed on.
  EXPECT_FALSE(vm->requests.isTranslationEnabled.get());
  EXPECT_TRUE(vm->showFullAccessNotice.get());
  EXPECT_TRUE(t.logged("Voice dictation needs Full Access"));
  // Dismissed, it stays away until the mic is asked again.
  vm->showFullAccessNotice = false;
  vm->handleMainAction();
  EXPECT_TRUE(vm->showFullAccessNotice.get());
  // Full Access on: the notice goes and the mic dictates.
  vm->setHasFullAccess(true);
  EXPECT_FALSE(vm->showFullAccessNotice.get());
  vm->handleMainAction();
  EXPECT_TRUE(vm->isTethraRecording.get());
  // A recording that is running stops even once Full Access went off.
  vm->setHasFullAccess(false);
  // Stopping is allowed without Full Access, so a running recording cannot be stranded, and it
  // does not bring the notice back.
  vm->handleMainAction();
  EXPECT_FALSE(vm->isTethraRecording.get());
  EXPECT_TRUE(t.logged("Stopping Tethra recording"));
  EXPECT_FALSE(vm->showFullAccessNotice.get());
}

TEST_F(AppRequestsTest, TheViewModelPublishesThePartsStateAsItsOwn) {
  auto vm = open();
  int announced = 0;
  // The counter is declared before the connection, so it outlives the callback that refers to it.
  // The connection ends with the test's scope.
  platform::ScopedConnection observing = vm->objectDidChange().connect([&] { ++announced; });
  vm->requests.selectContext(vm->requests.contexts->at(1));
  vm->requests.toggleEditMode();
  // No queue is stored, so the count is set from 0 to 0 and is still announced: assigning is what
  // counts, not a different value. Each of the three calls assigns one published member, which
  // gives exactly three announcements.
  vm->requests.loadPendingAudioCount();
  EXPECT_EQ(announced, 3);
  // Read through the view model's own members and not through `requests`, to show that both give
  // the same state.
  ASSERT_TRUE(vm->activeContext.get());
  EXPECT_EQ(vm->activeContext.get()->name, "Personal");
  EXPECT_TRUE(vm->isEditModeEnabled.get());
}
