// The dictation screen with its real orchestrators: the live one over a scripted microphone
// and a WebSocket peer, the batch one over a recorder of a prepared file and an HTTP peer.

#include "app/screens/home/RecordingView.h"

#include "app/dictation/RecordingSessionTestSupport.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "core/Constants.h"
#include "platform/store/UserDefaults.h"
#include "platform/json/JSONCoding.h"
#include "platform/ui/Haptics.h"
#include "platform/ui/TestHost.h"

#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <thread>

namespace orvale {
namespace {

using namespace ui;
using namespace std::chrono_literals;
using testing::BodyStep;
using testing::Reply;
using testing::WebSocketScript;
using Streaming = StreamingTranscriptionOrchestrator::StreamingState;

using testing::deepgramSession;
using testing::RefusingRecords;

// A whole Messages API reply whose text block, "Dear team, hello.", is what the tests look for on
// the pasteboard. Its usage of one token each way does not enter the expected cost: the first test
// counts 50 input and 75 output tokens instead.
const char* kRecordingAnthropicReply =
    R"({"id":"m","type":"message","role":"assistant","model":"c","content":[{"type":"text","text":"Dear team, hello."}],"stop_reason":"end_turn","usage":{"input_tokens":1,"output_tokens":1}})";

// What presents the screen: its flag, and whether a Tethra session runs.
struct Presenter final : platform::ObservableObject {
  // Opens the cover when set. The screen closes itself by writing false through the binding it was
  // given, so reading this flag tells a test whether the screen has gone.
  platform::Published<bool> shown{this, false};
  // Lent to the screen by address through `tethraSessionActive`, so setting it while the screen is
  // up must redraw it.
  platform::Published<bool> tethraActive{this, false};
};

// Declaration order matters here: `rig` is built from `h`, the references bind to members of
// `rig`, and `viewRecords` wraps `h.records`, so each must follow what it uses. The host is made
// in SetUp because its view builder captures the fixture.
struct RecordingScreen : ::testing::Test {
  testing::DictationHome h;
  testing::DictationRig rig{h};
  testing::CatalogueHome& catalogue = rig.catalogue;
  testing::FakePeer& peer = rig.peer;
  testing::LogRecorder& log = rig.log;
  Presenter presenter;
  HapticRecorder haptics;
  // Copied into a new RecordingView whenever the cover's content is built, as is `editText`. A
  // test sets both before present(), since the screen configures its orchestrators when it
  // appears.
  bool translate = false;
  std::optional<std::string> editText;
  std::unique_ptr<TestHost> host;
  std::shared_ptr<testing::SyntheticAudioInput>& input = rig.input;
  std::unique_ptr<AudioSessionManager>& manager = rig.manager;
  std::unique_ptr<testing::FakeRecorder>& recorder = rig.recorder;
  // Filled through `makeOrchestrators` when the screen asks for its pair. The tests hold it beside
  // the screen's own share, to read states and to drive reset() or cancel() from outside.
  DictationOrchestrators& made = rig.made;
  RefusingRecords viewRecords{h.records};  // what the screen itself stores a live result in

  SharedSettings& s() { return *h.settings; }

  void SetUp() override {
    // The root is a plain "Home" text carrying the cover, so a closed screen can be told by that
    // text being on show again. The builder reads `presenter` through `this`, which is why the
    // host must be gone before the fixture's members are.
    host = std::make_unique<TestHost>([this](Context& c) {
      return Text("Home").fullScreenCover(c.binding(presenter.shown), [this](Context&) {
        // The setter assigns to the same Published flag that opens the cover, so a close by the
        // screen and a close by the test take the same path.
        return ui::view(RecordingView{Binding<bool>([this] { return presenter.shown.get(); }, [this](bool b) { presenter.shown = b; }),
                                      translate, editText});
      });
    });
    // The host has to exist before this, because the rig runs on its loop and clock. Sharing the
    // clock is what turns host->advance(2.5) into a recording measured at 2.5 seconds.
    rig.attach(host->loop().get_executor(), host->clock());

    // Each member of the services is given a value here. One left empty would take its default,
    // which for the record store or the catalogue is the app's own shared object.
    RecordingViewServices services;
    services.makeOrchestrators = [this](SharedSettings& settings) { return rig.make(settings); };
    services.records = &viewRecords;
    services.pasteboard = h.pasteboard();
    services.catalogue = catalogue.manager.get();
    services.tethraSessionActive = &presenter.tethraActive;
    // A fixed waveform index and a jitter of zero take the chance out of what is drawn.
    services.randomWaveform = [] { return std::size_t{2}; };
    services.jitter = [] { return 0.0f; };
    services.log = log.logger();
    services.hostsLocalTranslation = false;
    // The empty deleter makes this shared pointer a mere borrower: `h` keeps owning the settings,
    // and a normal deleter would destroy them a second time.
    host->setEnvironmentObject(std::shared_ptr<SharedSettings>(h.settings.get(), [](SharedSettings*) {}));
    host->setEnvironmentObject(std::make_shared<RecordingViewServices>(std::move(services)));
  }
  // The order is the point. Clearing the flag and pumping takes the screen down while its loop
  // still works; then the test's shares of the orchestrators are dropped on that loop; then the
  // host goes, and the audio session manager after it.
  void TearDown() override {
    presenter.shown = false;
    host->pump();
    // The last shares go on the loop, as the app's own do: a run they end is cancelled there.
    boost::asio::post(host->loop(), [this] { made = {}; });
    // Runs the posted clearing. Without this pump the handler would still be queued when the host
    // is destroyed, and the orchestrators would not be released on the loop.
    host->pump();
    host.reset();
    manager.reset();
  }

