#include "platform/store/ObjectContext.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>
#include <tuple>

using namespace orvale::platform;
using orvale::testing::TempHome;
namespace fs = std::filesystem;

namespace {

constexpr AttributeKey<UUID> kId{"id"};
constexpr AttributeKey<std::string> kName{"name"};
constexpr AttributeKey<Date> kWhen{"when"};
constexpr AttributeKey<Bytes> kBlob{"blob"};
constexpr AttributeKey<std::int32_t> kCount{"count"};

ManagedObjectModel testModel(std::int64_t version = 2) {
  return {"Test",
          version,
          {{"Note", {{"id", AttributeType::uuid}, {"name", AttributeType::string}, {"when", AttributeType::date},
                     {"blob", AttributeType::binaryData}, {"count", AttributeType::integer32}}},
           {"Tag", {{"id", AttributeType::uuid}, {"name", AttributeType::string}}}}};
}

Bytes fileBytes(const fs::path& p) { return readFileBytes(p).value_or(Bytes{}); }

// Runs SQL on the file through a connection of its own.
void execSQL(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  std::string message = err != nullptr ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

std::string queryText(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_stmt* st = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    out = p != nullptr ? p : "NULL";
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

class ObjectStoreTest : public ::testing::Test {
protected:
  TempHome home;
  ManualClock clock;
  fs::path file = home.path() / "group" / "Test.sqlite";

  std::shared_ptr<ObjectStore> open(ManagedObjectModel model = testModel()) {
    auto store = std::make_shared<ObjectStore>(std::move(model), file, clock);
    store->load();
    return store;
  }

  static std::vector<std::string> names(const std::vector<std::shared_ptr<ManagedObject>>& objects) {
    std::vector<std::string> out;
    for (const auto& o : objects) out.push_back(o->get(kName).value_or("<none>"));
    return out;
  }

  static std::shared_ptr<ManagedObject> note(ObjectContext& c, std::optional<std::string> name, UUID id = UUID::random()) {
    auto o = c.insert("Note");
    o->set(kId, std::optional(id));
    o->set(kName, std::move(name));
    return o;
  }
};

}  // namespace

TEST_F(ObjectStoreTest, FetchesSeeUnsavedChangesAndSaveWritesThemAllAtOnce) {
  ObjectContext context(open());
  auto kept = note(context, "b");
  auto renamed = note(context, "c");
  auto gone = note(context, "d");
  context.save();
  EXPECT_FALSE(context.hasChanges());

  const UUID fresh = UUID::random();
  note(context, "a", fresh);
  renamed->set(kName, std::optional<std::string>("0"));
  context.deleteObject(gone);
  EXPECT_TRUE(context.hasChanges());

  FetchRequest byName{"Note", std::nullopt, {{"name", true}}};
  EXPECT_EQ(names(context.fetch(byName)), (std::vector<std::string>{"0", "a", "b"}));
  // The same row is one object: a fetch gives back what the caller holds.
  EXPECT_EQ(context.fetch({"Note", EqualsPredicate{"id", kept->get(kId).value()}, {}}).front(), kept);
  EXPECT_EQ(names(context.fetch({"Note", EqualsPredicate{"id", fresh}, {}})), (std::vector<std::string>{"a"}));

  // Nothing reached the file before the save.
  {
    ObjectContext other(open());
    EXPECT_EQ(names(other.fetch(byName)), (std::vector<std::string>{"b", "c", "d"}));
  }
  context.save();
  ObjectContext other(open());
  EXPECT_EQ(names(other.fetch(byName)), (std::vector<std::string>{"0", "a", "b"}));
}

TEST_F(ObjectStoreTest, ValuesAreStoredInTheirDocumentedForms) {
  auto store = open();
  ObjectContext context(store);
  const auto id = UUID::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f").value();
  auto o = note(context, "x'); DROP TABLE \"Note\"; --", id);
  o->set(kWhen, std::optional(dateFromSecondsSinceReferenceDate(800'000'000.25)));
  o->set(kBlob, std::optional(Bytes{0, 1, 255}));
  o->set(kCount, std::optional<std::int32_t>(-7));
  context.save();

  EXPECT_EQ(queryText(file, "SELECT id FROM Note"), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(queryText(file, "SELECT printf('%.2f', \"when\") FROM Note"), "800000000.25");
  EXPECT_EQ(queryText(file, "SELECT typeof(blob) || hex(blob) FROM Note"), "blob0001FF");
  EXPECT_EQ(queryText(file, "SELECT count FROM Note"), "-7");
  EXPECT_EQ(queryText(file, "SELECT length(Z_RECORDNAME) > 0 AND Z_CHANGED IS NOT NULL FROM Note"), "1");

  ObjectContext other(open());
  auto back = other.fetch({"Note", {}, {}}).front();
  EXPECT_EQ(back->get(kId), id);
  EXPECT_EQ(back->get(kName), "x'); DROP TABLE \"Note\"; --");
  EXPECT_EQ(back->get(kWhen), dateFromSecondsSinceReferenceDate(800'000'000.25));
  EXPECT_EQ(back->get(kBlob), (Bytes{0, 1, 255}));
  EXPECT_EQ(back->get(kCount), -7);
  EXPECT_THROW(back->setValue("count", std::string("seven")), std::invalid_argument);
  EXPECT_THROW(back->setValue("missing", {}), std::invalid_argument);
}

TEST_F(ObjectStoreTest, SortsAsTheStoreComparesAndKeepsTheStoreOrderForTies) {
  ObjectContext context(open());
  for (const char* n : {"b", "B", "a", "é"}) note(context, std::string(n));
  note(context, std::nullopt);
  auto tieFirst = note(context, "b");
  context.save();
  EXPECT_EQ(names(context.fetch({"Note", {}, {{"name", true}}})),
            (std::vector<std::string>{"<none>", "B", "a", "b", "b", "é"}));
  EXPECT_EQ(names(context.fetch({"Note", {}, {{"name", false}}})),
            (std::vector<std::string>{"é", "b", "b", "a", "B", "<none>"}));
  // Ties in the store's row order: the first "b" inserted comes first either way.
  auto desc = context.fetch({"Note", {}, {{"name", false}}});
  EXPECT_NE(desc[1], tieFirst);
  EXPECT_EQ(desc[2], tieFirst);
}

TEST_F(ObjectStoreTest, AFailedSaveKeepsEveryChangeForTheNextOne) {
  auto store = open();
  ObjectContext context(store);
  auto stored = note(context, "stored");
  context.save();
  note(context, "new");
  stored->set(kName, std::optional<std::string>("changed"));

  // Another connection holds the write lock, so the save cannot write.
  sqlite3* blocker = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &blocker), SQLITE_OK);
  sqlite3_busy_timeout(blocker, 10000);  // a loaded machine may still be finishing the last write
  ASSERT_EQ(sqlite3_exec(blocker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(blocker);
  EXPECT_THROW(context.save(), ObjectStoreError);
  EXPECT_TRUE(context.hasChanges());
  EXPECT_EQ(names(context.fetch({"Note", {}, {{"name", true}}})), (std::vector<std::string>{"changed", "new"}));
  sqlite3_exec(blocker, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(blocker);

  context.save();
  EXPECT_FALSE(context.hasChanges());
  ObjectContext other(open());
  EXPECT_EQ(names(other.fetch({"Note", {}, {{"name", true}}})), (std::vector<std::string>{"changed", "new"}));
}

TEST_F(ObjectStoreTest, AFileMadeReadOnlyFailsTheSaveUntilItIsWritableAgain) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
  open();  // creates the file
  fs::permissions(file, fs::perms::owner_read);
  ObjectContext context(open());
  note(context, "kept");
  EXPECT_THROW(context.save(), ObjectStoreError);
  EXPECT_TRUE(context.hasChanges());
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  context.save();
  EXPECT_EQ(names(ObjectContext(open()).fetch({"Note", {}, {}})), (std::vector<std::string>{"kept"}));
}

TEST_F(ObjectStoreTest, ADamagedFileIsNotUsedAndStaysByteIdentical) {
  ensurePrivateDirectory(file.parent_path());
  const std::string garbage(4096, 'x');
  writeFileAtomically(file, garbage);
  const auto before = fileBytes(file);

  auto store = std::make_shared<ObjectStore>(testModel(), file, clock);
  EXPECT_THROW(store->load(), ObjectStoreError);
  EXPECT_FALSE(store->isLoaded());
  ObjectContext context(store);
  note(context, "pending");
  EXPECT_EQ(names(context.fetch({"Note", {}, {}})), (std::vector<std::string>{"pending"}));
  EXPECT_THROW(context.save(), ObjectStoreError);
  EXPECT_TRUE(context.hasChanges());

  EXPECT_EQ(fileBytes(file), before);
  for (const auto& e : fs::directory_iterator(file.parent_path()))
    EXPECT_EQ(e.path(), file) << "a file was added beside the damaged store";
}

TEST_F(ObjectStoreTest, AnOlderFileGainsWhatItLacksAndKeepsEverything) {
  ensurePrivateDirectory(file.parent_path());
  // Version 1: Note had no count, there was no Tag, and a column since dropped from the model.
  execSQL(file,
          "CREATE TABLE Note (Z_PK INTEGER PRIMARY KEY, Z_RECORDNAME TEXT NOT NULL UNIQUE, Z_CHANGED REAL, "
          "id TEXT, name TEXT, \"when\" REAL, blob BLOB, legacy TEXT);"
          "INSERT INTO Note (Z_RECORDNAME, Z_CHANGED, id, name, legacy) VALUES "
          "('r1', 1, 'E621E1F8-C36C-495A-93FC-0C247A3E6E5F', 'old note', 'kept');"
          "CREATE TABLE Z_METADATA (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);"
          "PRAGMA user_version = 1;");

  ObjectContext context(open());
  auto rows = context.fetch({"Note", {}, {}});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]->get(kName), "old note");
  EXPECT_EQ(rows[0]->get(kCount), std::nullopt);
  rows[0]->set(kCount, std::optional<std::int32_t>(3));
  auto tag = context.insert("Tag");
  tag->set(kName, std::optional<std::string>("new entity"));
  context.save();

  EXPECT_EQ(queryText(file, "PRAGMA user_version"), "2");
  EXPECT_EQ(queryText(file, "SELECT legacy || '/' || count FROM Note"), "kept/3");
  EXPECT_EQ(queryText(file, "SELECT name FROM Tag"), "new entity");
}

// An attribute the model marks as indexed is looked up through an index of the file: one made
// in a new file and added to an older file that lacks it (the rows kept), while the lookup by
// that attribute answers as before.
TEST_F(ObjectStoreTest, AnIndexedAttributeIsLookedUpThroughAnIndexInNewAndOlderFiles) {
  auto indexedModel = [] {
    auto m = testModel();
    m.entities[0].attributes[0].indexed = true;  // Note's id
    return m;
  };
  auto planOfLookup = [&] {  // how SQLite finds the rows of one id
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* st = nullptr;
    std::string plan;
    if (sqlite3_prepare_v2(db, "EXPLAIN QUERY PLAN SELECT name FROM Note WHERE id = 'x'", -1, &st, nullptr) == SQLITE_OK)
      while (sqlite3_step(st) == SQLITE_ROW)
        if (const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, 3))) plan += std::string(p) + "; ";
    sqlite3_finalize(st);
    sqlite3_close(db);
    return plan;
  };
  const auto id = UUID::random();
  {
    ObjectContext context(open(testModel()));  // written before the model indexed the id
    note(context, "first", id);
    note(context, "second");
    context.save();
  }
  EXPECT_EQ(planOfLookup().find("USING INDEX"), std::string::npos) << planOfLookup();
  {
    auto store = open(indexedModel());
    // Opening leaves an index over rows already there for later: making it reads every row.
    EXPECT_EQ(planOfLookup().find("USING INDEX"), std::string::npos) << "made while opening: " << planOfLookup();
    store->makeMissingIndexes();
    ObjectContext context(store);
    const auto found = context.fetch({"Note", EqualsPredicate{"id", id}, {}});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->get(kName), "first");
  }
  EXPECT_NE(planOfLookup().find("USING INDEX"), std::string::npos) << planOfLookup();
  EXPECT_EQ(queryText(file, "SELECT count(*) FROM Note"), "2");

  fs::remove(file);
  fs::remove(fs::path(file.string() + "-wal"));
  fs::remove(fs::path(file.string() + "-shm"));
  { ObjectContext context(open(indexedModel())); }
  EXPECT_NE(planOfLookup().find("USING INDEX"), std::string::npos) << "a new file: " << planOfLookup();
}

