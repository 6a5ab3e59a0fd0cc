/*
 * Exercises the log sync against real record stores in temporary folders. The fixture tests use
 * one store without a cloud mirror and emit the sync signal by hand, which makes the moment of
 * each load exact. The last test joins two stores through a shared cloud folder and lets the
 * signal come from the mirror itself, pumping until the record arrives.
 */
#include "app/diagnostics/CloudKitLogSync.h"

#include "app/persistence/OrvaleModel.h"
#include "app/persistence/PersistenceController.h"
#include "app/persistence/RecordStoreTestSupport.h"
#include "platform/store/CloudFolderMirror.h"
#include "platform/store/CloudMirror.h"
#include "platform/store/ObjectContext.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace orvale {
namespace {

// A log record as a device writes it into its store.
void logRow(platform::ObjectContext& context, int second, const std::string& device, bool complete = true) {
  using E = CloudLogEntryEntity;
  // The second sets both the sort position and the message text, so a test can tell from "record
  // 2499" which row it got.
  auto r = E::insert(context);
  r->set(E::id, std::optional(platform::UUID::random()));
  r->set(E::timestamp, std::optional(platform::dateFromSecondsSinceReferenceDate(second)));
  r->set(E::source, std::optional<std::string>("App"));
  r->set(E::category, std::optional<std::string>("Sync"));
  r->set(E::level, std::optional<std::string>("INFO"));
  r->set(E::message, std::optional("record " + std::to_string(second)));
  r->set(E::deviceId, std::optional(device));
  // Without a device name the row is still stored and fetched, but CloudLogEntry::fromEntity turns
  // it down.
  if (complete) r->set(E::deviceName, std::optional<std::string>("laptop"));
}

// One store on a hand-driven clock. Members are destroyed in reverse order, so the store goes
// before the loop, clock and folder it was given; keep it declared last.
struct CloudLogFixture : ::testing::Test {
  testing::TempHome home;
  platform::ManualClock clock;
  boost::asio::io_context loop;
  std::unique_ptr<PersistenceController> persistence;

