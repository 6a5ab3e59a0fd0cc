/*
 * Runs Keychain against real files under a TempHome and checks the status numbers and values it
 * answers with. A test makes one or more objects over the same home with makeKeychain, builds
 * attributes with item, which serve both for adding and as a query, and reads values back through
 * copied. RawDatabase opens the same SQLite file beside the Keychain to look at or replace sealed
 * bytes. The last two tests fork children, which report back only through their exit codes.
 */
#include "platform/store/Keychain.h"

#include "platform/store/Containers.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>

using namespace orvale::platform;
using orvale::testing::TempHome;
namespace fs = std::filesystem;

namespace {

// Picks the container that holds the database. It is not an access group, so it plays no part in
// matching items.
constexpr std::string_view kGroup = "group.test.orvale";
// Order matters: an add that names no group goes to the first entry, and the tests expect that to
// be TEAM.shared.
const std::vector<std::string> kAccessGroups = {"TEAM.shared", "TEAM.second"};

// Long and distinctive, so finding it in a file cannot be a coincidence.
const std::string kSecret = "sk-live-ORVALE-distinctive-secret-0123456789-abcdefghijklmnopqrstuvwxyz-ZYXWVUTSRQPONMLKJIHGFEDCBA";

// Calling this again with the same home gives an independent object over the same files, and
// `groups` stands for what the process is signed with. That is how the tests play several
// processes without forking.
Keychain makeKeychain(const TempHome& home, std::vector<std::string> groups = kAccessGroups) {
  return Keychain::inContainer(home.paths(), kGroup, std::move(groups));
}

// Leaves the access group absent and synchronizable false. As a query it therefore spans the
// groups of the process, but it also demands afterFirstUnlock, so an item stored with another
// accessibility would not match.
KeychainQuery item(std::string account, std::string service = "svc") {
  KeychainQuery q;
  q.service = std::move(service);
  q.account = std::move(account);
  q.accessible = KeychainAccessibility::afterFirstUnlock;
  return q;
}

// Falls back to a marker text when there is no data, so a failed read shows up as a readable
// mismatch instead of dereferencing an empty optional.
std::string copied(Keychain& k, const KeychainQuery& q) {
  auto r = k.copyMatching(q);
  EXPECT_EQ(r.status, errSecSuccess);
  return r.data ? stringFromBytes(*r.data) : std::string("<none>");
}

// An empty needle counts as found in any haystack, so callers must pass real text.
bool contains(const Bytes& haystack, std::string_view needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// The mask drops the file type bits, so a regular file with owner read and write gives exactly
// 0600.
mode_t modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// Direct access to the database, as someone with the file but not the key would have.
class RawDatabase {
public:
  // sqlite3_open creates a file that is missing, so a Keychain must have stored something first or
  // there is no items table to query.
  explicit RawDatabase(const fs::path& file) { EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK); }
  ~RawDatabase() { sqlite3_close(db_); }
  // Selects by account alone and takes the first row, so tests using it keep accounts unique. A
  // missing row and an empty value both come back as empty Bytes.
  Bytes value(const std::string& account) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_, "SELECT value FROM items WHERE account = ?1", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, account.c_str(), -1, SQLITE_TRANSIENT);
    Bytes out;
    if (sqlite3_step(s) == SQLITE_ROW) {
      // The blob pointer belongs to the statement and dies when it is finalized, so the bytes are
      // copied out first.
      auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 0));
      out.assign(p, p + sqlite3_column_bytes(s, 0));
    }
    sqlite3_finalize(s);
    return out;
  }
  // Changes only the value column; the attributes the value was sealed with stay as they were. The
  // step also ends in SQLITE_DONE when no row has the account.
  void setValue(const std::string& account, const Bytes& value) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_, "UPDATE items SET value = ?1 WHERE account = ?2", -1, &s, nullptr);
    // An empty vector may have a null data pointer, which sqlite3_bind_blob would store as NULL
    // rather than as a blob of length zero.
    if (value.empty())
      sqlite3_bind_zeroblob(s, 1, 0);
    else
      sqlite3_bind_blob(s, 1, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, account.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
  }

private:
  sqlite3* db_ = nullptr;
};

}  // namespace

