/*
 * Runs the root view in a TestHost and checks its tabs, its lock prompts and its recording cover.
 * Root builds the surroundings: settings and session manager from a Tethra home, an in-memory
 * history, a lock whose answers come from a script, and a batch dictation with a fake recorder. It
 * hands them over partly as ContentView fields and partly as environment objects that the
 * recording screen looks up. Time moves only on the host's clock, which the lock and the batch
 * dictation share, so the tests step it instead of waiting.
 */
#include "app/screens/ContentView.h"

#include "app/dictation/CatalogueTestSupport.h"
#include "app/dictation/DictationTestSupport.h"
#include "app/dictation/StreamingTranscriptionOrchestrator.h"
#include "app/dictation/TranscriptionOrchestrator.h"
#include "app/screens/RecordingView.h"
#include "app/screens/RootScreens.h"
#include "app/security/BiometricAuthManager.h"
#include "app/security/BiometricTestSupport.h"
#include "app/tethra/TethraTestSupport.h"
#include "platform/ui/TestHost.h"

#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;

// The root view over a Tethra home, a scripted app lock, and a batch dictation that records a
// prepared file.
struct Root {
  testing::TethraHome t;
  std::shared_ptr<TethraSessionManager> manager = t.open();
  InMemoryDictationRecords history;
  testing::CatalogueHome catalogue;
  std::shared_ptr<testing::LAScript> script = std::make_shared<testing::LAScript>();
  std::unique_ptr<TestHost> host;
  std::unique_ptr<BiometricAuthManager> lock;
  std::unique_ptr<testing::FakeRecorder> recorder;
  DictationOrchestrators made;

  SharedSettings& s() { return *t.settings; }
  Root() {
    host = std::make_unique<TestHost>(Builder([this](Context& c) {
      return c.view(ContentView{manager.get(), &history, lock.get()});
    }));
    // The lock needs the host's clock, so it is made after the host. The builder above reads
    // lock.get() each time it runs, and later builds therefore get this lock.
    lock = std::make_unique<BiometricAuthManager>(testing::scriptedContexts(script), host->clock());
    recorder = std::make_unique<testing::FakeRecorder>(t.home.home.path() / "recordings");
    RecordingViewServices services;
    services.makeOrchestrators = [this](SharedSettings& settings) {
      TranscriptionOrchestrator::Dependencies b;
      b.settings = &settings;
      b.audioRecorder = recorder.get();
      b.records = &history;
      b.pasteboard = [](const std::string&) {};
      b.catalogue = catalogue.manager.get();
      b.appGroup = t.home.suite();
      b.clock = &host->clock();
      StreamingTranscriptionOrchestrator::Dependencies l;
      l.settings = &settings;
      l.records = &history;
      // The same two orchestrators go to the screen and stay in made, so a test can read the state
      // the screen is acting on. Each new screen session replaces them.
      made = {std::make_shared<TranscriptionOrchestrator>(std::move(b)), std::make_shared<StreamingTranscriptionOrchestrator>(std::move(l))};
      return made;
    };
    services.records = &history;
    services.pasteboard = [](const std::string&) {};
    services.catalogue = catalogue.manager.get();
    services.tethraSessionActive = &manager->isSessionActive;
    services.log = [](const std::string&, const std::string&, LogEntry::LogLevel) {};
    // Keeps the screen from setting up its translation modifier, which would use the system
    // engine.
    services.hostsLocalTranslation = false;
    // The Tethra home owns the settings; the empty deleter stops the environment's pointer from
    // deleting them a second time.
    host->setEnvironmentObject(std::shared_ptr<SharedSettings>(t.settings.get(), [](SharedSettings*) {}));
    host->setEnvironmentObject(std::make_shared<RecordingViewServices>(std::move(services)));
  }
  ~Root() {
    script->waiting.clear();
    // The batch orchestrator points at the host's clock, so this reference is dropped by a task on
    // the loop, which pump runs before the host goes.
    boost::asio::post(host->loop(), [this] { made = {}; });
    host->pump();
    host.reset();
  }
  void select(const std::string& tag) { host->select(byKind(NodeKind::TabView), tag); }
};

TEST(ContentView, FourTabsWithHistoryAndSettingsBehindTheLock) {
  Root r;
  // Finds skip the tabs not shown: walk the tree itself.
  std::vector<Node> tabs;
  std::function<void(const Node&)> walk = [&](const Node& n) {
    if (n.kind() == NodeKind::Tab) tabs.push_back(n);
    for (const auto& c : n.children()) walk(c);
  };
  walk(r.host->tree());
  ASSERT_EQ(tabs.size(), 4u);
  // Each row holds a tab's tag, title and symbol name, in the order the tabs stand in the tree.
  const std::vector<std::array<std::string, 3>> expected{
      {"0", "Record", "mic.fill"}, {"1", "History", "clock.fill"}, {"2", "Power", "bolt.fill"}, {"3", "Settings", "gear"}};
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    EXPECT_EQ(tabs[i].string("tag"), expected[i][0]);
    EXPECT_EQ(tabs[i].string("text"), expected[i][1]);
    EXPECT_EQ(tabs[i].string("systemName"), expected[i][2]);
  }
  EXPECT_TRUE(r.host->exists(byId("home")));
  r.select("2");
  EXPECT_TRUE(r.host->exists(byId("placeholder.PowerTabView")));
  r.select("1");  // the lock is off: the screen itself
  EXPECT_TRUE(r.host->exists(byId("placeholder.HistoryView")));

  // Protection goes on while History is showing, yet the first reason expected is that of
  // Settings: the prompts follow the tabs selected afterwards.
  r.s().biometricProtectionEnabled = true;
  r.select("3");
  EXPECT_TRUE(r.host->exists(byText("Authentication Required"))) << r.host->dump();
  r.select("1");
  // Further prompts are allowed; the assertion only makes the two indexed reads below valid.
  ASSERT_GE(r.script->evaluations.size(), 2u);
  EXPECT_EQ(r.script->evaluations[0].reason, "Access settings");
  EXPECT_EQ(r.script->evaluations[1].reason, "Access transcription history");
}

TEST(ContentView, TheRecordButtonPresentsTheDictationScreenThatOnlyItsOwnContentCloses) {
  Root r;
  // The provider has to be in place before the tap, because the screen starts recording as soon as
  // it appears.
  auto openAI = testing::DictationSettings::bare(AIProvider::openAI);
  r.s().configuredAIProviders = std::vector<AIProviderConfig>{openAI};
  r.s().selectedTranscriptionProvider = AIProvider::openAI;
  r.host->pump();
  r.host->tap(byId("home.record"));
  ASSERT_TRUE(r.host->presentedFullScreenCover()) << r.host->dump();
  EXPECT_TRUE(r.host->exists(byId("recording.screen")));
  EXPECT_EQ(r.made.batch->state.get(), RecordingState::recording());
  // The host's own dismissal is refused, so the cover stays until its content closes it.
  EXPECT_FALSE(r.host->dismissPresented());
  r.host->tap(byId("recording.cancel"));
  // The cover goes 0.3 s after cancel, so 0.31 s is just past the delay.
  r.host->advance(0.31);
  EXPECT_FALSE(r.host->presentedFullScreenCover());
  EXPECT_TRUE(r.history.transcriptionHistory().empty());
  r.host->tap(byId("home.record"));  // a fresh screen each time
  EXPECT_TRUE(r.host->presentedFullScreenCover());
}

}  // namespace
}  // namespace orvale