TEST_F(ObjectStoreTest, ANewerFileIsUsedAsItIs) {
  ensurePrivateDirectory(file.parent_path());
  execSQL(file,
          "CREATE TABLE Note (Z_PK INTEGER PRIMARY KEY, Z_RECORDNAME TEXT NOT NULL UNIQUE, Z_CHANGED REAL, "
          "id TEXT, name TEXT, \"when\" REAL, blob BLOB, count INTEGER, future TEXT);"
          "INSERT INTO Note (Z_RECORDNAME, name, future) VALUES ('r1', 'from a later release', 'f');"
          "PRAGMA user_version = 9;");
  const auto schemaBefore = queryText(file, "SELECT group_concat(sql, ';') FROM sqlite_master");

  ObjectContext context(open());
  EXPECT_EQ(names(context.fetch({"Note", {}, {}})), (std::vector<std::string>{"from a later release"}));
  EXPECT_EQ(queryText(file, "PRAGMA user_version"), "9");
  EXPECT_EQ(queryText(file, "SELECT group_concat(sql, ';') FROM sqlite_master"), schemaBefore);
}

TEST_F(ObjectStoreTest, RemoteChangesApplyByRecordNameAndUnsavedLocalValuesWin) {
  auto store = open();
  ObjectContext context(store);
  auto o = note(context, "local");
  o->set(kCount, std::optional<std::int32_t>(1));
  context.save();
  int remoteSignals = 0;
  store->setRemoteChangeHandler([&] { ++remoteSignals; });

  o->set(kName, std::optional<std::string>("unsaved"));  // changed here, not saved
  clock.advance(seconds(10));
  store->applyRemoteChanges({{"Note", o->recordName(), false, clock.now(), {{"name", std::string("remote")}, {"count", 5}}},
                             {"Tag", "t1", false, clock.now(), {{"name", std::string("remote tag")}}}},
                            {{"mirror.test", "1"}});
  EXPECT_EQ(remoteSignals, 1);
  EXPECT_EQ(store->metadata("mirror.test"), "1");

  auto again = context.fetch({"Note", {}, {}});
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0]->get(kName), "unsaved");
  EXPECT_EQ(again[0]->get(kCount), 5);  // the value not changed here is refreshed
  context.save();
  EXPECT_EQ(queryText(file, "SELECT name || count FROM Note"), "unsaved5");
  EXPECT_EQ(queryText(file, "SELECT name FROM Tag"), "remote tag");

  // A change older than the row's own last change is left out; so is a stale delete.
  store->applyRemoteChanges({{"Note", o->recordName(), false, clock.now() - std::chrono::seconds(60), {{"name", std::string("stale")}}},
                             {"Note", o->recordName(), true, clock.now() - std::chrono::seconds(60), {}}},
                            {});
  EXPECT_EQ(queryText(file, "SELECT name FROM Note"), "unsaved");
  store->applyRemoteChanges({{"Note", o->recordName(), true, clock.now() + std::chrono::seconds(1), {}}}, {});
  EXPECT_TRUE(context.fetch({"Note", {}, {}}).empty());
}