TEST(Keychain, AddCopyUpdateDeleteRoundTrip) {
  TempHome home;
  Keychain k = makeKeychain(home);
  auto q = item("orvale.apikey.openai");

  // Nothing has been added yet, so reading, updating and deleting must all report a missing item
  // rather than a file error or success.
  EXPECT_EQ(k.copyMatching(q).status, errSecItemNotFound);
  EXPECT_FALSE(k.copyMatching(q).data);
  EXPECT_EQ(k.update(q, bytesFromString("x")), errSecItemNotFound);
  EXPECT_EQ(k.deleteMatching(q), errSecItemNotFound);

  ASSERT_EQ(k.add(q, bytesFromString("first")), errSecSuccess);
  EXPECT_EQ(copied(k, q), "first");

  // A second add is refused and leaves the stored value alone.
  EXPECT_EQ(k.add(q, bytesFromString("second")), errSecDuplicateItem);
  EXPECT_EQ(copied(k, q), "first");

  EXPECT_EQ(k.update(q, bytesFromString("second")), errSecSuccess);
  EXPECT_EQ(copied(k, q), "second");

  // Empty values and arbitrary bytes survive as they are.
  Bytes binary = {0x00, 0xff, 0xc3, 0x28, 0x00};
  // Zero bytes would cut a C string short and 0xc3 0x28 is not valid UTF-8, so a value handled as
  // text on the way would come back changed.
  EXPECT_EQ(k.update(q, binary), errSecSuccess);
  EXPECT_EQ(k.copyMatching(q).data, binary);
  EXPECT_EQ(k.update(q, Bytes{}), errSecSuccess);
  // The comparison is with an optional, so an absent value would fail here: an empty value must be
  // present and empty.
  EXPECT_EQ(k.copyMatching(q).data, Bytes{});

  EXPECT_EQ(k.deleteMatching(q), errSecSuccess);
  EXPECT_EQ(k.copyMatching(q).status, errSecItemNotFound);
  EXPECT_EQ(k.deleteMatching(q), errSecItemNotFound);
}

TEST(Keychain, ItemsAreKeptApartByServiceAccountAccessGroupAndSynchronizable) {
  TempHome home;
  Keychain k = makeKeychain(home);
  struct Case {
    const char* name;
    KeychainQuery attributes;
  };
  auto withGroup = [](KeychainQuery q, std::string g) { q.accessGroup = std::move(g); return q; };
  auto synced = [](KeychainQuery q) { q.synchronizable = true; return q; };
  // Every case after the first differs from "base" in exactly one part of an item's identity, so a
  // part left out of the uniqueness rule would make that add a duplicate.
  std::vector<Case> cases = {
      {"base", withGroup(item("a"), "TEAM.shared")},
      {"other service", withGroup(item("a", "svc2"), "TEAM.shared")},
      {"other account", withGroup(item("b"), "TEAM.shared")},
      {"other group", withGroup(item("a"), "TEAM.second")},
      {"synchronizable", synced(withGroup(item("a"), "TEAM.shared"))},
  };
  // All items are added before any is read, so an add that overwrote an earlier item would show up
  // as the wrong name.
  for (const auto& c : cases) ASSERT_EQ(k.add(c.attributes, bytesFromString(c.name)), errSecSuccess) << c.name;
  for (const auto& c : cases) EXPECT_EQ(copied(k, c.attributes), c.name) << c.name;

  // An add without a group lands in the first group of the process.
  EXPECT_EQ(k.add(item("a"), bytesFromString("again")), errSecDuplicateItem);
  EXPECT_EQ(k.add(item("c"), bytesFromString("c")), errSecSuccess);
  EXPECT_EQ(copied(k, withGroup(item("c"), "TEAM.shared")), "c");
  EXPECT_EQ(k.copyMatching(withGroup(item("c"), "TEAM.second")).status, errSecItemNotFound);

  // A query without a group sees every group of the process, the oldest item first.
  EXPECT_EQ(copied(k, item("a")), "base");

  // Accessibility is matched when a query names it.
  auto whenUnlocked = item("c");
  // Item "c" was stored with afterFirstUnlock, so this query differs from it in accessibility
  // alone; resetting the field below makes it match again.
  whenUnlocked.accessible = KeychainAccessibility::whenUnlocked;
  EXPECT_EQ(k.copyMatching(whenUnlocked).status, errSecItemNotFound);
  whenUnlocked.accessible.reset();
  EXPECT_EQ(copied(k, whenUnlocked), "c");

  // Updating and deleting touch only what matches.
  EXPECT_EQ(k.update(withGroup(item("a"), "TEAM.second"), bytesFromString("changed")), errSecSuccess);
  EXPECT_EQ(copied(k, withGroup(item("a"), "TEAM.shared")), "base");
  EXPECT_EQ(k.deleteMatching(withGroup(item("a"), "TEAM.shared")), errSecSuccess);
  // With "base" gone, the TEAM.second item is the oldest one left that matches, so its updated
  // value appears. The synchronizable item survived because the delete asked for items without the
  // flag.
  EXPECT_EQ(copied(k, item("a")), "changed");
  EXPECT_EQ(copied(k, synced(item("a"))), "synchronizable");
  EXPECT_EQ(copied(k, item("a", "svc2")), "other service");
}