  // Pumps the screen's loop until `done` holds (network replies arrive meanwhile).
  bool until(const std::function<bool()>& done, std::chrono::seconds limit = 10s) {
    // The limit counts real time, because the peer answers in real time. The screen's own timers
    // follow the host's clock, which the tests move with advance(), so waiting here does not use
    // up the one-second delay or the hide animation.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      // Pumping comes before the check, so `done` sees whatever has just been delivered to the
      // loop. The short sleep leaves the peer time to work between rounds.
      host->pump();
      if (done()) return true;
      std::this_thread::sleep_for(2ms);
    }
    // A timeout is reported to the caller and does not fail the test by itself, hence the
    // ASSERT_TRUE around the calls whose outcome later lines depend on.
    return false;
  }
  // The single pump is enough for the cover to be built and its appearance handled: the
  // configuration test checks the orchestrator right after this call, without waiting.
  void present() {
    presenter.shown = true;
    host->pump();
  }
  // Pushes constant-level buffers of 4800 samples, 14400 with the default of three, and pumps
  // after each so that the loop gets to run between them. Call it once the live state is
  // `streaming`, as the tests do.
  void speak(int buffers = 3) {
    for (int i = 0; i < buffers; ++i) {
      input->push(std::vector<float>(4800, 0.2f));
      host->pump();
    }
  }
  // Dereferences the orchestrator in `made`, so it needs a presented screen first; the same holds
  // for batchState().
  Streaming liveState() { return made.streaming->state.get(); }
  RecordingState batchState() { return made.batch->state.get(); }
  std::string status() { return host->get(byId("recording.status")).string(prop::text); }
  void tapCard() { host->send(host->get(byId("recording.card")), Event{}); }
  // Returns a copy taken under the lock, so the caller can compare it freely. Entries pile up over
  // the whole test, which lets a test tell one delivery from two, even across several openings of
  // the screen.
  std::vector<std::string> pasted() {
    platform::MutexLock lock(h.pasteMutex);
    return h.pasted;
  }
  void useDeepgram() { rig.useDeepgram(); }
};

TEST_F(RecordingScreen, ALiveResultIsCopiedStoredWithItsCostAndClosesTheScreenAfterOneSecondAndTheHide) {
  useDeepgram();
  h.configure(testing::DictationSettings::bare(AIProvider::anthropic, "sk-ant"));
  s().providers().selectedFormattingProvider = AIProvider::anthropic;
  s().providers().selectedTranslationProvider = AIProvider::openAI;  // not the one that formats
  s().selectedMode = FormattingMode::email;
  CustomTemplate tmpl;
  tmpl.id = platform::UUID::random();
  tmpl.prompt = "Sign as Ada.";
  s().selectedCustomTemplate = tmpl;
  // The first text is an interim one that does not end up in the result; the other two are the
  // final pieces, joined by a space, so the transcript to be formatted is "Hello world."
  peer.onWebSocket("/v1/listen", deepgramSession("hello wor", "Hello", "world."));
  peer.on("POST", "/v1/messages", Reply::json(200, kRecordingAnthropicReply));

  present();
  ASSERT_TRUE(until([&] { return liveState() == Streaming::streaming; })) << host->dump();
  EXPECT_TRUE(host->exists(byText("LIVE")));
  EXPECT_TRUE(s().selectedCustomTemplate.get()) << "the live pass reads the template at its end";
  speak();
  ASSERT_TRUE(until([&] { return host->exists(byId("recording.transcript")); }));
  EXPECT_FALSE(host->textOf(host->get(byId("recording.transcript"))).empty());
  // The running transcript takes the place of the duration on a live card. The batch test checks
  // the reverse: a duration and no "LIVE".
  EXPECT_FALSE(host->exists(byId("recording.duration")));

  host->advance(2.5);  // measured recording time
  tapCard();
  // Just the pasteboard is waited for. The checks after it run at once, so the status, the stored
  // last transcription and the history record must all be in place by the end of the pump that
  // filled the pasteboard.
  ASSERT_TRUE(until([&] { return !pasted().empty(); })) << host->dump();
  EXPECT_EQ(pasted(), std::vector<std::string>{"Dear team, hello."});
  EXPECT_EQ(status(), "Done!");
  EXPECT_EQ(h.home.suite()->stringForKey(std::string(Constants::Keys::lastTranscription)), "Dear team, hello.");
  // The template serves one dictation. A live run clears it when it ends, as the check during
  // streaming shows, while a batch run takes and clears it on appearing.
  EXPECT_FALSE(s().selectedCustomTemplate.get());
  auto records = h.records.transcriptionHistory();
  ASSERT_EQ(records.size(), 1u);
  const auto& r = records[0];
  EXPECT_EQ(r.text, "Dear team, hello.");
  // The record keeps both forms: `text` is the formatted result, and the raw text is the
  // transcript as the live orchestrator heard it.
  EXPECT_EQ(r.rawTranscribedText, made.streaming->fullTranscript.get());
  EXPECT_EQ(r.source, TranscriptionSource::app);
  EXPECT_EQ(r.provider, AIProvider::deepgram);
  EXPECT_DOUBLE_EQ(r.duration, 2.5);
  ASSERT_TRUE(r.costBreakdown);
  // Charged to the provider that formatted, at its fallback rates.
  EXPECT_DOUBLE_EQ(r.costBreakdown->formattingCost, 50 * 0.80 / 1e6 + 75 * 4.00 / 1e6);
  // Traced: 2.5 s is about 0.0417 minutes, which at 0.0043 a minute gives about 0.000179. The
  // formatting above comes to 50 × 0.80 / 1e6 = 0.00004 plus 75 × 4.00 / 1e6 = 0.0003, so 0.00034.
  EXPECT_DOUBLE_EQ(r.costBreakdown->transcriptionCost, 2.5 / 60 * 0.0043);
  EXPECT_FALSE(r.costBreakdown->translationCost);
  EXPECT_DOUBLE_EQ(*r.estimatedCost, r.costBreakdown->total());
  EXPECT_TRUE(log.contains("Saved to history"));
  // The whole list is compared, in order, so an extra or repeated haptic up to this point fails as
  // much as a missing one.
  std::vector<HapticEvent> expected{{"impact", "light", 1}, {"impact", "medium", 1}, {"notification", "success", 1}};
  EXPECT_EQ(haptics.events(), expected);

  // Two waits run one after the other: one second with the result on show, then a hide animation
  // of about 0.3 s. After 1.0 and 1.29 s the flag still holds, and at 1.31 s the screen is gone.
  host->advance(1.0);
  EXPECT_TRUE(presenter.shown.get());
  host->advance(0.29);
  EXPECT_TRUE(presenter.shown.get());
  host->advance(0.02);
  EXPECT_FALSE(presenter.shown.get());
  EXPECT_FALSE(host->presentedFullScreenCover());
  // Checked again after closing, because taking the screen down must not store the delivered
  // result a second time.
  EXPECT_EQ(h.records.transcriptionHistory().size(), 1u);
}

// The history keeps nothing (a full disk): the text is still copied, and the card says it was
// not saved, and why, and stays up instead of closing as after a kept result.
TEST_F(RecordingScreen, ALiveResultTheHistoryDidNotKeepIsCopiedAndTheCardSaysSoAndStays) {
  useDeepgram();
  peer.onWebSocket("/v1/listen", deepgramSession("hello wor", "Hello", "world."));
  // Affects just the store the screen writes a live result to. `h.records` itself still works, so
  // its staying empty shows that nothing reached it by another way.
  viewRecords.refuse = true;
  present();
  ASSERT_TRUE(until([&] { return liveState() == Streaming::streaming; })) << host->dump();
  speak();
  ASSERT_TRUE(until([&] { return host->exists(byId("recording.transcript")); }));
  host->advance(2.5);
  tapCard();
  ASSERT_TRUE(until([&] { return !pasted().empty(); })) << host->dump();
  EXPECT_EQ(pasted().size(), 1u);
  // Waits for the shared beginning of both outcomes, "Done!" and "Done, but…". A wrong one then
  // ends the wait too, and the exact comparison below shows which text appeared.
  ASSERT_TRUE(until([&] { return status().rfind("Done", 0) == 0; })) << status();
  EXPECT_EQ(status(), "Done, but not saved to history: database or disk is full");
  EXPECT_TRUE(h.records.transcriptionHistory().empty());
  EXPECT_TRUE(log.contains("Not saved to history: database or disk is full"));
  // The capital letter keeps the two messages apart: "Not saved to history" does not contain
  // "Saved to history".
  EXPECT_FALSE(log.contains("Saved to history"));
  // Far beyond the 1.3 s or so after which a kept result would have closed the screen.
  host->advance(5.0);
  EXPECT_TRUE(presenter.shown.get()) << "the card stays until it is closed";
  EXPECT_EQ(status(), "Done, but not saved to history: database or disk is full");

  // The next live result that is kept says "Done!" again.
  viewRecords.refuse = false;
  presenter.shown = false;
  host->pump();
  present();
  ASSERT_TRUE(until([&] { return liveState() == Streaming::streaming; })) << host->dump();
  speak();
  ASSERT_TRUE(until([&] { return host->exists(byId("recording.transcript")); }));
  tapCard();
  // Two entries, since the text of the refused run was copied as well and the list is not emptied
  // between openings. The history holds one record, from this second run alone.
  ASSERT_TRUE(until([&] { return pasted().size() == 2; })) << host->dump();
  EXPECT_EQ(status(), "Done!");
  EXPECT_EQ(h.records.transcriptionHistory().size(), 1u);
}

// Takes one opening of the screen through error, idle, connecting, streaming, processing and
// complete. The log line written for each tap tells which branch answered, which matters most
// where the right answer is to do nothing.
TEST_F(RecordingScreen, EveryLiveStateAnswersATapAsItsTableSays) {
  // Not configured yet: the start fails and the card shows the error.
  s().providers().selectedTranscriptionProvider = AIProvider::deepgram;
  s().transcriptionStreamingEnabled = true;
  present();
  ASSERT_TRUE(until([&] { return liveState() == Streaming::error; })) << host->dump();
  EXPECT_EQ(status(), "No transcription provider is configured. Please set one up in Settings.");
  EXPECT_TRUE(log.contains("RecordingView onAppear - streamingEnabled: true, isStreamingAvailable: true, isStreamingSession: true"));
  EXPECT_TRUE(log.contains("Selected provider: Deepgram"));

  // Puts the orchestrator back to idle behind the screen's back; the pump lets the screen notice
  // before the tap, which must then be taken as a start and not as a retry.
  made.streaming->reset();
  host->pump();
  tapCard();
  EXPECT_TRUE(log.contains("Streaming idle -> starting recording"));
  ASSERT_TRUE(until([&] { return liveState() == Streaming::error; }));

  // A peer that never answers the upgrade holds `connecting`.
  useDeepgram();
  WebSocketScript stalled;
  stalled.stallUpgrade = true;
  peer.onWebSocket("/v1/listen", stalled);
  tapCard();
  EXPECT_TRUE(log.contains("Streaming error -> retrying"));
  ASSERT_TRUE(until([&] { return liveState() == Streaming::connecting; }));
  tapCard();
  EXPECT_TRUE(log.contains("Streaming connecting -> ignoring tap (wait for connection)"));
  EXPECT_EQ(liveState(), Streaming::connecting);
  host->get(byId("recording.background"));
  host->tap(byId("recording.background"));  // only a streaming dictation stops on it
  // The tap fell while still connecting, so the absence of this line is the proof. The same line
  // is expected further down, once the session streams.
  EXPECT_FALSE(log.contains("Background tap - stopping streaming"));

  // Start again against a peer that answers, with a formatting step slow enough to tap into.
  made.streaming->reset();
  peer.onWebSocket("/v1/listen", deepgramSession("one", "One two", "three."));
  h.configure(testing::DictationSettings::bare(AIProvider::anthropic, "sk-ant"));
  s().providers().selectedFormattingProvider = AIProvider::anthropic;
  s().selectedMode = FormattingMode::email;
  // The pause is real time. It keeps the run in `processing` for 600 ms, long enough for the
  // polling loop, which looks about every 2 ms, to catch that state and tap the card in it.
  peer.on("POST", "/v1/messages", Reply::chunks(200, {BodyStep::pause(600ms), BodyStep::chunk(kRecordingAnthropicReply)}, "application/json"));
  host->pump();
  tapCard();
  ASSERT_TRUE(until([&] { return liveState() == Streaming::streaming; }));
  speak();
  host->tap(byId("recording.background"));
  EXPECT_TRUE(log.contains("Background tap - stopping streaming"));
  ASSERT_TRUE(until([&] { return liveState() == Streaming::processing; }));
  EXPECT_EQ(status(), "Applying Email mode...");
  tapCard();
  EXPECT_TRUE(log.contains("Streaming processing -> ignoring tap (wait for completion)"));
  ASSERT_TRUE(until([&] { return liveState() == Streaming::complete; }));
  tapCard();  // closes before the second is up
  EXPECT_TRUE(log.contains("Streaming complete -> hiding card"));
  // The clock moves 0.31 s, enough for the hide animation but well short of the one-second delay,
  // so it was the tap that closed the screen.
  host->advance(0.31);
  EXPECT_FALSE(presenter.shown.get());
}

// Contrasts two ways of leaving: the cross during streaming drops the words, while closing during
// processing leaves the stop running until it has copied and stored its result.
TEST_F(RecordingScreen, CancellingSavesNothingAndAStopUnderWayStillDeliversWhenTheScreenCloses) {
  useDeepgram();
  peer.onWebSocket("/v1/listen", deepgramSession("a", "Keep", "this."));
  present();
  ASSERT_TRUE(until([&] { return liveState() == Streaming::streaming; }));
  speak();
  host->tap(byId("recording.cancel"));
  // The cancel takes effect at once, though the card still needs its hide animation before the
  // screen is gone.
  EXPECT_EQ(liveState(), Streaming::idle);
  host->advance(0.31);
  EXPECT_FALSE(presenter.shown.get());
  EXPECT_TRUE(pasted().empty());
  EXPECT_TRUE(h.records.transcriptionHistory().empty());

  // Open again; stop; the screen goes while the stop formats: the result still arrives.
  h.configure(testing::DictationSettings::bare(AIProvider::anthropic, "sk-ant"));
  s().providers().selectedFormattingProvider = AIProvider::anthropic;
  s().selectedMode = FormattingMode::email;
  peer.on("POST", "/v1/messages", Reply::chunks(200, {BodyStep::pause(400ms), BodyStep::chunk(kRecordingAnthropicReply)}, "application/json"));
  present();
  ASSERT_TRUE(until([&] { return liveState() == Streaming::streaming; }));
  speak();
  tapCard();
  ASSERT_TRUE(until([&] { return liveState() == Streaming::processing; }));
  auto live = made.streaming;  // the test's handle; the screen lets go of its own
  // Closes from the presenter's side, with no tap and no hide animation, so the screen's
  // disappearance is what the running stop has to survive.
  presenter.shown = false;
  host->pump();
  // The wording is broader than the effect: a run already in `processing` goes on and delivers, as
  // the next wait shows.
  EXPECT_TRUE(log.contains("RecordingView onDisappear - cancelling orchestrators"));
  ASSERT_TRUE(until([&] { return !pasted().empty(); }));
  EXPECT_EQ(pasted(), std::vector<std::string>{"Dear team, hello."});
  // One record in total, which also confirms that the cancelled run before it stored none.
  EXPECT_EQ(h.records.transcriptionHistory().size(), 1u);
}

// The vocabulary drops "hello" whatever its case. "Hello hello" loses both words and keeps the
// space between them, a text of one character. The orchestrator reports it as finished, and the
// screen must treat it as no result, or it would overwrite the pasteboard with a blank.
TEST_F(RecordingScreen, ABlankLiveResultIsNoResultAndLeavesThePasteboardAlone) {
  useDeepgram();
  VocabularyEntry drop;
  drop.id = platform::UUID::random();
  drop.recognizedWord = "hello";
  drop.replacementWord = "";
  s().setVocabularyEntries({drop});
  peer.onWebSocket("/v1/listen", deepgramSession("hel", "Hello", "hello"));  // "Hello hello" becomes " "
  present();
  ASSERT_TRUE(until([&] { return liveState() == Streaming::streaming; }));
  speak();
  tapCard();
  ASSERT_TRUE(until([&] { return log.contains("Streaming returned nil result but no error"); })) << host->dump();
  EXPECT_TRUE(log.contains("Streaming transcription complete: 1 chars"));  // the orchestrator gave " "
  EXPECT_TRUE(log.contains("Streaming stopped, result: nil"));
  EXPECT_TRUE(pasted().empty());
  EXPECT_TRUE(h.records.transcriptionHistory().empty());
  // No result means nothing to read, so the card hides straight away: 0.31 s is enough, without
  // the second a delivered text stays up.
  host->advance(0.31);
  EXPECT_FALSE(presenter.shown.get());
}

// The finished card shows what was delivered (after the vocabulary), not the words heard;
// a translation that cannot be made (no translator set up) is said on the card, which stays
// until closed, and the record keeps the untranslated text without a translation or its cost.
TEST_F(RecordingScreen, TheFinishedCardShowsTheDeliveredTextAndSaysWhenItCouldNotBeTranslated) {
  useDeepgram();
  VocabularyEntry meeting;
  meeting.id = platform::UUID::random();
  meeting.recognizedWord = "tomorrow morning";
  meeting.replacementWord = "Tuesday at 9";
  s().setVocabularyEntries({meeting});
  s().selectedMode = FormattingMode::raw;
  s().isTranslationEnabled = true;
  s().selectedTargetLanguage = Language::spanish;
  s().providers().selectedTranslationProvider = AIProvider::openAI;  // no key: nothing can translate
  // Must be set before present(), since the screen receives it by value. Together with a
  // translator that has no key it makes the run ask for a translation that cannot be had.
  translate = true;
  peer.onWebSocket("/v1/listen", deepgramSession("he's", "he's always", "tomorrow morning"));
  present();
  ASSERT_TRUE(until([&] { return liveState() == Streaming::streaming; })) << host->dump();
  speak();
  host->advance(1.0);
  tapCard();
  ASSERT_TRUE(until([&] { return !pasted().empty(); })) << host->dump();
  ASSERT_EQ(pasted().size(), 1u);
  // Taken from the pasteboard so that the card and the record can be compared with exactly what
  // was delivered, whatever spacing or punctuation joins the pieces.
  const std::string delivered = pasted()[0];
  EXPECT_NE(delivered.find("Tuesday at 9"), std::string::npos) << delivered;
  EXPECT_EQ(delivered.find("tomorrow morning"), std::string::npos) << delivered;
  ASSERT_TRUE(until([&] { return host->exists(byId("recording.result")); })) << host->dump();
  EXPECT_EQ(host->textOf(host->get(byId("recording.result"))), delivered);
  ASSERT_TRUE(host->exists(byId("recording.translationNote"))) << host->dump();
  EXPECT_NE(host->textOf(host->get(byId("recording.translationNote"))).find("No translation provider is configured"), std::string::npos);
  EXPECT_TRUE(log.contains("Translation not made, the text is delivered untranslated: No translation provider is configured. Add a "
                           "provider for translation, or an offline translation language, in Settings \u203A Transcription & AI."));
  auto records = h.records.transcriptionHistory();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text, delivered);
  EXPECT_FALSE(records[0].translated);
  EXPECT_FALSE(records[0].targetLanguage);
  ASSERT_TRUE(records[0].costBreakdown);
  EXPECT_FALSE(records[0].costBreakdown->translationCost);
  // Beyond the 1.3 s at which a live result without a note would have closed. The tap that follows
  // then closes it within the hide animation alone.
  host->advance(2.0);
  EXPECT_TRUE(presenter.shown.get()) << "the card stays until the user has read why";
  tapCard();
  host->advance(0.31);
  EXPECT_FALSE(presenter.shown.get());
}