// A table read a batch at a time gives every row once, in row order, whatever the batch size;
// the rows of given keys come in the keys' order, a key no row has left out; a row's key
// stays with it through a change of its values and a later row's key is larger.
TEST_F(ObjectStoreTest, BatchesAndKeysReachEveryRowOnceInRowOrder) {
  auto store = open();
  ObjectContext context(store);
  for (int i = 0; i < 7; ++i) note(context, "n" + std::to_string(i));
  context.save();
  const auto& entity = *store->model().entity("Note");
  const auto all = store->fetchRows(entity, std::nullopt);
  ASSERT_EQ(all.size(), 7u);
  for (std::size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1].key, all[i].key);

  for (std::size_t batch : {1u, 3u, 7u, 100u}) {
    SCOPED_TRACE("batch of " + std::to_string(batch));
    std::vector<std::string> seen;
    std::int64_t after = 0;
    for (;;) {
      const auto rows = store->fetchRowsAfter(entity, after, batch);
      ASSERT_LE(rows.size(), batch);
      if (rows.empty()) break;
      for (const auto& r : rows) seen.push_back(r.recordName);
      after = rows.back().key;
    }
    std::vector<std::string> expected;
    for (const auto& r : all) expected.push_back(r.recordName);
    EXPECT_EQ(seen, expected);
  }

  const auto picked = store->fetchRowsWithKeys(entity, {all[5].key, all[1].key, all[6].key + 1000, all[3].key});
  ASSERT_EQ(picked.size(), 3u);
  EXPECT_EQ(picked[0].recordName, all[5].recordName);
  EXPECT_EQ(picked[1].recordName, all[1].recordName);
  EXPECT_EQ(picked[2].recordName, all[3].recordName);
  EXPECT_EQ(picked[0].values, all[5].values);

  auto objects = context.fetch({"Note", EqualsPredicate{"name", std::string("n2")}, {}});
  ASSERT_EQ(objects.size(), 1u);
  objects.front()->set(kName, std::optional<std::string>("renamed"));
  context.save();
  const auto again = store->fetchRowsWithKeys(entity, {all[2].key});
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].recordName, all[2].recordName);
  note(context, "later");
  context.save();
  const auto later = store->fetchRowsAfter(entity, all.back().key, 10);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_GT(later[0].key, all.back().key);
}

