/*
 * Runs the file-backed key-value store against a temporary cloud folder and checks what reaches
 * the shared file and what comes back from it. Two devices are played by two FileKeyValueStore
 * objects on the same folder: set and removeObject change one store locally, and synchronize
 * merges with the file and writes it. Another store's changes arrive through a handler on the test
 * loop, so the tests poll for them with eventually. The last test covers the default store, which
 * depends on the environment.
 */
#include "platform/store/UbiquitousKeyValueStore.h"

#include "platform/Mutex.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

using namespace orvale::platform;
using orvale::testing::eventually;
using orvale::testing::TempHome;
using orvale::testing::TestLoop;

namespace {

// The changes a store reported, as its handler saw them on the loop.
struct Recorder {
  // The handler appends while the test body polls, so both sides take this lock.
  Mutex mutex;
  std::vector<KeyValueStoreChange> changes ORVALE_GUARDED_BY(mutex);
  void attach(UbiquitousKeyValueStore& store) {
    store.setExternalChangeHandler([this](const KeyValueStoreChange& c) {
      MutexLock lock(mutex);
      changes.push_back(c);
    });
  }
  // Returns a copy, so the caller can inspect the changes without holding the lock.
  std::vector<KeyValueStoreChange> snapshot() {
    MutexLock lock(mutex);
    return changes;
  }
};

class KeyValueStoreTest : public ::testing::Test {
protected:
  // Stores are locals of a test body, so they are destroyed before these members; the loop then
  // goes before the folder.
  TempHome cloud;
  TestLoop loop;
};

}  // namespace