TEST(Keychain, AccessGroupsOutsideTheProcessEntitlementAreRefusedAndUnseen) {
  TempHome home;
  Keychain app = makeKeychain(home);
  ASSERT_EQ(app.add(item("k"), bytesFromString(kSecret)), errSecSuccess);

  auto foreign = item("k");
  // Naming a group the process lacks is an error, whereas a query that names none simply does not
  // see items of other groups, as the second object shows below.
  foreign.accessGroup = "OTHER.group";
  EXPECT_EQ(app.add(foreign, bytesFromString("x")), errSecMissingEntitlement);
  EXPECT_EQ(app.copyMatching(foreign).status, errSecMissingEntitlement);
  EXPECT_EQ(app.update(foreign, bytesFromString("x")), errSecMissingEntitlement);
  EXPECT_EQ(app.deleteMatching(foreign), errSecMissingEntitlement);

  // A process signed only with another group shares the files but not the items.
  Keychain other = makeKeychain(home, {"OTHER.group"});
  EXPECT_EQ(other.copyMatching(item("k")).status, errSecItemNotFound);
  EXPECT_EQ(other.deleteMatching(item("k")), errSecItemNotFound);
  EXPECT_EQ(copied(app, item("k")), kSecret);

  Keychain unsigned_ = makeKeychain(home, {});
  EXPECT_EQ(unsigned_.add(item("k"), bytesFromString("x")), errSecMissingEntitlement);
  EXPECT_EQ(unsigned_.copyMatching(item("k")).status, errSecMissingEntitlement);
}

TEST(Keychain, NoFileEverHoldsTheSecretInTheClear) {
  TempHome home;
  {
    Keychain k = makeKeychain(home);
    ASSERT_EQ(k.add(item("one"), bytesFromString(kSecret)), errSecSuccess);
    ASSERT_EQ(k.add(item("two"), bytesFromString("short")), errSecSuccess);
    // Updating and deleting leave old content in free pages or the log, so the scan covers those
    // traces as well as live rows.
    ASSERT_EQ(k.update(item("two"), bytesFromString(kSecret + "-updated")), errSecSuccess);
    ASSERT_EQ(k.add(item("three"), bytesFromString(kSecret)), errSecSuccess);
    ASSERT_EQ(k.deleteMatching(item("three")), errSecSuccess);
    EXPECT_EQ(copied(k, item("one")), kSecret);

    // Checked while the connection is open (write-ahead log in use) and after it closed.
    std::size_t filesRead = 0;
    for (const auto& e : fs::recursive_directory_iterator(home.path())) {
      if (!e.is_regular_file()) continue;
      auto bytes = readFileBytes(e.path());
      ASSERT_TRUE(bytes) << e.path();
      EXPECT_FALSE(contains(*bytes, kSecret)) << e.path();
      // This slice is "nctive-secret-0123456789", so a copy that lost its beginning or end is
      // still found.
      EXPECT_FALSE(contains(*bytes, kSecret.substr(20, 24))) << e.path();
      ++filesRead;
    }
    // Without a minimum, a scan that met no files would pass.
    EXPECT_GE(filesRead, 2u);  // at least the database and the key
  }
  for (const auto& e : fs::recursive_directory_iterator(home.path())) {
    if (!e.is_regular_file()) continue;
    EXPECT_FALSE(contains(*readFileBytes(e.path()), kSecret)) << e.path();
  }
}