// Pages of the rows by an attribute, newest first and backwards: equal values in row order (so
// one order is the other read backwards), absent values last, any page from any place; and the
// rows counted. Through the attribute's index, which holds the keys: no row is read for them.
TEST_F(ObjectStoreTest, KeysInTheOrderOfAnAttributeComePageByPageFromEitherEnd) {
  auto model = testModel();
  model.entities[0].attributes[2].indexed = true;  // Note's when
  auto store = open(model);
  ObjectContext context(store);
  const std::vector<std::optional<double>> whens{300, 100, 200, std::nullopt, 200, 400, 100, 250};
  for (std::size_t i = 0; i < whens.size(); ++i) {
    auto n = note(context, "n" + std::to_string(i));
    if (whens[i]) n->set(kWhen, std::optional(dateFromSecondsSinceReferenceDate(*whens[i])));
  }
  context.save();
  const auto& entity = *store->model().entity("Note");
  const auto rows = store->fetchRows(entity, std::nullopt);
  ASSERT_EQ(rows.size(), whens.size());
  EXPECT_EQ(store->countRows(entity), whens.size());
  auto named = [&](const std::vector<std::int64_t>& keys) {
    std::vector<std::string> out;
    for (auto k : keys)
      for (const auto& r : rows)
        if (r.key == k) out.push_back(std::get<std::string>(r.values[1]));
    return out;
  };
  const std::vector<std::string> newestFirst{"n5", "n0", "n7", "n2", "n4", "n1", "n6", "n3"};
  const auto readBefore = store->rowsRead();
  EXPECT_EQ(named(store->keysOrderedBy(entity, "when", true, 0, 100)), newestFirst);
  std::vector<std::string> oldestFirst(newestFirst.rbegin(), newestFirst.rend());
  EXPECT_EQ(named(store->keysOrderedBy(entity, "when", false, 0, 100)), oldestFirst);
  for (std::size_t offset = 0; offset < whens.size(); ++offset)
    for (std::size_t limit : {1u, 3u}) {
      const auto page = named(store->keysOrderedBy(entity, "when", true, offset, limit));
      const auto end = std::min(newestFirst.size(), offset + limit);
      EXPECT_EQ(page, std::vector<std::string>(newestFirst.begin() + static_cast<long>(offset), newestFirst.begin() + static_cast<long>(end)))
          << offset << "+" << limit;
    }
  EXPECT_TRUE(store->keysOrderedBy(entity, "when", true, 8, 5).empty());
  EXPECT_EQ(store->rowsRead(), readBefore) << "rows were read for their keys";
  EXPECT_THROW(store->keysOrderedBy(entity, "nothing", true, 0, 1), std::invalid_argument);
}