  void SetUp() override {
    PersistenceController::Dependencies pd;
    pd.container = home.path() / "group";
    pd.fallbackFolder = home.path() / "support";
    pd.clock = &clock;
    pd.mirror = platform::CloudMirror::none();
    pd.mainExecutor = loop.get_executor();
    pd.log = [](std::string, std::string, LogEntry::LogLevel) {};
    persistence = std::make_unique<PersistenceController>(std::move(pd));
  }
  // A row as another device's mirror leaves it; `complete` false leaves out its device name.
  void row(int second, bool complete = true) { logRow(persistence->viewContext(), second, "other-device", complete); }
};


using CloudLog = CloudLogFixture;

TEST_F(CloudLog, ASyncLoadsTheNewestThousandCompleteRecords) {
  CloudKitLogSync sync({persistence.get(), "this-device", CloudKitLogSync::hostName(), &clock});
  // Timestamps run from 1000 to 2499, all older than the incomplete row at 5000.
  for (int i = 0; i < 1'500; ++i) row(1'000 + i);
  row(5'000, false);  // the newest row lacks its device name
  persistence->save();
  // Saving alone loads nothing; the list waits for the signal.
  EXPECT_TRUE(sync.cloudLogs->empty());
  persistence->coreDataDidSyncFromCloud.emit();
  const auto& logs = sync.cloudLogs.get();
  ASSERT_EQ(logs.size(), 999u);  // the incomplete row counts in the thousand fetched, then is left out
  // The thousand newest rows are 5000 and then 2499 down to 1501. Dropping the first leaves 999,
  // with these two at the ends.
  EXPECT_EQ(logs.front().message, "record 2499");
  EXPECT_EQ(logs.back().message, "record 1501");
  EXPECT_EQ(logs.front().deviceName, "laptop");
  EXPECT_EQ(sync.lastSyncTime.get(), clock.now());
  // The record's JSON form round-trips.
  EXPECT_EQ(CloudLogEntry::fromJSON(logs.front().toJSON()), logs.front());
}

TEST_F(CloudLog, AFailedFetchKeepsTheListAndTheSyncTime) {
  CloudKitLogSync sync({persistence.get(), "this-device", CloudKitLogSync::hostName(), &clock});
  row(1'000);
  persistence->save();
  persistence->coreDataDidSyncFromCloud.emit();
  ASSERT_EQ(sync.cloudLogs->size(), 1u);
  // Kept to compare with the value after the failed load.
  const auto synced = sync.lastSyncTime.get();
  ASSERT_TRUE(synced);

  // The store loses the records' table behind the app's back: the next fetch fails.
  clock.advance(std::chrono::seconds(60));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(persistence->storeFile().c_str(), &other), SQLITE_OK);
  // Waits up to ten seconds for a lock, since the store has the same file open.
  sqlite3_busy_timeout(other, 10000);
  const std::string drop = "DROP TABLE \"" + std::string(CloudLogEntryEntity::entityName) + "\"";
  EXPECT_EQ(sqlite3_exec(other, drop.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
  sqlite3_close(other);
  // Proves that the fetch really throws now. Otherwise the second signal below could reload
  // normally and the test would show nothing.
  EXPECT_THROW(persistence->viewContext().fetch(CloudLogEntryEntity::fetchRequest()), std::exception);

  persistence->coreDataDidSyncFromCloud.emit();
  ASSERT_EQ(sync.cloudLogs->size(), 1u);
  EXPECT_EQ(sync.cloudLogs->front().message, "record 1000");
  // The clock has moved on 60 seconds since the first load, so a time stamped during the failed
  // one would differ.
  EXPECT_EQ(sync.lastSyncTime.get(), synced);
}

// Two machines whose stores share one cloud folder, each with the log sync the app starts.
TEST(CloudLogAcrossHomes, ARecordOneMachineSavedLoadsInTheOthersSync) {
  // Declared first so that the shared folder outlives both stores and their mirrors.
  testing::TempHome cloud;
  // Each call makes a separate mirror over the same folder and container name, which is what links
  // the two stores.
  auto mirror = [&cloud] {
    return std::make_unique<platform::CloudFolderMirror>(cloud.path(), std::string(PersistenceController::kCloudContainerIdentifier),
                                                         [](std::string) {});
  };
  testing::RecordHome first, second;
  first.open(mirror());
  second.open(mirror());
  const std::string firstDevice = first.persistence->mirrorDeviceId(), secondDevice = second.persistence->mirrorDeviceId();
  EXPECT_TRUE(platform::UUID::parse(firstDevice)) << firstDevice;
  EXPECT_TRUE(platform::UUID::parse(secondDevice)) << secondDevice;
  EXPECT_NE(firstDevice, secondDevice);
  // Created before the record is saved, because the sync loads on a signal and not on
  // construction.
  CloudKitLogSync secondSync({second.persistence.get(), secondDevice, CloudKitLogSync::hostName(), &second.clock});
  EXPECT_EQ(secondSync.deviceId(), secondDevice);

  logRow(first.persistence->viewContext(), 2'000, firstDevice);
  first.persistence->save();
  // The record reaches the second store through its own loop, so that loop has to be pumped while
  // waiting.
  ASSERT_TRUE(testing::eventually([&] {
    second.pump();
    return !secondSync.cloudLogs->empty();
  }));
  ASSERT_EQ(secondSync.cloudLogs->size(), 1u);
  EXPECT_EQ(secondSync.cloudLogs->front().message, "record 2000");
  // The record keeps the id of the device that wrote it, not of the one that loaded it.
  EXPECT_EQ(secondSync.cloudLogs->front().deviceId, firstDevice);
  EXPECT_EQ(secondSync.lastSyncTime.get(), second.clock.now());

  // A store without an account has no device id.
  testing::RecordHome alone;
  alone.open(platform::CloudMirror::none());
  EXPECT_EQ(alone.persistence->mirrorDeviceId(), "");
}

}  // namespace
}  // namespace orvale
