#include "app/diagnostics/CloudKitLogSync.h"

#include "app/persistence/OrvaleModel.h"
#include "app/persistence/PersistenceController.h"
#include "platform/CloudMirror.h"
#include "platform/ObjectContext.h"
#include "tests/support/TempHome.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace orvale {
namespace {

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
  void row(int second, bool complete = true) {
    using E = CloudLogEntryEntity;
    auto r = E::insert(persistence->viewContext());
    r->set(E::id, std::optional(platform::UUID::random()));
    r->set(E::timestamp, std::optional(platform::dateFromSecondsSinceReferenceDate(second)));
    r->set(E::source, std::optional<std::string>("App"));
    r->set(E::category, std::optional<std::string>("Sync"));
    r->set(E::level, std::optional<std::string>("INFO"));
    r->set(E::message, std::optional("record " + std::to_string(second)));
    r->set(E::deviceId, std::optional<std::string>("other-device"));
    if (complete) r->set(E::deviceName, std::optional<std::string>("laptop"));
  }
};

using CloudLog = CloudLogFixture;

TEST_F(CloudLog, ASyncLoadsTheNewestThousandCompleteRecords) {
  CloudKitLogSync sync({persistence.get(), "this-device", CloudKitLogSync::hostName(), &clock});
  for (int i = 0; i < 1'500; ++i) row(1'000 + i);
  row(5'000, false);  // the newest row lacks its device name
  persistence->save();
  EXPECT_TRUE(sync.cloudLogs->empty());
  persistence->coreDataDidSyncFromCloud.emit();
  const auto& logs = sync.cloudLogs.get();
  ASSERT_EQ(logs.size(), 999u);  // the incomplete row counts in the thousand fetched, then is left out
  EXPECT_EQ(logs.front().message, "record 2499");
  EXPECT_EQ(logs.back().message, "record 1501");
  EXPECT_EQ(logs.front().deviceName, "laptop");
  EXPECT_EQ(sync.lastSyncTime.get(), clock.now());
  // The record's JSON form round-trips.
  EXPECT_EQ(CloudLogEntry::fromJSON(logs.front().toJSON()), logs.front());
}

}  // namespace
}  // namespace orvale