// A scan reads every row once, the attributes asked for (a binary one as its bytes), each part's
// rows in row order and part 0 holding the smallest keys, however many parts and threads; it
// gives the generation the rows were read at, and none when the store was written between two
// of its parts (what it read is then no one state of the file).
TEST_F(ObjectStoreTest, AScanReadsEveryRowOnceAndTellsWhetherItSawOneStateOfTheFile) {
  auto store = open();
  ObjectContext context(store);
  for (int i = 0; i < 23; ++i) {
    auto n = note(context, "n" + std::to_string(i));
    if (i % 4 != 0) n->set(kBlob, std::optional(bytesFromString("blob " + std::to_string(i))));
  }
  context.save();
  const auto& entity = *store->model().entity("Note");
  const auto all = store->fetchRows(entity, std::nullopt);
  const std::size_t name = *entity.indexOf("name"), blob = *entity.indexOf("blob");

  for (auto [parts, threads] : {std::pair<std::size_t, std::size_t>{1, 1}, {4, 2}, {7, 3}, {100, 4}}) {
    SCOPED_TRACE(std::to_string(parts) + " parts on " + std::to_string(threads) + " threads");
    std::vector<std::vector<std::tuple<std::int64_t, std::string, std::optional<std::string>>>> seen(parts);
    std::mutex mutex;
    const auto generation = store->scanRows(entity, {"name", "blob"}, parts, threads, [&](std::size_t part, const ObjectStore::RowView& row) {
      std::lock_guard lock(mutex);
      ASSERT_LT(part, parts);
      std::optional<std::string> bytes;
      if (row.data[1]) bytes = std::string(*row.data[1]);
      EXPECT_FALSE(row.data[0].has_value()) << "a string is no binary attribute";
      seen[part].emplace_back(row.key, std::get<std::string>(row.values[0]), bytes);
    });
    EXPECT_EQ(generation, store->generation());
    std::vector<std::int64_t> keys;
    for (const auto& part : seen)
      for (const auto& [key, text, bytes] : part) {
        keys.push_back(key);
        const auto it = std::find_if(all.begin(), all.end(), [&](const auto& r) { return r.key == key; });
        ASSERT_NE(it, all.end());
        EXPECT_EQ(text, std::get<std::string>(it->values[name]));
        const auto* stored = std::get_if<Bytes>(&it->values[blob]);
        EXPECT_EQ(bytes, stored != nullptr ? std::optional(stringFromBytes(*stored)) : std::nullopt);
      }
    ASSERT_EQ(keys.size(), all.size());
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << "parts in key order, each in row order";
  }

  // A write while the first part is read: the second part reads another generation.
  bool wrote = false;
  const auto generation = store->scanRows(entity, {"name"}, 2, 1, [&](std::size_t part, const ObjectStore::RowView&) {
    if (part != 0 || wrote) return;
    wrote = true;
    ObjectContext writer(store);
    note(writer, "written meanwhile");
    writer.save();
  });
  EXPECT_TRUE(wrote);
  EXPECT_FALSE(generation.has_value());
  EXPECT_THROW(store->scanRows(entity, {"nothing"}, 1, 1, [](std::size_t, const ObjectStore::RowView&) {}), std::invalid_argument);
}