TEST(Keychain, EveryWriteSealsWithAFreshNonce) {
  TempHome home;
  Keychain k = makeKeychain(home);
  ASSERT_EQ(k.add(item("one"), bytesFromString(kSecret)), errSecSuccess);
  ASSERT_EQ(k.add(item("two"), bytesFromString(kSecret)), errSecSuccess);
  RawDatabase raw(k.databaseFile());
  Bytes first = raw.value("one");
  EXPECT_NE(first, raw.value("two"));
  // Same item, value and key: only a new nonce can change the stored bytes. Comparing "one" with
  // "two" proves less, since their bound attributes differ anyway.
  ASSERT_EQ(k.update(item("one"), bytesFromString(kSecret)), errSecSuccess);
  EXPECT_NE(first, raw.value("one"));
  EXPECT_EQ(copied(k, item("one")), kSecret);
}

TEST(Keychain, TamperedSealedValuesFailToDecodeInsteadOfGivingGarbage) {
  TempHome home;
  Keychain k = makeKeychain(home);
  ASSERT_EQ(k.add(item("flipped"), bytesFromString(kSecret)), errSecSuccess);
  ASSERT_EQ(k.add(item("cut"), bytesFromString(kSecret)), errSecSuccess);
  ASSERT_EQ(k.add(item("empty"), bytesFromString(kSecret)), errSecSuccess);
  ASSERT_EQ(k.add(item("swapA"), bytesFromString("value of A")), errSecSuccess);
  ASSERT_EQ(k.add(item("swapB"), bytesFromString("value of B")), errSecSuccess);
  ASSERT_EQ(k.add(item("intact"), bytesFromString(kSecret)), errSecSuccess);
  {
    RawDatabase raw(k.databaseFile());
    Bytes v = raw.value("flipped");
    // A single flipped bit in the middle must be enough to make the authentication tag fail.
    v[v.size() / 2] ^= 0x01;
    raw.setValue("flipped", v);
    v = raw.value("cut");
    // Ten bytes are fewer than the 24 of an XChaCha20 nonce, so there is not even a whole nonce to
    // read.
    v.resize(10);
    raw.setValue("cut", v);
    raw.setValue("empty", Bytes{});
    // A whole, valid sealed value moved onto another item does not open there either.
    Bytes a = raw.value("swapA"), b = raw.value("swapB");
    raw.setValue("swapA", b);
    raw.setValue("swapB", a);
  }
  for (const char* account : {"flipped", "cut", "empty", "swapA", "swapB"}) {
    auto r = k.copyMatching(item(account));
    // The row is found but its value does not open, which must be told apart from
    // errSecItemNotFound.
    EXPECT_EQ(r.status, errSecDecode) << account;
    EXPECT_FALSE(r.data) << account;
  }
  EXPECT_EQ(copied(k, item("intact")), kSecret);
  // A damaged item can still be replaced or removed.
  EXPECT_EQ(k.update(item("flipped"), bytesFromString("fresh")), errSecSuccess);
  // Replacing works because an update does not depend on the old value opening.
  EXPECT_EQ(copied(k, item("flipped")), "fresh");
  EXPECT_EQ(k.deleteMatching(item("cut")), errSecSuccess);
}