TEST_F(RecordingScreen, EveryBatchStateAnswersATapAsItsTableSays) {
  h.configure(testing::DictationSettings::bare(AIProvider::openAI, "sk-openai"));
  s().providers().selectedTranscriptionProvider = AIProvider::openAI;
  s().transcriptionStreamingEnabled = false;
  // Holds the batch run in `processing` for 400 ms of real time, so the taps that must be ignored
  // there arrive in time.
  peer.on("POST", "/v1/audio/transcriptions",
          Reply::chunks(200, {BodyStep::pause(400ms), BodyStep::chunk(R"({"text":"batch words"})")}, "application/json"));
  peer.on("POST", "/v1/chat/completions",
          Reply::json(200, R"({"id":"c","object":"chat.completion","created":1,"model":"gpt-4o-mini","choices":[{"index":0,"message":{"role":"assistant","content":"palabras"},"finish_reason":"stop"}],"usage":{"prompt_tokens":1,"completion_tokens":1,"total_tokens":2}})"));
  translate = true;
  present();
  ASSERT_TRUE(until([&] { return batchState() == RecordingState::recording(); })) << host->dump();
  EXPECT_TRUE(log.contains("RecordingView onAppear - streamingEnabled: false, isStreamingAvailable: true, isStreamingSession: false"));
  EXPECT_TRUE(made.batch->translateEnabled);
  EXPECT_TRUE(host->exists(byId("recording.duration")));
  EXPECT_FALSE(host->exists(byText("LIVE")));

  host->tap(byId("recording.background"));  // recording: the background stops it like the card
  EXPECT_TRUE(log.contains("Background tap - stopping recording"));
  ASSERT_TRUE(until([&] { return batchState() == RecordingState::processing(); }));
  host->tap(byId("recording.background"));
  // The count stays at one: the second background tap came during processing and must not ask for
  // another stop.
  EXPECT_EQ(log.count("Background tap - stopping recording"), 1u);
  tapCard();
  EXPECT_TRUE(log.contains("Other state (processing) -> ignoring tap"));
  // Complete and Error are looked at by type here, without regard to what they carry, whereas
  // recording() and processing() can be compared as plain values.
  ASSERT_TRUE(until([&] { return std::holds_alternative<RecordingState::Complete>(batchState().value); })) << host->dump();
  EXPECT_EQ(haptics.events().back(), (HapticEvent{"notification", "success", 1}));
  EXPECT_TRUE(presenter.shown.get());  // a batch result waits for the user
  tapCard();
  EXPECT_TRUE(log.contains("Complete -> hiding card"));
  host->advance(0.31);
  EXPECT_FALSE(presenter.shown.get());

  // An error, a retry, then a stop by the card; then idle after a cancel from elsewhere.
  peer.on("POST", "/v1/audio/transcriptions", Reply::json(401, R"({"error":{"message":"Incorrect API key provided"}})"));
  present();
  ASSERT_TRUE(until([&] { return batchState() == RecordingState::recording(); }));
  tapCard();
  EXPECT_TRUE(log.contains("Recording -> stopping recording"));
  ASSERT_TRUE(until([&] { return std::holds_alternative<RecordingState::Error>(batchState().value); })) << host->dump();
  EXPECT_EQ(haptics.events().back(), (HapticEvent{"notification", "error", 1}));
  EXPECT_TRUE(host->exists(bySymbol("xmark.circle.fill")));
  tapCard();
  EXPECT_TRUE(log.contains("Error -> retrying"));
  ASSERT_TRUE(until([&] { return batchState() == RecordingState::recording(); }));
  EXPECT_TRUE(made.batch->translateEnabled);  // the configuration stays
  // Cancels from outside the screen, which leaves it open and idle. A tap must then start a new
  // recording, as on a fresh card.
  made.batch->cancel();
  host->pump();
  tapCard();
  EXPECT_TRUE(log.contains("Idle -> starting recording"));
  EXPECT_TRUE(until([&] { return batchState() == RecordingState::recording(); }));
}

