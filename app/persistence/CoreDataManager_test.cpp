/*
 * Drives the record manager and its persistence controller end to end on a temporary home, with
 * time moved by hand instead of waited for. The tests write rows through the manager or straight
 * into the store's context, then compare the published lists with the rows fetched from the store.
 * Reload pacing is checked by counting a log text after exact steps of the clock, so the steps in
 * a test add up to one timeline and their order matters. The controller's own start-up is tested
 * for a damaged file, a missing container and an idle save. The process-wide instances come last,
 * in a test that configures both before their first use.
 */
#include "app/persistence/CoreDataManager.h"

#include "app/persistence/OrvaleModel.h"
#include "app/persistence/RecordStoreTestSupport.h"
#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

namespace orvale {
namespace {

using platform::Date;
using platform::UUID;
using testing::HoldingClock;
using testing::RecordHome;

// Reloads are counted by this log text, so it has to stay the same as what the manager logs; with
// a different wording the expectations of zero reloads would hold without proving anything.
constexpr std::string_view kReloaded = "Reloaded data after iCloud sync";

Date at(double secondsSince2001) { return platform::dateFromSecondsSinceReferenceDate(secondsSince2001); }

// A fresh random id by default keeps two records apart even when text and time are equal.
TranscriptionRecord record(std::string text, double when, UUID id = UUID::random()) {
  return TranscriptionRecord::make(id, std::nullopt, std::move(text), FormattingMode::raw, AIProvider::openAI, at(when), 1.0,
                                   false);
}

// Passing the id lets a test write the same meeting twice and see whether its row is rewritten.
MeetingRecord meeting(std::string title, double when, UUID id = UUID::random()) {
  MeetingRecord m;
  m.id = id;
  m.title = std::move(title);
  m.recordedAt = at(when);
  return m;
}

std::vector<std::string> texts(const std::vector<TranscriptionRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.text);
  return out;
}

template <class T>
std::vector<std::string> namesOf(const std::vector<T>& list) {
  std::vector<std::string> out;
  for (const auto& x : list) out.push_back(x.name);
  return out;
}

// Fetches without a predicate and without decoding, so rows the published lists skip as unreadable
// are counted too.
std::size_t rowCount(platform::ObjectContext& context, std::string_view entity) {
  return context.fetch({std::string(entity), {}, {}}).size();
}

class CoreDataManagerTest : public ::testing::Test {
protected:
  RecordHome h;
  void SetUp() override { h.open(); }
  // Looked up at each call rather than kept, so after h.open() reopens the home the tests reach
  // the new manager.
  CoreDataManager& manager() { return *h.manager; }
  platform::ObjectContext& context() { return h.persistence->viewContext(); }
  std::size_t reloads() const { return h.log.count(kReloaded); }
};

TEST_F(CoreDataManagerTest, AnEmptyStoreIsSeededWithThePresetsOnceSortedByName) {
  auto expectedContexts = namesOf(ConversationContext::presets());
  std::sort(expectedContexts.begin(), expectedContexts.end());
  auto expectedModes = namesOf(PowerMode::presets());
  std::sort(expectedModes.begin(), expectedModes.end());
  EXPECT_EQ(namesOf(manager().contexts.get()), expectedContexts);
  EXPECT_EQ(namesOf(manager().powerModes.get()), expectedModes);
  EXPECT_EQ(rowCount(context(), ConversationContextEntity::entityName), ConversationContext::presets().size());

  // A restart finds the rows and seeds nothing more.
  h.open();
  EXPECT_EQ(rowCount(context(), ConversationContextEntity::entityName), ConversationContext::presets().size());
  EXPECT_EQ(rowCount(context(), PowerModeEntity::entityName), PowerMode::presets().size());
}

// Seeding has to depend on the number of rows, not on the decoded list: here the list is empty
// while the entity holds one row, and seeding on the list would add the presets beside it.
TEST_F(CoreDataManagerTest, AnEntityHoldingOnlyUnreadableRowsIsNotSeeded) {
  RecordHome other;
  other.open();  // seeds; now make the context rows unreadable
  auto& c = other.persistence->viewContext();
  for (const auto& row : c.fetch(ConversationContextEntity::fetchRequest())) c.deleteObject(row);
  auto unreadable = ConversationContextEntity::insert(c);
  unreadable->set(ConversationContextEntity::jsonData, std::optional(platform::bytesFromString("{not json")));
  other.persistence->save();
  other.open();
  EXPECT_TRUE(other.manager->contexts->empty());
  EXPECT_EQ(rowCount(other.persistence->viewContext(), ConversationContextEntity::entityName), 1u);
}

// Whether the store is there (the start's question for its notice) is answered while another
// thread holds the store, rather than after it: at start that is the history read on the pool.
TEST(CoreDataManagerLoadState, TheStoreIsReportedLoadedWhileAnotherThreadHoldsIt) {
  RecordHome h;
  HoldingClock clock;
  auto deps = h.persistenceDependencies();
  deps.clock = &clock;
  PersistenceController persistence(std::move(deps));
  // Asked once before the clock holds, so loading is settled and the second question differs only
  // in another thread being inside the store.
  ASSERT_TRUE(persistence.isStoreLoaded());

  clock.hold();
  platform::RowChange change{std::string(TranscriptionRecordEntity::entityName), "held", false, {}, {}};
  std::thread writer([&] { persistence.viewContext().store().commit({change}); });
  clock.waitUntilHeld();  // the writer is inside the store's lock now
  // Asked on a thread of its own, so that an answer which blocks turns into a timeout here and not
  // into a hanging test.
  auto answer = std::async(std::launch::async, [&] { return std::pair(persistence.isStoreLoaded(), persistence.loadFailure()); });
  const bool answered = answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // Release and join come before the assertion: a failing ASSERT leaves the function, and
  // destroying a thread not yet joined would end the process. The future's destructor also waits
  // for its task, which could not finish while the clock holds.
  clock.release();
  writer.join();
  ASSERT_TRUE(answered) << "the question waited for the thread holding the store";
  const auto [loaded, failure] = answer.get();
  EXPECT_TRUE(loaded);
  EXPECT_EQ(failure, std::nullopt);
}

TEST_F(CoreDataManagerTest, ListsKeepTheNewestRowOfAnIdByUpdatedAt) {
  auto contexts = ConversationContext::presets();
  auto older = contexts[0];
  auto newer = contexts[0];
  newer.name = "Renamed on another device";
  newer.updatedAt = older.updatedAt + std::chrono::hours(1);
  // The newer row goes in before the older one, so a rule that took the row inserted last would
  // publish the old name and fail.
  for (const auto& c : {newer, older}) {
    auto row = ConversationContextEntity::insert(context());
    row->set(ConversationContextEntity::id, std::optional(c.id));
    row->set(ConversationContextEntity::name, std::optional(c.name));
    row->set(ConversationContextEntity::updatedAt, std::optional(c.updatedAt));
    row->set(ConversationContextEntity::jsonData, std::optional(platform::bytesFromString(platform::json::encodeJSONText(c))));
  }
  h.persistence->save();
  manager().loadContexts();
  std::size_t withId = 0;
  for (const auto& c : manager().contexts.get())
    if (c.id == older.id) {
      ++withId;
      EXPECT_EQ(c.name, "Renamed on another device");
    }
  EXPECT_EQ(withId, 1u);
}

TEST_F(CoreDataManagerTest, UpdatingAMeetingRewritesItsRowOrInsertsIt) {
  const auto id = UUID::random();
  manager().updateMeetingRecord(meeting("Planning", 100, id));  // not stored yet: inserted
  EXPECT_TRUE(manager().isLocalSaveInProgress());
  const auto firstWrite = context().fetch(MeetingRecordEntity::fetchRequest()).front()->get(MeetingRecordEntity::updatedAt);
  h.advance(3);
  EXPECT_FALSE(manager().isLocalSaveInProgress());

  // This save opens a window of its own; the 10 s that follow let it close, so an open window
  // after the update could come only from the update.
  manager().saveMeetingRecord(meeting("Later", 300));
  h.advance(10);
  manager().updateMeetingRecord(meeting("Planning, revised", 100, id));
  EXPECT_FALSE(manager().isLocalSaveInProgress());  // an update opens no window
  ASSERT_EQ(manager().meetingRecords->size(), 2u);
  // The order follows recordedAt, 300 before 100, although the planning meeting was written last.
  EXPECT_EQ(manager().meetingRecords.get()[0].title, "Later");
  EXPECT_EQ(manager().meetingRecords.get()[1].title, "Planning, revised");
  // The list shows one record per id and would hide a second row, so the store itself is asked
  // whether the update rewrote the row.
  auto rows = context().fetch({std::string(MeetingRecordEntity::entityName), platform::EqualsPredicate{"id", id}, {}});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_GT(rows[0]->get(MeetingRecordEntity::updatedAt), firstWrite);
}

// The second change restarts the half second: changes at 0 and 0.2 s give no reload at 0.6 s, when
// the first wait alone would have ended, and one at 0.7 s. The 10 s after that show that the
// collapsed change leaves no late reload behind.
TEST_F(CoreDataManagerTest, RemoteChangesLessThanHalfASecondApartCollapseIntoOneReload) {
  h.persistence->coreDataDidSyncFromCloud.emit();
  h.advance(0.2);
  h.persistence->coreDataDidSyncFromCloud.emit();
  h.advance(0.4);
  EXPECT_EQ(reloads(), 0u);
  h.advance(0.1);
  EXPECT_EQ(reloads(), 1u);
  h.advance(10);
  EXPECT_EQ(reloads(), 1u);
}

TEST_F(CoreDataManagerTest, AChangeTooSoonAfterAReloadGetsOneTrailingReloadAtTheSpacing) {
  h.persistence->coreDataDidSyncFromCloud.emit();
  h.advance(0.5);
  ASSERT_EQ(reloads(), 1u);
  h.advance(3);
  h.persistence->coreDataDidSyncFromCloud.emit();  // 3 s after the reload
  h.advance(0.5);
  h.advance(1.4);
  EXPECT_EQ(reloads(), 1u);  // 4.9 s after the reload
  h.advance(0.1);
  EXPECT_EQ(reloads(), 2u);  // 5 s after it
  h.advance(20);
  EXPECT_EQ(reloads(), 2u);
}

// The save at 0 s holds reloads back until 3 s. The change at 2 s ends its half second at 2.5 s,
// still inside the window, and is remembered; the close at 3 s starts another half second, so the
// one reload comes at 3.5 s and not at the close itself.
TEST_F(CoreDataManagerTest, AChangeInTheLocalSaveWindowIsReloadedWhenTheWindowCloses) {
  manager().saveTranscription(record("local", 100));
  h.advance(2);
  h.persistence->coreDataDidSyncFromCloud.emit();
  h.advance(0.5);
  EXPECT_EQ(reloads(), 0u);
  h.advance(0.5);  // the window closes 3 s after the save
  EXPECT_FALSE(manager().isLocalSaveInProgress());
  EXPECT_EQ(reloads(), 0u);
  h.advance(0.5);
  EXPECT_EQ(reloads(), 1u);
  h.advance(20);
  EXPECT_EQ(reloads(), 1u);
}

TEST_F(CoreDataManagerTest, AReloadPicksUpRowsWrittenOutsideTheManager) {
  EXPECT_TRUE(manager().transcriptionHistory->empty());  // read once, before the row is written
  auto r = record("from elsewhere", 100);
  auto row = TranscriptionRecordEntity::insert(context());
  row->set(TranscriptionRecordEntity::id, std::optional(r.id));
  row->set(TranscriptionRecordEntity::jsonData, std::optional(platform::bytesFromString(platform::json::encodeJSONText(r))));
  h.persistence->save();
  EXPECT_TRUE(manager().transcriptionHistory->empty());
  h.persistence->handleRemoteChange();
  // No reload has run yet, so the 5 s spacing does not apply and the half second is the whole
  // wait.
  h.advance(0.5);
  EXPECT_EQ(texts(manager().transcriptionHistory), (std::vector<std::string>{"from elsewhere"}));
}

// --- The store's own start-up ---

TEST(PersistenceControllerTest, ADamagedStoreIsLoggedOnceAndLeftAsItIsWhileTheAppRuns) {
  RecordHome h;
  // Nothing has opened the home yet, so the folder must be made before the damaged file can be put
  // in it.
  platform::ensurePrivateDirectory(h.container());
  platform::writeFileAtomically(h.storeFile(), std::string(8192, '\x5a'));
  // Compared again at the end, after a load and a save, to show that neither wrote to the damaged
  // file.
  const auto before = platform::readFileBytes(h.storeFile());
  h.open();
  std::size_t loadErrors = 0;
  for (const auto& l : h.log.lines()) loadErrors += l.message.starts_with("Core Data load error: ") ? 1 : 0;
  EXPECT_EQ(loadErrors, 1u);
  EXPECT_FALSE(h.log.contains("Record store loaded: Orvale.sqlite"));
  h.manager->saveTranscription(record("kept in memory", 100));
  EXPECT_EQ(texts(h.manager->transcriptionHistory), (std::vector<std::string>{"kept in memory"}));
  EXPECT_EQ(platform::readFileBytes(h.storeFile()), before);
}

TEST(PersistenceControllerTest, LoadsFromTheContainerAndSavingNothingTouchesNoFile) {
  RecordHome h;
  h.open();
  EXPECT_TRUE(h.log.contains("Record store loaded: Orvale.sqlite"));
  EXPECT_EQ(h.persistence->storeFile(), h.storeFile());
  // Work queued by the opening runs before the snapshot, so its writes are not taken for the
  // save's.
  h.pump();
  std::map<std::filesystem::path, std::optional<platform::Bytes>> before;
  for (const auto& e : std::filesystem::directory_iterator(h.container())) before[e.path()] = platform::readFileBytes(e.path());
  // Opening has logged its own lines; without clearing them the final check for an empty log would
  // fail.
  h.log.clear();
  h.persistence->save();
  for (const auto& [path, bytes] : before) EXPECT_EQ(platform::readFileBytes(path), bytes) << path;
  EXPECT_TRUE(h.log.lines().empty());
}

TEST(PersistenceControllerTest, WithoutAContainerTheStoreLivesInTheAppsOwnFolder) {
  RecordHome h;
  // A file where the container folder should be: it cannot be made.
  platform::writeFileAtomically(h.container(), std::string("not a folder"));
  h.open();
  EXPECT_EQ(h.persistence->storeFile(), h.home.path() / "support" / "Orvale.sqlite");
  EXPECT_TRUE(h.persistence->isStoreLoaded());
}

// Three calls give three announcements: the controller passes changes on one by one, and
// collapsing them is left to the manager. The zero before the pump shows that the handler queues
// the announcement and does not emit it itself.
TEST(PersistenceControllerTest, EachRemoteChangeIsAnnouncedOnceOnTheMainLoopAfterTheHandlerReturned) {
  RecordHome h;
  h.open();
  int announced = 0;
  auto connection = h.persistence->coreDataDidSyncFromCloud.connect([&] { ++announced; });
  for (int i = 0; i < 3; ++i) h.persistence->handleRemoteChange();
  EXPECT_EQ(announced, 0);
  h.pump();
  EXPECT_EQ(announced, 3);
}

}  // namespace
}  // namespace orvale