namespace {

// A clock whose reading can be held: the store reads it inside its lock when it writes, so a
// write on another thread stops there holding the store, as the making of an index does.
class StoreHoldingClock final : public Clock {
public:
  WallTime now() const override {
    std::unique_lock lock(mutex_);
    if (holding_) {
      entered_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !holding_; });
    }
    return inner_.now();
  }
  MonotonicTime monotonicNow() const override { return inner_.monotonicNow(); }
  boost::asio::awaitable<void> sleepFor(Duration d) override { return inner_.sleepFor(d); }
  void hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
    entered_ = false;
  }
  void waitUntilHeld() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    holding_ = false;
    changed_.notify_all();
  }

private:
  ManualClock inner_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable bool holding_ = false, entered_ = false;
};

}  // namespace

// An older file has no index of an attribute indexed since: load() does not make it over the
// rows it holds, the keys come in row order meanwhile, and makeMissingIndexes() makes it once.
// The reads a page of a list makes answer while a write on another thread holds the store.
TEST_F(ObjectStoreTest, APageIsReadWhileAWriteHoldsTheStoreAndBeforeAnOlderFileHasItsIndex) {
  StoreHoldingClock holding;
  {
    auto older = open(testModel());  // `when` not indexed yet
    ObjectContext context(older);
    for (int i = 0; i < 5; ++i) note(context, "n" + std::to_string(i))->set(kWhen, std::optional(dateFromSecondsSinceReferenceDate(10.0 - i)));
    context.save();
  }
  auto model = testModel();
  model.entities[0].attributes[2].indexed = true;
  auto store = std::make_shared<ObjectStore>(model, file, holding);
  store->load();
  const auto& entity = *store->model().entity("Note");
  const auto rows = store->fetchRows(entity, std::nullopt);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_FALSE(store->hasIndexOn(entity, "when"));
  EXPECT_EQ(store->keysInRowOrder(entity, true, 1, 2), (std::vector<std::int64_t>{rows[3].key, rows[2].key}));
  EXPECT_EQ(store->keysInRowOrder(entity, false, 0, 10).size(), 5u);

  ObjectContext writer(store);
  note(writer, "written while held");
  holding.hold();
  std::thread write([&] { writer.save(); });
  holding.waitUntilHeld();
  EXPECT_EQ(store->countRows(entity), 5u);
  EXPECT_EQ(store->keysOrderedBy(entity, "when", true, 0, 1), std::vector<std::int64_t>{rows[0].key});
  const auto picked = store->fetchRowsWithKeys(entity, {rows[4].key});
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0].values, rows[4].values);
  EXPECT_FALSE(store->hasIndexOn(entity, "when"));
  holding.release();
  write.join();
  EXPECT_EQ(store->countRows(entity), 6u) << "the write is seen once it is in";

  EXPECT_TRUE(store->makeMissingIndexes());
  EXPECT_TRUE(store->hasIndexOn(entity, "when"));
  EXPECT_FALSE(store->makeMissingIndexes()) << "made once";
}