TEST_F(RecordingScreen, AFailedDictationClosesOnATapBesideTheCardOrEscapeWhileTheCardStillRetries) {
  // A microphone that cannot start (batch) and a provider that is not set up (live): both
  // fail again on every retry, so the card alone would hold the user.
  enum class How { beside, escape, closeButton };
  struct Case {
    const char* name;
    bool live;
    How how;
  };
  // Three ways out times two kinds of session, six openings on one fixture. Log and settings carry
  // over from case to case, so each case sets its own provider and streaming switch.
  const Case cases[] = {{"batch, tap beside", false, How::beside},       {"batch, Escape", false, How::escape},
                        {"batch, Close button", false, How::closeButton}, {"live, tap beside", true, How::beside},
                        {"live, Escape", true, How::escape},              {"live, Close button", true, How::closeButton}};
  // Makes the batch recorder fail on every start. The live cases fail for another reason: the next
  // line gives a key to OpenAI alone, so Deepgram is not set up.
  recorder->startFailure = TranscriptionError::recordingFailed("Failed to start audio engine: The sound server has no microphone");
  h.configure(testing::DictationSettings::bare(AIProvider::openAI, "sk-openai"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s().providers().selectedTranscriptionProvider = c.live ? AIProvider::deepgram : AIProvider::openAI;
    s().transcriptionStreamingEnabled = c.live;
    auto failed = [&] {
      return c.live ? liveState() == Streaming::error : std::holds_alternative<RecordingState::Error>(batchState().value);
    };
    present();
    ASSERT_TRUE(until(failed)) << host->dump();
    // Remembered to show that a retry ends with the same message and not with a follow-up error.
    const std::string message = status();
    // Nothing was recorded, so nothing is kept to send again.
    EXPECT_FALSE(host->exists(byId("recording.retryKept")));
    EXPECT_EQ(host->textOf(host->get(byId("recording.tryAgain"))), "Try Again");
    tapCard();  // the card's own answer to a failure stays a retry, which fails the same way
    ASSERT_TRUE(until(failed));
    EXPECT_TRUE(log.contains(c.live ? "Streaming error -> retrying" : "Error -> retrying"));
    EXPECT_EQ(status(), message);
    // The log spans all the cases, so from the second batch or live case on the line is already
    // there. Taking the count first and expecting one more pins the retry to this button.
    const auto retries = log.count(c.live ? "Streaming error -> retrying" : "Error -> retrying");
    host->tap(byId("recording.tryAgain"));  // the same retry, as a button
    ASSERT_TRUE(until(failed));
    EXPECT_EQ(log.count(c.live ? "Streaming error -> retrying" : "Error -> retrying"), retries + 1);
    host->advance(1.0);
    ASSERT_TRUE(presenter.shown.get()) << "a failure never closes the screen by itself";

    switch (c.how) {
      case How::escape: EXPECT_TRUE(host->pressEscape()); break;
      case How::beside: host->tap(byId("recording.background")); break;
      case How::closeButton: host->tap(byId("recording.close")); break;
    }
    // Just under and then just over the 0.3 s of the hide animation: at 0.29 s the flag still
    // holds, at 0.31 s the cover has gone.
    host->advance(0.29);
    EXPECT_TRUE(presenter.shown.get()) << "the card leaves with its hide animation first";
    host->advance(0.02);
    EXPECT_FALSE(presenter.shown.get());
    EXPECT_FALSE(host->presentedFullScreenCover());
    EXPECT_TRUE(host->exists(byText("Home")));
  }
}

TEST_F(RecordingScreen, AFailedTranscriptionKeepsItsRecordingWhichTheCardSendsAgain) {
  h.configure(testing::DictationSettings::bare(AIProvider::openAI, "sk-openai"));
  s().providers().selectedTranscriptionProvider = AIProvider::openAI;
  s().transcriptionStreamingEnabled = false;
  s().setActiveContext(std::nullopt);  // the words as spoken: no formatting pass
  // Starts from an empty queue, so the one entry found after the failure can be put down to this
  // dictation.
  s().pendingAudioQueue = std::vector<PendingAudio>{};
  const char* kServerError = R"({"error":{"message":"The server had an error","type":"server_error"}})";
  peer.on("POST", "/v1/audio/transcriptions", Reply::json(500, kServerError));
  present();
  ASSERT_TRUE(until([&] { return batchState() == RecordingState::recording(); })) << host->dump();
  tapCard();
  ASSERT_TRUE(until([&] { return std::holds_alternative<RecordingState::Error>(batchState().value); })) << host->dump();
  ASSERT_EQ(s().pendingAudioQueue.get().size(), 1u);
  const PendingAudio kept = s().pendingAudioQueue.get()[0];
  EXPECT_TRUE(std::filesystem::exists(kept.audioFileURL));
  EXPECT_EQ(host->textOf(host->get(byId("recording.keptNote"))), "The recording is kept under Settings › Power Mode › Retry Settings.");
  // Reads "Record Again" because a recording was kept: this button starts a new one, while
  // `recording.retryKept` sends the old one. With nothing kept the same button says "Try Again".
  EXPECT_EQ(host->textOf(host->get(byId("recording.tryAgain"))), "Record Again");
  EXPECT_TRUE(host->exists(byId("recording.close")));

  // Sent again while the service still fails: the same card, the record counts the attempt.
  const auto uploads = peer.requests().size();
  host->tap(byId("recording.retryKept"));
  EXPECT_TRUE(log.contains("Error -> retrying the kept recording"));
  // The card is in the error state before the retry begins, so the state alone would end the wait
  // at once. Requiring one more request than before makes it wait for the second attempt.
  ASSERT_TRUE(until([&] { return peer.requests().size() == uploads + 1 && std::holds_alternative<RecordingState::Error>(batchState().value); }))
      << host->dump();
  EXPECT_EQ(haptics.events().back(), (HapticEvent{"notification", "error", 1}));
  // Still one entry: a failed resend updates the kept record, raising its retry count from 0 to 1,
  // and does not queue the same recording twice.
  ASSERT_EQ(s().pendingAudioQueue.get().size(), 1u);
  EXPECT_EQ(s().pendingAudioQueue.get()[0].retryCount, 1);
  EXPECT_TRUE(host->exists(byId("recording.retryKept")));

  // Sent again once the service answers: the text is delivered from the same recording.
  peer.on("POST", "/v1/audio/transcriptions", Reply::json(200, R"({"text":"words kept for later"})"));
  const auto recordsBefore = h.records.transcriptionHistory().size();
  host->tap(byId("recording.retryKept"));
  ASSERT_TRUE(until([&] { return std::holds_alternative<RecordingState::Complete>(batchState().value); })) << host->dump();
  EXPECT_EQ(status(), "Done!");
  // Exactly one entry, so neither of the two failed attempts put anything on the pasteboard.
  EXPECT_EQ(pasted(), std::vector<std::string>{"words kept for later"});
  EXPECT_EQ(h.records.transcriptionHistory().size(), recordsBefore + 1);
  EXPECT_TRUE(s().pendingAudioQueue.get().empty()) << "delivered: no longer pending";
  EXPECT_EQ(haptics.events().back(), (HapticEvent{"notification", "success", 1}));
  EXPECT_FALSE(host->exists(byId("recording.errorActions")));
  EXPECT_TRUE(presenter.shown.get()) << "a delivered retry waits for the tap on its card, as a dictation does";
  tapCard();
  host->advance(0.31);
  EXPECT_FALSE(presenter.shown.get());
}

// Escape does what the screen's way out does: a running dictation is given up as its cross
// gives it up, while one whose words are on their way shows no way out and is left alone.
TEST_F(RecordingScreen, EscapeGivesUpARunningDictationAsItsCrossDoesAndLeavesOneOnItsWayAlone) {
  h.configure(testing::DictationSettings::bare(AIProvider::openAI, "sk-openai"));
  s().providers().selectedTranscriptionProvider = AIProvider::openAI;
  s().transcriptionStreamingEnabled = false;
  s().setActiveContext(std::nullopt);  // the words as spoken: no formatting pass
  peer.on("POST", "/v1/audio/transcriptions",
          Reply::chunks(200, {BodyStep::pause(300ms), BodyStep::chunk(R"({"text":"kept words"})")}, "application/json"));
  present();
  ASSERT_TRUE(until([&] { return batchState() == RecordingState::recording(); })) << host->dump();
  // The result says that the key was handled. While words are being processed the screen must stay
  // whatever the key reports, so the later press is judged by its effect alone.
  EXPECT_TRUE(host->pressEscape());
  host->advance(0.31);
  EXPECT_FALSE(presenter.shown.get());
  EXPECT_TRUE(log.contains("Escape - cancelling the dictation"));
  EXPECT_TRUE(peer.requests().empty()) << "nothing was sent";
  EXPECT_TRUE(pasted().empty());
  EXPECT_TRUE(h.records.transcriptionHistory().empty());

  present();
  ASSERT_TRUE(until([&] { return batchState() == RecordingState::recording(); })) << host->dump();
  host->tap(byId("recording.finish"));  // the card's line that says a click finishes is a button that does
  ASSERT_TRUE(until([&] { return batchState() == RecordingState::processing(); }));
  EXPECT_TRUE(log.contains("Recording -> stopping recording"));
  ASSERT_TRUE(until([&] { return std::holds_alternative<RecordingState::Complete>(batchState().value); })) << host->dump();
  tapCard();
  host->advance(0.31);
  ASSERT_FALSE(presenter.shown.get());

  present();
  ASSERT_TRUE(until([&] { return batchState() == RecordingState::recording(); })) << host->dump();
  host->tap(byId("recording.background"));  // a tap beside the card stops it, as the card does
  ASSERT_TRUE(until([&] { return batchState() == RecordingState::processing(); }));
  host->pressEscape();
  host->tap(byId("recording.background"));
  // Longer than the hide animation, so a close wrongly begun by Escape or the background tap would
  // be finished by now and show in the flag.
  host->advance(0.5);
  EXPECT_TRUE(presenter.shown.get()) << "the text on its way is not given up";
  ASSERT_TRUE(until([&] { return std::holds_alternative<RecordingState::Complete>(batchState().value); })) << host->dump();
  // Two entries from three openings: the dictation given up with Escape delivered nothing, and the
  // two finished ones delivered once each.
  EXPECT_EQ(pasted(), (std::vector<std::string>{"kept words", "kept words"}));
}

// A finished dictation has delivered its text: a tap beside its card or Escape closes it as
// a tap on the card does; nothing is delivered twice.
TEST_F(RecordingScreen, AFinishedDictationClosesOnATapOnItsCardBesideItOrEscape) {
  enum class How { card, stay, beside, escape };
  struct Case {
    const char* name;
    How how;
  };
  const Case cases[] = {{"a tap on the card", How::card}, {"Stay in Orvale", How::stay}, {"a tap beside", How::beside}, {"Escape", How::escape}};
  h.configure(testing::DictationSettings::bare(AIProvider::openAI, "sk-openai"));
  s().providers().selectedTranscriptionProvider = AIProvider::openAI;
  s().transcriptionStreamingEnabled = false;
  s().setActiveContext(std::nullopt);
  peer.on("POST", "/v1/audio/transcriptions", Reply::json(200, R"({"text":"finished words"})"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    present();
    ASSERT_TRUE(until([&] { return batchState() == RecordingState::recording(); })) << host->dump();
    tapCard();
    ASSERT_TRUE(until([&] { return std::holds_alternative<RecordingState::Complete>(batchState().value); })) << host->dump();
    // The same second after which a live result starts to close. A batch result has no such timer
    // and waits for one of the four answers below.
    host->advance(1.0);
    ASSERT_TRUE(presenter.shown.get()) << "a finished dictation does not close by itself";
    // Counted after the delivery and compared after the close, because records add up over the
    // cases; an equal count means closing stored nothing more.
    const auto records = h.records.transcriptionHistory().size();
    switch (c.how) {
      // Aims at the text inside the card, so a tap on a child must count as a tap on the card.
      case How::card: host->tap(byId("recording.result")); break;
      case How::stay: host->tap(byId("recording.stay")); break;
      case How::beside: host->tap(byId("recording.background")); break;
      case How::escape: EXPECT_TRUE(host->pressEscape()); break;
    }
    host->advance(0.29);
    EXPECT_TRUE(presenter.shown.get()) << "the card leaves with its hide animation first";
    host->advance(0.02);
    EXPECT_FALSE(presenter.shown.get());
    EXPECT_TRUE(host->exists(byText("Home")));
    EXPECT_EQ(h.records.transcriptionHistory().size(), records);
  }
}

// An edit is a batch run even when streaming is switched on and the provider can stream. The
// spoken words are an instruction for the language model and must not be delivered as the result
// themselves.
TEST_F(RecordingScreen, AnEditRequestWithStreamingOnAppliesTheSpokenInstructionAndSavesTheEditRecord) {
  h.configure(testing::DictationSettings::bare(AIProvider::openAI, "sk-openai"));
  h.configure(testing::DictationSettings::bare(AIProvider::anthropic, "sk-ant"));
  s().providers().selectedTranscriptionProvider = AIProvider::openAI;  // one that streams
  s().transcriptionStreamingEnabled = true;
  s().providers().selectedFormattingProvider = AIProvider::anthropic;
  s().setActiveContext(std::nullopt);
  peer.on("POST", "/v1/audio/transcriptions", Reply::json(200, R"({"text":"make it six"})"));
  peer.on("POST", "/v1/messages",
          testing::providers::anthropicMessages(Reply::json(
              200,
              R"({"id":"m","type":"message","role":"assistant","model":"c","content":[{"type":"text","text":"Meet at 6 pm."}],"stop_reason":"end_turn","usage":{"input_tokens":1,"output_tokens":1}})")));
  editText = "Meet at 5 pm.";
  present();
  ASSERT_TRUE(until([&] { return batchState() == RecordingState::recording(); })) << host->dump();
  EXPECT_TRUE(log.contains("RecordingView onAppear - streamingEnabled: true, isStreamingAvailable: true, isStreamingSession: false"));
  // The live orchestrator exists beside the batch one but was not started.
  EXPECT_EQ(liveState(), Streaming::idle);
  EXPECT_TRUE(host->exists(byText("Edit")));
  tapCard();
  ASSERT_TRUE(until([&] { return std::holds_alternative<RecordingState::Complete>(batchState().value); })) << host->dump();

  // The instruction went to the language model with the editor prompt; nothing was streamed.
  std::vector<testing::RecordedRequest> edits;
  // Looks through the requests for two things: none may go to the realtime path, and those to the
  // language model are collected so that their number and content can be checked.
  for (const auto& r : peer.requests()) {
    EXPECT_EQ(r.path.find("/v1/realtime"), std::string::npos) << r.target;
    if (r.path == "/v1/messages") edits.push_back(r);
  }
  ASSERT_EQ(edits.size(), 1u);
  const auto body = platform::json::Json::parse(edits[0].body);
  EXPECT_NE(body["system"].get<std::string>().find(TranscriptionOrchestrator::editorSystemPrompt), std::string::npos)
      << edits[0].body;
  // The exact layout the model receives: the original text first, then the transcribed
  // instruction. The orchestrator's record of the edit prompt is this same message behind a fixed
  // prefix.
  const std::string userMessage = "Original text:\nMeet at 5 pm.\n\nInstructions:\nmake it six";
  EXPECT_EQ(body["messages"][0]["content"], userMessage);
  EXPECT_EQ(made.batch->lastEditPrompt(), TranscriptionOrchestrator::editPromptRecordPrefix + userMessage);

  // The edit is delivered and recorded as an edit.
  EXPECT_EQ(pasted(), std::vector<std::string>{"Meet at 6 pm."});
  EXPECT_TRUE(h.home.suite()->boolForKey(std::string(Constants::EditMode::lastResultWasEdit)));
  auto records = h.records.transcriptionHistory();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text, "Meet at 6 pm.");
  // In an edit record the raw text is the spoken instruction, not an earlier form of the result;
  // the text that was edited is kept in the edit context.
  EXPECT_EQ(records[0].rawTranscribedText, "make it six");
  EXPECT_EQ(records[0].mode, FormattingMode::raw);
  ASSERT_TRUE(records[0].editContext);
  EXPECT_EQ(records[0].editContext->originalText, "Meet at 5 pm.");
  EXPECT_EQ(records[0].editContext->instructions, "make it six");
}

// Streaming is switched on but the chosen provider cannot stream, so the session falls back to
// batch. Mode, template, target language and edit text are read right after present(), which shows
// that they are handed over on appearing and not at the stop.
TEST_F(RecordingScreen, ABatchDictationTakesItsConfigurationAndTheTemplateOnAppear) {
  h.configure(testing::DictationSettings::bare(AIProvider::google, "g-key"));
  s().providers().selectedTranscriptionProvider = AIProvider::google;  // cannot stream
  s().transcriptionStreamingEnabled = true;
  s().selectedMode = FormattingMode::formal;
  s().selectedTargetLanguage = Language::german;
  CustomTemplate tmpl;
  tmpl.id = platform::UUID::random();
  s().selectedCustomTemplate = tmpl;
  editText = "Old text";
  present();
  EXPECT_TRUE(log.contains("RecordingView onAppear - streamingEnabled: true, isStreamingAvailable: false, isStreamingSession: false"));
  EXPECT_EQ(made.batch->mode, FormattingMode::formal);
  ASSERT_TRUE(made.batch->customTemplate);
  EXPECT_EQ(made.batch->customTemplate->id, tmpl.id);
  EXPECT_EQ(made.batch->targetLanguage, Language::german);
  EXPECT_EQ(made.batch->editOriginalText, "Old text");
  // Already cleared here, before recording is confirmed: the batch orchestrator holds its own
  // copy, so the next dictation does not inherit the template.
  EXPECT_FALSE(s().selectedCustomTemplate.get());
  ASSERT_TRUE(until([&] { return batchState() == RecordingState::recording(); }));
  EXPECT_TRUE(host->exists(byText("Edit")));
  EXPECT_EQ(status(), "Describe your changes...");
  EXPECT_TRUE(host->exists(byId("recording.tethraPromo")));
  presenter.tethraActive = true;
  host->pump();
  EXPECT_FALSE(host->exists(byId("recording.tethraPromo")));
  // The refusal is checked twice, by the return value and by the flag, since a dismissal would
  // otherwise end a running recording without going through the screen's own ways out.
  EXPECT_FALSE(host->dismissPresented());  // the user cannot swipe the cover away
  EXPECT_TRUE(presenter.shown.get());
}

}  // namespace
}  // namespace orvale