namespace orvale {
namespace {

// The process-wide instances take injected dependencies; they live for the rest of the
// process, so their clock, loop and folder do too.
TEST(SharedRecordStoreTest, TheSharedInstancesUseTheConfiguredContainerClockAndMirror) {
  static testing::TempHome home;
  static platform::ManualClock clock;
  static boost::asio::io_context loop;
  PersistenceController::Dependencies pd;
  pd.container = home.path() / "group";
  pd.fallbackFolder = home.path() / "support";
  pd.clock = &clock;
  pd.mirror = platform::CloudMirror::none();
  pd.mainExecutor = loop.get_executor();
  pd.log = [](std::string, std::string, LogEntry::LogLevel) {};
  // Configured before the manager, whose dependencies below name no persistence: it falls back to
  // the shared controller, which must have these settings by then.
  PersistenceController::configureShared(std::move(pd));
  CoreDataManager::Dependencies md;
  md.clock = &clock;
  md.executor = loop.get_executor();
  md.log = [](std::string, std::string, LogEntry::LogLevel) {};
  CoreDataManager::configureShared(std::move(md));

  auto& manager = CoreDataManager::shared();
  EXPECT_EQ(PersistenceController::shared().storeFile(), home.path() / "group" / "Orvale.sqlite");
  manager.saveTranscription(record("shared", 100));
  EXPECT_EQ(manager.historyStore().transcriptionHistory().size(), 1u);
  EXPECT_TRUE(manager.isLocalSaveInProgress());
  // Runs what the save queued before the clock moves, so a wait started from there counts from the
  // save. A loop that runs out of work is stopped, and without restart() the next poll() would
  // return at once.
  loop.poll();
  loop.restart();
  clock.advance(platform::seconds(3));
  loop.poll();
  loop.restart();
  EXPECT_FALSE(manager.isLocalSaveInProgress());  // the window ran on the injected clock and loop
  // Both instances are in use by now, so changing their dependencies is refused with an exception
  // instead of being ignored.
  EXPECT_THROW(CoreDataManager::configureShared({}), std::logic_error);
  EXPECT_THROW(PersistenceController::configureShared({}), std::logic_error);
}

}  // namespace
}  // namespace orvale