TEST_F(KeyValueStoreTest, ValuesKeepTheirKindsAndReachASecondStoreOnlyAfterSynchronize) {
  FileKeyValueStore a(cloud.path(), loop.executor());
  // Three of these entries read as 42 but differ in kind (integer, real, text), so a store that
  // confused kinds would fail the comparison below.
  const PropertyListValue::Dictionary values = {
      {"bool", true},
      {"integer", std::int64_t{42}},
      {"real", 42.0},
      {"text", "42"},
      {"data", Bytes{0, 1, 2}},
      {"date", dateFromSecondsSince1970(1'700'000'000.25)},
      {"list", std::vector<std::string>{"A", "B"}},
  };
  for (const auto& [k, v] : values) a.set(v, k);
  EXPECT_EQ(a.objectForKey("integer"), PropertyListValue(std::int64_t{42}));
  EXPECT_FALSE(std::filesystem::exists(a.file()));  // nothing shared before synchronize

  ASSERT_TRUE(a.synchronize());
  struct stat st {};
  ASSERT_EQ(::stat(a.file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(a.file(), cloud.path() / "KeyValueStore" / "marrowfield.Orvale.json");

  FileKeyValueStore b(cloud.path(), loop.executor());
  EXPECT_EQ(b.dictionaryRepresentation(), values);
  EXPECT_EQ(b.boolForKey("bool"), true);
  EXPECT_EQ(b.boolForKey("integer"), std::nullopt);  // kinds stay apart
  EXPECT_EQ(b.stringForKey("real"), std::nullopt);
  EXPECT_EQ(b.longLongForKey("real"), 42);
  EXPECT_EQ(b.longLongForKey("missing"), 0);
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(b.dataForKey("data"), (Bytes{0, 1, 2}));
}

TEST_F(KeyValueStoreTest, AnotherWritersChangeArrivesAsAServerChangeWithItsKeysAndOwnWritesDoNot) {
  FileKeyValueStore a(cloud.path(), loop.executor());
  FileKeyValueStore b(cloud.path(), loop.executor());
  Recorder ra, rb;
  ra.attach(a);
  rb.attach(b);

  a.set("one", "first");
  a.set("keep", "keep");
  ASSERT_TRUE(a.synchronize());
  ASSERT_TRUE(eventually([&] { return !rb.snapshot().empty(); }));
  // Copied by auto, because the snapshot it comes from is a temporary.
  auto change = rb.snapshot().front();
  EXPECT_EQ(change.reason, 0);
  ASSERT_TRUE(change.changedKeys);
  EXPECT_EQ(*change.changedKeys, (std::vector<std::string>{"first", "keep"}));
  EXPECT_EQ(b.stringForKey("first"), "one");

  // A removal on b and a write of a new key on a: each side merges, neither erases the other.
  b.removeObject("first");
  a.set("two", "second");
  ASSERT_TRUE(b.synchronize());
  ASSERT_TRUE(a.synchronize());
  // Holds only once both directions have arrived: b's removal at a, and a's new key at b.
  ASSERT_TRUE(eventually([&] { return !a.objectForKey("first") && b.stringForKey("second") == "two"; }));
  FileKeyValueStore c(cloud.path(), loop.executor());
  EXPECT_EQ(c.dictionaryRepresentation(), (PropertyListValue::Dictionary{{"keep", "keep"}, {"second", "two"}}));

  // Leaves time for a late, wrong report of a's own writes to arrive before the recorded changes
  // are checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (const auto& ch : ra.snapshot()) {
    ASSERT_TRUE(ch.changedKeys);
    EXPECT_EQ(*ch.changedKeys, std::vector<std::string>{"first"});  // b's removal only, never a's own writes
  }
}

TEST_F(KeyValueStoreTest, AFileOverTheQuotaIsNotWrittenAndReportsAQuotaViolation) {
  FileKeyValueStore a(cloud.path(), loop.executor());
  Recorder ra;
  ra.attach(a);
  a.set("kept", "small");
  ASSERT_TRUE(a.synchronize());

  // The round brackets make kMaximumTotalBytes bytes of value 7. This value alone fills the quota,
  // so the key and the "small" entry push the total over it.
  a.set(Bytes(FileKeyValueStore::kMaximumTotalBytes, 7), "huge");
  EXPECT_FALSE(a.synchronize());
  ASSERT_TRUE(eventually([&] { return !ra.snapshot().empty(); }));
  EXPECT_EQ(ra.snapshot().front().reason, 2);
  EXPECT_EQ(ra.snapshot().front().changedKeys, std::vector<std::string>{"huge"});
  FileKeyValueStore b(cloud.path(), loop.executor());
  // A fresh store sees only what the file holds: the refused write left the earlier content in
  // place.
  EXPECT_EQ(b.dictionaryRepresentation(), (PropertyListValue::Dictionary{{"small", "kept"}}));

  // Once the value shrinks, the next synchronize writes everything that waited.
  a.set(Bytes{1}, "huge");
  EXPECT_TRUE(a.synchronize());
}

TEST_F(KeyValueStoreTest, AnUnwritableFolderFailsSynchronizeAndKeepsTheLocalChange) {
  FileKeyValueStore a(cloud.path(), loop.executor());
  a.set("v", "k");
  std::filesystem::permissions(cloud.path() / "KeyValueStore", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // Root may write despite the folder's mode, so the failure is expected only for other users.
  if (::geteuid() != 0) {
    EXPECT_FALSE(a.synchronize());
  }
  EXPECT_EQ(a.stringForKey("k"), "v");
  // With the folder writable again, the same store must succeed without a second set.
  std::filesystem::permissions(cloud.path() / "KeyValueStore", std::filesystem::perms::owner_all);
  EXPECT_TRUE(a.synchronize());
}

TEST(UbiquitousKeyValueStore, TheDefaultStoreExistsOnlyWithACloudFolder) {
  const char* saved = std::getenv("ORVALE_CLOUD_FOLDER");
  // Copied at once, since setenv and unsetenv may invalidate the string getenv returned.
  // Afterwards the pointer serves only to tell a variable that was unset from one that was empty.
  std::string before = saved != nullptr ? saved : "";
  ::unsetenv("ORVALE_CLOUD_FOLDER");
  // The same process asks again below and must get a store, so this null result must not be
  // remembered.
  EXPECT_EQ(UbiquitousKeyValueStore::defaultStore(), nullptr);
  TempHome cloud;
  ::setenv("ORVALE_CLOUD_FOLDER", cloud.path().c_str(), 1);
  EXPECT_NE(UbiquitousKeyValueStore::defaultStore(), nullptr);
  if (saved != nullptr)
    ::setenv("ORVALE_CLOUD_FOLDER", before.c_str(), 1);
  else
    ::unsetenv("ORVALE_CLOUD_FOLDER");
}
