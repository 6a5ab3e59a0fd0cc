/*
 * These tests drive the list of kept recordings through a test host, with a real settings store
 * and real files behind it. Most of the fixture's tests put records into the store's queue, show
 * the list and tap controls by accessibility identifier, then read back the queue, the files, the
 * pasted texts or the log. The services object stands between view and test: its pasteboard
 * records instead of copying, and its retry is set only where a test needs one. The text helpers
 * are checked without a host, and the last test only reopens the store.
 */
#include "app/screens/settings/PendingAudioListView.h"

#include "app/persistence/SharedSettingsTestSupport.h"
#include "core/Constants.h"
#include "platform/store/UserDefaults.h"
#include "platform/ui/Haptics.h"
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orvale {
namespace {

using namespace ui;
namespace fs = std::filesystem;

// Members are destroyed in reverse order, so the host, declared last, goes first, while the
// settings, the services and the recorded texts it can reach still exist.
struct PendingListFixture : ::testing::Test {
  testing::SettingsHome home;
  std::shared_ptr<SharedSettings> settings{home.open().release()};
  std::shared_ptr<PendingAudioServices> services = std::make_shared<PendingAudioServices>();
  std::vector<std::string> pasted;
  std::unique_ptr<TestHost> host;

  // The callback captures the fixture and appends to its list, so a test sees each handed-over
  // text in order and the real pasteboard stays untouched.
  PendingListFixture() { services->pasteboard = [this](const std::string& t) { pasted.push_back(t); }; }
  // Writes a small real file in the PendingRecordings folder of this home's app support. Deletion
  // tests need it there, because the list removes only files in the app's own folders.
  fs::path ownFile(const std::string& name) {
    const auto folder = home.home.paths().appSupport() / "PendingRecordings";
    fs::create_directories(folder);
    std::ofstream(folder / name) << "audio";
    return folder / name;
  }
  // Builds a record with its own file, dated back from the home's clock, so a larger minutesAgo
  // means an older record. Leaving out the raw text and passing an empty one are different inputs,
  // and the list has to treat both as no partial transcript.
  PendingAudio record(double duration, int minutesAgo, std::optional<std::string> raw = std::nullopt) {
    PendingAudio p;
    p.id = platform::UUID::random();
    p.duration = duration;
    p.createdAt = home.clock.now() - std::chrono::minutes(minutesAgo);
    p.rawTranscription = std::move(raw);
    p.audioFileURL = ownFile(p.id.uuidString() + ".m4a");
    return p;
  }
  // Both environment objects are set before the first pump, so the first build already finds this
  // test's store and services. A later change to the queue needs another pump before its texts are
  // read.
  void show() {
    host = std::make_unique<TestHost>(Builder([](Context& c) { return NavigationStack(c.view(PendingAudioListView{})); }));
    host->setEnvironmentObject(settings);
    host->setEnvironmentObject(services);
    host->pump();
  }
  std::string rowId(const PendingAudio& p, const char* part) { return "pending." + p.id.uuidString() + "." + part; }
};

using PendingList = PendingListFixture;

// A coroutine that ends at once. The retry stub does its work before returning it, so nothing is
// left to run when it is awaited.
boost::asio::awaitable<void> pendingListNoWork() { co_return; }

TEST(PendingAudioText, DurationsExcerptsAndOrder) {
  // 59.9 must give 59s, because fractions are cut and not rounded up to a minute; 125.5 becomes
  // 125 whole seconds, which is 2 times 60 plus 5.
  for (auto [seconds, text] : std::vector<std::pair<double, const char*>>{{0, "0s"}, {45, "45s"}, {59.9, "59s"}, {60, "1m 0s"}, {125.5, "2m 5s"}, {61.2, "1m 1s"}})
    EXPECT_EQ(PendingAudioListView::formatDuration(seconds), text) << seconds;
  const std::string hundred(100, 'a');
  EXPECT_EQ(PendingAudioListView::excerpt(hundred), hundred);
  EXPECT_EQ(PendingAudioListView::excerpt(hundred + "b"), hundred + "...");
  std::string flags;
  for (int i = 0; i < 101; ++i) flags += "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // one flag is one character
  const auto cut = PendingAudioListView::excerpt(flags);
  // Each flag is two code points of four bytes, so 100 kept flags take 800 bytes and the dots 3
  // more, 803 in all. A cut by bytes or code points would give another size and could split a
  // flag.
  EXPECT_EQ(cut.size(), 100 * 8 + 3);
  PendingAudio empty;
  empty.rawTranscription = "";
  EXPECT_EQ(PendingAudioListView::partialTranscript(empty), std::nullopt);
  PendingAudio a, b, c;
  a.id = platform::UUID::random();
  b.id = platform::UUID::random();
  c.id = platform::UUID::random();
  a.createdAt = b.createdAt = platform::Date{} + std::chrono::hours(1);
  c.createdAt = platform::Date{} + std::chrono::hours(2);
  const auto sorted = PendingAudioListView::newestFirst({a, b, c});
  EXPECT_EQ(sorted[0].id, c.id);
  EXPECT_EQ(sorted[1].id, a.id);  // equal dates keep the queue order
  EXPECT_EQ(sorted[2].id, b.id);
}

TEST_F(PendingList, EmptyAndSummary) {
  show();
  EXPECT_TRUE(host->exists(byId("pending.empty")));
  EXPECT_FALSE(host->exists(byId("pending.clearAll")));
  // Assigning the queue replaces it whole while the host is already showing the empty list, so
  // this also checks that the view follows the store.
  settings->pendingAudioQueue = {record(30.6, 5)};
  host->pump();
  EXPECT_EQ(host->textOf(host->get(byId("pending.count"))), "1 pending recording");
  settings->pendingAudioQueue = {record(30.6, 5), record(30.6, 1, "")};
  host->pump();
  EXPECT_EQ(host->textOf(host->get(byId("pending.count"))), "2 pending recordings");
  // 30.6 plus 30.6 is 61.2, cut to 61 seconds. Cutting each duration first would add up to 60 and
  // show 1m 0s.
  EXPECT_EQ(host->textOf(host->get(byId("pending.total"))), "Total: 1m 1s");  // the sum of unrounded durations
  // Index 1 is the queue position, not the row's place on screen: this newer record is shown
  // first.
  const auto second = settings->pendingAudioQueue.get()[1];
  EXPECT_FALSE(host->exists(byId(rowId(second, "useRaw"))));  // an empty partial counts as none
  EXPECT_FALSE(host->exists(byId(rowId(second, "excerpt"))));
}

TEST_F(PendingList, UseRawHandsOverAndDeletesTheFile) {
  auto p = record(12, 3, "partial words");
  settings->pendingAudioQueue = {p};
  show();
  // Made after the list is shown and just before the tap, so the single success event expected
  // below belongs to Use Raw.
  HapticRecorder haptics;
  host->tap(byId(rowId(p, "useRaw")));
  EXPECT_EQ(pasted, std::vector<std::string>{"partial words"});
  // Read from the defaults suite by key rather than through the settings object, which proves that
  // the text reached the storage.
  EXPECT_EQ(home.suite()->stringForKey(std::string(Constants::Keys::lastTranscription)), "partial words");
  EXPECT_TRUE(settings->pendingAudioQueue.get().empty());
  EXPECT_FALSE(fs::exists(p.audioFileURL));
  EXPECT_EQ(haptics.events(), (std::vector<HapticEvent>{{"notification", "success", 1}}));
}

TEST_F(PendingList, DeletesRemoveOnlyTheAppsOwnFiles) {
  auto own = record(10, 2);
  auto outside = record(10, 1);
  const auto foreign = home.home.path() / "elsewhere.m4a";
  std::ofstream(foreign) << "keep me";
  // The record now points outside the app's folders, and the file that the helper made for it no
  // longer matters to the test.
  outside.audioFileURL = foreign;
  auto gone = record(10, 3);
  fs::remove(gone.audioFileURL);  // already gone: the record still goes
  settings->pendingAudioQueue = {own, outside, gone};
  show();
  host->tap(byId(rowId(own, "delete")));
  auto alert = host->presentedAlert();
  ASSERT_TRUE(alert);
  EXPECT_NE(alert->string(prop::message).find("This recording will be permanently deleted."), std::string::npos);
  host->tap(byText("Cancel"));
  EXPECT_EQ(settings->pendingAudioQueue.get().size(), 3u);
  host->tap(byId("pending.clearAll"));  // after a single Cancel the alert is the one for all
  alert = host->presentedAlert();
  ASSERT_TRUE(alert);
  EXPECT_NE(alert->string(prop::message).find("All pending recordings will be permanently deleted."), std::string::npos);
  host->tap(byText("Cancel"));
  // The single delete is asked for again after both cancels, which shows that a cancelled alert
  // leaves nothing behind that blocks or redirects the next one.
  host->tap(byId(rowId(own, "delete")));
  host->tap(byText("Delete"));
  EXPECT_FALSE(fs::exists(own.audioFileURL));
  // Only the confirmed record has left; the outside one and the one without a file remain for
  // Clear All.
  EXPECT_EQ(settings->pendingAudioQueue.get().size(), 2u);
  host->tap(byId("pending.clearAll"));
  host->tap(byText("Delete All"));
  EXPECT_TRUE(settings->pendingAudioQueue.get().empty());
  EXPECT_TRUE(fs::exists(foreign));  // outside the app's folders: the record goes, the file stays
  EXPECT_TRUE(host->exists(byId("pending.empty")));
  bool warned = false;
  for (const auto& m : home.log.messages())
    if (m.find("kept its file") != std::string::npos) warned = true;
  EXPECT_TRUE(warned);
}

TEST_F(PendingList, RetryCountsOnceAndReportsTheOutcome) {
  auto p = record(8, 1);
  settings->pendingAudioQueue = {p};
  std::vector<platform::UUID> retried;
  // The stub plays the orchestrator: it notes the id and reports the failure to the store itself.
  // It passes no retry count, so the 1 expected below has to come from the app's own code.
  services->retry = [&](platform::UUID id) {
    retried.push_back(id);
    settings->finishPendingAudioAttempt(id, PendingAudioStatus::failed, "HTTP 503");
    return pendingListNoWork();
  };
  show();
  host->tap(byId(rowId(p, "retry")));
  ASSERT_EQ(retried, std::vector<platform::UUID>{p.id});
  const auto after = settings->pendingAudioQueue.get().at(0);
  EXPECT_EQ(after.status, PendingAudioStatus::failed);
  EXPECT_EQ(after.lastError, "HTTP 503");
  EXPECT_EQ(after.retryCount, 1);
  EXPECT_EQ(after.lastAttemptAt, home.clock.now());
  EXPECT_EQ(host->textOf(host->get(byId(rowId(p, "status")))), "Failed");

  // Without a retry service the attempt fails at once and says so; it never stays running.
  services->retry = nullptr;
  // The second tap raises the count to 2, so an attempt that cannot run still counts as one.
  host->tap(byId(rowId(p, "retry")));
  const auto again = settings->pendingAudioQueue.get().at(0);
  EXPECT_EQ(again.status, PendingAudioStatus::failed);
  EXPECT_EQ(again.retryCount, 2);
  ASSERT_TRUE(again.lastError);
  EXPECT_NE(again.lastError->find("Retry is not available"), std::string::npos);
}

TEST_F(PendingList, AStaleRunningRecordWaitsAgainAfterALaunch) {
  auto p = record(8, 1);
  p.status = PendingAudioStatus::processing;
  settings->pendingAudioQueue = {p};
  // A second store opened on the same home stands for the next launch and reads what the first one
  // saved. A record left in processing has no attempt behind it any more, so it must come back as
  // pending.
  auto reopened = home.open();
  ASSERT_EQ(reopened->pendingAudioQueue.get().size(), 1u);
  EXPECT_EQ(reopened->pendingAudioQueue.get()[0].status, PendingAudioStatus::pending);
}

}  // namespace
}  // namespace orvale