TEST(Keychain, FilesArePrivateAndTheKeyLivesOutsideTheContainer) {
  TempHome home;
  Keychain k = makeKeychain(home);
  // The files are made on first use, so something must be stored before their modes and sizes can
  // be checked.
  ASSERT_EQ(k.add(item("a"), bytesFromString(kSecret)), errSecSuccess);

  auto container = home.paths().appGroupContainer(kGroup);
  EXPECT_EQ(k.databaseFile(), container / "Keychain.sqlite");
  EXPECT_EQ(k.keyFile(), home.paths().keyFolder() / "keychain.key");
  EXPECT_NE(k.keyFile().parent_path(), container);

  EXPECT_EQ(modeOf(k.keyFile()), 0600u);
  EXPECT_EQ(modeOf(k.keyFile().parent_path()), 0700u);
  EXPECT_EQ(fs::file_size(k.keyFile()), 32u);
  EXPECT_EQ(modeOf(k.databaseFile()), 0600u);
  fs::path wal = k.databaseFile();
  // Appends to the file name itself, giving "Keychain.sqlite-wal"; the / operator would add a path
  // component instead.
  wal += "-wal";
  if (fs::exists(wal)) {
    EXPECT_EQ(modeOf(wal), 0600u);
  }
  // No temporary key file is left behind.
  std::size_t keyFolderFiles = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(k.keyFile().parent_path())) ++keyFolderFiles;
  EXPECT_EQ(keyFolderFiles, 1u);
}

TEST(Keychain, ABrokenKeyFileIsReportedAndNeverReplaced) {
  TempHome home;
  auto paths = home.paths();
  // Nine bytes instead of 32, put in place before the first use so the Keychain finds a key file
  // already there.
  writeFileAtomically(paths.keyFolder() / "keychain.key", std::string_view("too short"));
  Keychain k = makeKeychain(home);
  EXPECT_EQ(k.add(item("a"), bytesFromString("x")), errSecIO);
  EXPECT_EQ(k.copyMatching(item("a")).status, errSecIO);
  // The contents must stay untouched: a new key in their place would leave values sealed under the
  // old one unreadable for good.
  EXPECT_EQ(stringFromBytes(*readFileBytes(k.keyFile())), "too short");
}

TEST(Keychain, ASecondObjectAndASecondProcessShareTheItems) {
  TempHome home;
  Keychain first = makeKeychain(home);
  ASSERT_EQ(first.add(item("from-first"), bytesFromString(kSecret)), errSecSuccess);

  Keychain second = makeKeychain(home);
  EXPECT_EQ(copied(second, item("from-first")), kSecret);
  ASSERT_EQ(second.update(item("from-first"), bytesFromString("changed by second")), errSecSuccess);
  EXPECT_EQ(copied(first, item("from-first")), "changed by second");

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // An SQLite connection must not be carried across a fork, so the child makes its own object
    // and leaves the inherited ones alone. It ends with _exit, which skips the destructors of what
    // it inherited from the parent.
    Keychain own = makeKeychain(home);
    // A failed expectation in the child would not reach the parent's results, so the outcome is
    // folded into one flag and passed on as the exit code.
    bool ok = own.copyMatching(item("from-first")).data == bytesFromString("changed by second") &&
              own.add(item("from-child"), bytesFromString(kSecret + "-child")) == errSecSuccess;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit code means something only if the child ended normally and was not killed by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(copied(first, item("from-child")), kSecret + "-child");
}

TEST(Keychain, ProcessesRacingToMakeTheKeyEndWithTheSameKey) {
  for (int round = 0; round < 3; ++round) {
    // A fresh home per round, because the race exists only while there is no key file yet.
    TempHome home;
    constexpr int kProcesses = 6;
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
      pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::close(go[1]);
        char c;
        // Nothing is ever written: the read returns at end of file, once every write end is
        // closed. That is why a child first closes its own copy of go[1]; otherwise it would wait
        // on itself forever.
        [[maybe_unused]] auto n = ::read(go[0], &c, 1);  // start together
        Keychain own = makeKeychain(home);
        OSStatus s = own.add(item("p" + std::to_string(i)), bytesFromString(kSecret + std::to_string(i)));
        ::_exit(s == errSecSuccess ? 0 : 1);
      }
      children.push_back(child);
    }
    ::close(go[0]);
    ::close(go[1]);  // releases every child at once
    // Waiting for all children makes sure every add has finished before the reader looks.
    for (pid_t child : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Had two children sealed under different keys, the items of the one whose key was lost would
    // answer errSecDecode here, although its add had succeeded.
    Keychain reader = makeKeychain(home);
    for (int i = 0; i < kProcesses; ++i)
      EXPECT_EQ(copied(reader, item("p" + std::to_string(i))), kSecret + std::to_string(i)) << "round " << round;
  }
}
