// The history in the record store, through the record manager that publishes it: its read at a
// start beside the first screen, the rows shown before that read is in, the index, the search
// and the totals, the rows that cannot be read, and the writes followed in place.

#include "app/persistence/HistoryStore.h"

#include "app/persistence/CoreDataManager.h"
#include "app/persistence/MemorySettingsStore.h"
#include "app/persistence/OrvaleModel.h"
#include "app/persistence/RecordStoreTestSupport.h"
#include "app/persistence/SharedSettings.h"
#include "platform/json/JSONCoding.h"
#include "platform/text/Text.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <set>
#include <thread>

namespace orvale {
// Named rather than anonymous: the test files of a unity batch share one translation unit.
namespace history_store_test {

using platform::Date;
using platform::UUID;
using testing::HoldingClock;
using testing::RecordHome;

Date at(double secondsSince2001) { return platform::dateFromSecondsSinceReferenceDate(secondsSince2001); }

TranscriptionRecord record(std::string text, double when, UUID id = UUID::random()) {
  return TranscriptionRecord::make(id, std::nullopt, std::move(text), FormattingMode::raw, AIProvider::openAI, at(when), 1.0,
                                   false);
}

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

std::size_t rowCount(platform::ObjectContext& context, std::string_view entity) {
  return context.fetch({std::string(entity), {}, {}}).size();
}

class HistoryStoreTest : public ::testing::Test {
protected:
  RecordHome h;
  void SetUp() override { h.open(); }
  CoreDataManager& manager() { return *h.manager; }
  platform::ObjectContext& context() { return h.persistence->viewContext(); }
};

TEST_F(HistoryStoreTest, HistoryIsNewestFirstAndSkipsUnreadableRowsWithoutDeletingThem) {
  manager().saveTranscription(record("middle", 200));
  manager().saveTranscription(record("newest", 300));
  manager().saveTranscription(record("oldest", 100));
  auto absent = TranscriptionRecordEntity::insert(context());
  absent->set(TranscriptionRecordEntity::timestamp, std::optional(at(400)));
  auto broken = TranscriptionRecordEntity::insert(context());
  broken->set(TranscriptionRecordEntity::jsonData, std::optional(platform::bytesFromString("{\"id\": 3}")));
  h.persistence->save();

  const auto damagedId = UUID::random();
  auto damaged = TranscriptionRecordEntity::insert(context());
  damaged->set(TranscriptionRecordEntity::id, std::optional(damagedId));
  damaged->set(TranscriptionRecordEntity::timestamp, std::optional(at(250)));
  damaged->set(TranscriptionRecordEntity::jsonData, std::optional(platform::bytesFromString("{\"text\": \"cut off")));
  h.persistence->save();
  const std::string said = "3 history records could not be read (no readable record in the row); the rows are kept as they are";

  // Counted and logged, by a read of the index and of the whole list alike, never removed.
  h.log.clear();
  manager().loadTranscriptionHistory();  // made beside, when the start's read is still on its way
  ASSERT_TRUE(h.runUntil([&] { return !manager().isHistoryArriving(); }));
  EXPECT_EQ(manager().historyIndex().size(), 3u);
  EXPECT_EQ(manager().unreadableHistoryRecords(), 3u);
  EXPECT_EQ(h.log.count(said), 1u);
  EXPECT_EQ(texts(manager().transcriptionHistory), (std::vector<std::string>{"newest", "middle", "oldest"}));
  EXPECT_EQ(manager().unreadableHistoryRecords(), 3u);
  EXPECT_EQ(h.log.count(said), 1u) << "said again for the same rows";
  h.log.clear();
  h.open();
  EXPECT_EQ(texts(manager().transcriptionHistory), (std::vector<std::string>{"newest", "middle", "oldest"}));
  EXPECT_EQ(manager().unreadableHistoryRecords(), 3u);
  EXPECT_EQ(h.log.count(said), 1u);
  EXPECT_EQ(rowCount(context(), TranscriptionRecordEntity::entityName), 6u);

  // A damaged row the user deletes (by its id) is no longer counted.
  manager().deleteTranscription(damagedId);
  EXPECT_EQ(manager().unreadableHistoryRecords(), 2u);
  EXPECT_EQ(rowCount(context(), TranscriptionRecordEntity::entityName), 5u);
}

// The start's read of the history's index (the rows read side by side, what the index keeps read
// straight from each stored text) gives the index a full decoding of every row gives: the same
// records in the same order with the same row keys, texts and totals, and the same unreadable
// rows counted. The rows are of every kind a store holds: records of many shapes and times
// (ties, none), a second row of an id, texts only the full decoding takes, damaged ones.
TEST_F(HistoryStoreTest, TheQuickIndexReadGivesWhatTheFullDecodingGives) {
  const auto full = [](int i) {
    auto r = record("record " + std::to_string(i) + (i % 7 == 0 ? " é" : ""), 1000 + (i % 50));
    r.duration = 0.5 * i;
    if (i % 3 == 0) r.costBreakdown = CostBreakdown{0.01 * i, 0.001, std::nullopt, 0.002, std::nullopt, std::nullopt, 10, 20,
                                                    i % 2 == 0 ? std::optional<std::int64_t>(i) : std::nullopt};
    if (i % 4 == 0) r.estimatedCost = 0.03;
    if (i % 5 == 0) r.powerModeId = UUID::random();
    if (i % 6 == 0) r.contextId = UUID::random();
    r.source = i % 8 == 0 ? TranscriptionSource::tethra : TranscriptionSource::app;
    r.globalMemoryEnabled = i % 2 == 0;
    r.usedForContextMemory = i % 3 == 0;
    r.contextMemoryEnabled = true;
    return r;
  };
  const auto planted = [&](std::optional<double> when, std::optional<UUID> id, std::optional<std::string> text) {
    auto row = TranscriptionRecordEntity::insert(context());
    if (when) row->set(TranscriptionRecordEntity::timestamp, std::optional(at(*when)));
    if (id) row->set(TranscriptionRecordEntity::id, id);
    if (text) row->set(TranscriptionRecordEntity::jsonData, std::optional(platform::bytesFromString(*text)));
  };
  std::vector<TranscriptionRecord> saved;
  for (int i = 0; i < 240; ++i) saved.push_back(full(i));
  for (const auto& r : saved) manager().saveTranscription(r);
  // A second row of a saved id, and rows the full decoding alone reads.
  planted(1020, saved[20].id, platform::json::encodeJSONText(saved[3]));
  auto odd = record("negative zero", 1010);
  std::string oddText = platform::json::encodeJSONText(odd);
  oddText.replace(oddText.find("\"duration\":1"), 12, "\"duration\":-0");
  planted(1010, odd.id, oddText);
  auto twice = record("kept last", 1030);
  planted(1030, twice.id, "{\"text\":\"first\"," + platform::json::encodeJSONText(twice).substr(1));
  planted(std::nullopt, UUID::random(), platform::json::encodeJSONText(record("no time", 1040)));
  // Rows without a readable record.
  planted(1005, UUID::random(), std::string("{\"text\": \"cut off"));
  planted(std::nullopt, std::nullopt, std::string("{\"id\": 3}"));
  planted(1002, UUID::random(), std::nullopt);
  planted(1003, UUID::random(), std::string("\xC3\x28"));
  h.persistence->save();

  h.open();
  ASSERT_TRUE(h.runUntil([&] { return !manager().isHistoryArriving(); }));
  ASSERT_FALSE(manager().transcriptionHistory.isFilled()) << "the start's read decodes no list";
  const HistoryIndex quick = manager().historyIndex();
  EXPECT_EQ(manager().unreadableHistoryRecords(), 4u);

  // The list read first on a start (the start's read set aside): its index is that of the
  // records decoded in full.
  h.open();
  const auto listed = texts(manager().transcriptionHistory);
  ASSERT_TRUE(manager().transcriptionHistory.isFilled());
  const HistoryIndex decoded = manager().historyIndex();
  EXPECT_EQ(listed.size(), decoded.size());
  EXPECT_EQ(decoded.size(), saved.size() + 3);
  EXPECT_EQ(quick.size(), decoded.size());
  EXPECT_TRUE(quick == decoded);
  EXPECT_EQ(quick.totals(), decoded.totals());
  for (std::size_t i = 0; i < std::min(quick.size(), decoded.size()); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(quick.id(i), decoded.id(i));
    EXPECT_EQ(quick.rowKey(i), decoded.rowKey(i));
    EXPECT_EQ(quick.usage(i), decoded.usage(i));
    EXPECT_EQ(quick.wordsAt(i), decoded.wordsAt(i));
    EXPECT_EQ(quick.duration(i), decoded.duration(i));
    EXPECT_EQ(quick.powerModeId(i), decoded.powerModeId(i));
    EXPECT_EQ(quick.contextId(i), decoded.contextId(i));
    EXPECT_EQ(quick.source(i), decoded.source(i));
    for (auto tier : {MemoryTier::global, MemoryTier::context, MemoryTier::powerMode})
      EXPECT_EQ(quick.waitsForMemory(i, tier), decoded.waitsForMemory(i, tier));
  }
  EXPECT_EQ(quick.textMatches("record 1"), decoded.textMatches("record 1"));
  EXPECT_EQ(quick.textMatches("É"), decoded.textMatches("É"));
  EXPECT_EQ(manager().unreadableHistoryRecords(), 4u);
}

// The history of a start is read on the pool beside the other lists. Read before that read is
// in, it takes it (or reads itself); left alone, it arrives on the main loop as the history's
// index, announced once, its records read from their rows as they are asked for; either way it
// is what a load lists (equal timestamps in store order, unreadable rows and a
// second row of an id left out). A save before it arrives is not undone by it.
TEST_F(HistoryStoreTest, TheStartsHistoryReadListsWhatALoadListsWhetherReadFirstOrArrived) {
  const auto id = UUID::random();
  manager().saveTranscription(record("tie one", 200));
  manager().saveTranscription(record("newest", 300, id));
  manager().saveTranscription(record("tie two", 200));
  manager().saveTranscription(record("oldest", 100));
  auto broken = TranscriptionRecordEntity::insert(context());
  broken->set(TranscriptionRecordEntity::jsonData, std::optional(platform::bytesFromString("{\"id\": 3}")));
  auto copy = TranscriptionRecordEntity::insert(context());
  copy->set(TranscriptionRecordEntity::id, std::optional(id));
  copy->set(TranscriptionRecordEntity::timestamp, std::optional(at(300)));
  copy->set(TranscriptionRecordEntity::jsonData,
            std::optional(platform::bytesFromString(platform::json::encodeJSONText(record("copy", 300, id)))));
  h.persistence->save();
  manager().loadTranscriptionHistory();
  const auto listed = texts(manager().transcriptionHistory);
  ASSERT_EQ(listed, (std::vector<std::string>{"newest", "tie one", "tie two", "oldest"}));

  auto restart = [&] {
    h.manager.reset();
    h.manager = std::make_unique<CoreDataManager>(h.managerDependencies());  // the main loop not run yet
  };
  restart();
  ASSERT_TRUE(manager().historyTotals()) << "the store's figures before the read is in";
  EXPECT_EQ(manager().historyTotals()->records, 4);
  EXPECT_EQ(texts(manager().transcriptionHistory), listed) << "read first";
  EXPECT_EQ(manager().historyTotals()->records, 4);

  restart();
  int announced = 0;
  platform::ScopedConnection seen = manager().historyVersion.subscribe([&](const auto&) { ++announced; });
  for (int i = 0; i < 2000 && announced == 0; ++i) {
    h.pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(announced, 1) << "the read never arrived, or was announced more than once";
  EXPECT_FALSE(manager().transcriptionHistory.isFilled()) << "the start's read decodes no list";
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < manager().historyIndex().size(); ++i) shown.push_back(manager().historyRecord(i).value().text);
  EXPECT_EQ(shown, listed) << "arrived, row by row";
  EXPECT_EQ(announced, 1) << "reading the records announces nothing";
  EXPECT_EQ(texts(manager().transcriptionHistory), listed) << "arrived, the whole list";

  restart();
  manager().saveTranscription(record("saved at once", 250));
  for (int i = 0; i < 60; ++i) {
    h.pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(texts(manager().transcriptionHistory), (std::vector<std::string>{"newest", "saved at once", "tie one", "tie two", "oldest"}));
}

// On the first start over an older file, whose index of the history's times is made on the pool
// then (holding the store while it reads every row), the History tab's first rows do not wait
// for it: they come in the order they were saved until it is there, and by their times after.
TEST(HistoryStoreLoadState, TheFirstRowsOfAnOlderFileDoNotWaitForItsTimeIndex) {
  RecordHome h;
  h.open();
  for (auto [text, when] : {std::pair{"second", 200.0}, {"first", 100.0}, {"third", 300.0}}) h.manager->saveTranscription(record(text, when));
  h.manager.reset();
  h.persistence.reset();
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(h.storeFile().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP INDEX \"Z_TranscriptionRecordEntity_timestamp\"", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }

  HoldingClock clock;
  auto deps = h.persistenceDependencies();
  deps.clock = &clock;
  h.persistence = std::make_unique<PersistenceController>(std::move(deps));
  ASSERT_TRUE(h.persistence->isStoreLoaded());
  testing::PoolGate gate;  // the start's read (which makes the index) has not begun
  h.manager = std::make_unique<CoreDataManager>(h.managerDependencies());
  clock.hold();
  platform::RowChange change{std::string(TranscriptionRecordEntity::entityName), "held", false, {}, {}};
  std::thread writer([&] { h.persistence->viewContext().store().commit({change}); });
  clock.waitUntilHeld();  // the store is held, as the making of the index holds it
  gate.release();
  auto shown = std::async(std::launch::async, [&] {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < h.manager->arrivingHistoryCount(); ++i) texts.push_back(h.manager->arrivingHistoryRecord(i).value().text);
    return texts;
  });
  const bool answered = shown.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  clock.release();
  writer.join();
  ASSERT_TRUE(answered) << "the first rows waited for the thread holding the store";
  EXPECT_EQ(shown.get(), (std::vector<std::string>{"third", "first", "second"})) << "newest saved first";

  ASSERT_TRUE(h.runUntil([&] { return !h.manager->isHistoryArriving(); }));
  std::vector<std::string> listed;
  for (std::size_t i = 0; i < h.manager->historyIndex().size(); ++i) listed.push_back(h.manager->historyRecord(i).value().text);
  EXPECT_EQ(listed, (std::vector<std::string>{"third", "second", "first"})) << "by time once the index is made";
  EXPECT_TRUE(h.persistence->viewContext().store().hasIndexOn(
      *h.persistence->viewContext().store().model().entity(TranscriptionRecordEntity::entityName), "timestamp"));
}

// The index and the home screen's totals are those of the list as it is after each change.
TEST_F(HistoryStoreTest, TheHistoryIndexAndTotalsFollowTheList) {
  EXPECT_EQ(manager().historyIndex().size(), 0U);
  manager().saveTranscription(record("alpha beta", 100));
  EXPECT_EQ(manager().historyTotals(), (HistoryIndex::Totals{1, 1.0, 2}));
  manager().saveTranscription(record("gamma", 200));
  const auto& index = manager().historyIndex();
  ASSERT_EQ(index.size(), 2U);
  EXPECT_EQ(index.id(0), manager().transcriptionHistory.get()[0].id);
  EXPECT_EQ(index.textMatches(manager().transcriptionHistory, "GAMMA"), (std::vector<char>{1, 0}));
  EXPECT_EQ(manager().historyTotals(), (HistoryIndex::Totals{2, 2.0, 3}));
  manager().clearHistory();
  EXPECT_EQ(manager().historyIndex().size(), 0U);
  EXPECT_EQ(manager().historyTotals(), HistoryIndex::Totals{});
}

// A history whose whole list nobody has asked for: searched, filtered and counted through the
// index, each record read from its row when it is asked for (a row rewritten past the manager
// shows its new text at its first read after), and saves, edits and deletes followed, each
// announced, without the whole list ever being read (a save used to read it all again); the
// list read at the end agrees with the index and the rows position by position.
TEST_F(HistoryStoreTest, TheHistoryIsSearchedFilteredCountedAndChangedWithoutReadingItWhole) {
  const auto mode = UUID::random(), work = UUID::random();
  std::vector<TranscriptionRecord> records;  // more than a few pages, pairs sharing a time
  for (int i = 0; i < 300; ++i) {
    auto r = record((i % 7 == 0 ? "Cr\u00e8me " : "note ") + std::to_string(i), 1000 + i / 2);
    if (i % 3 == 0) r.powerModeId = mode;
    if (i % 5 == 0) r.contextId = work;
    if (i % 4 == 0) r.source = TranscriptionSource::edit;
    r.globalMemoryEnabled = i % 6 == 0;
    r.usedForGlobalMemory = i % 12 == 0;
    r.contextMemoryEnabled = i % 10 == 0;
    r.powerModeMemoryEnabled = i % 3 == 0;
    r.usedForPowerModeMemory = i % 9 == 0;
    records.push_back(r);
    if (i >= 290) {
      manager().saveTranscription(r);
      continue;
    }
    auto row = TranscriptionRecordEntity::insert(context());  // the rest in one save, as an import writes them
    row->set(TranscriptionRecordEntity::id, std::optional(r.id));
    row->set(TranscriptionRecordEntity::timestamp, std::optional(r.timestamp));
    row->set(TranscriptionRecordEntity::jsonData, std::optional(platform::bytesFromString(platform::json::encodeJSONText(r))));
    if (i == 289) ASSERT_TRUE(h.persistence->save());
  }
  EXPECT_FALSE(manager().transcriptionHistory.isFilled()) << "saving read the whole list";
  auto expected = records;
  std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.timestamp > b.timestamp; });

  h.manager.reset();
  h.manager = std::make_unique<CoreDataManager>(h.managerDependencies());
  int announced = 0;
  platform::ScopedConnection seen = manager().historyVersion.subscribe([&](const auto&) { ++announced; });
  {
    const auto& index = manager().historyIndex();
    ASSERT_EQ(index.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(index.id(i), expected[i].id) << i;
      EXPECT_EQ(index.powerModeId(i), expected[i].powerModeId) << i;
      EXPECT_EQ(index.contextId(i), expected[i].contextId) << i;
      EXPECT_EQ(index.source(i), expected[i].source) << i;
    }
    for (const std::string term : {"cr\u00c8me", "NOTE 1", "note", "\u00e8", "29"}) {
      const auto found = index.textMatches(term);
      for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(found[i] != 0, platform::text::containsIgnoringCase(expected[i].text, term)) << term << " at " << i;
    }
    EXPECT_EQ(manager().historyTotals(), HistoryIndex::totalsOf(expected));
  }
  ASSERT_EQ(manager().historyRecord(0).value().text, expected[0].text);

  // The row of a record not read yet, rewritten past the manager: its next read shows it.
  const std::size_t far = 250;
  auto rows = context().fetch({std::string(TranscriptionRecordEntity::entityName), platform::EqualsPredicate{"id", expected[far].id}, {}});
  ASSERT_EQ(rows.size(), 1u);
  auto rewritten = expected[far];
  rewritten.text = "rewritten past the manager";
  context().store().commit({{std::string(TranscriptionRecordEntity::entityName), rows.front()->recordName(), false, {},
                             {{"jsonData", platform::bytesFromString(platform::json::encodeJSONText(rewritten))}}}});
  rows.clear();
  EXPECT_EQ(manager().historyRecord(far).value().text, "rewritten past the manager");
  for (std::size_t i = 0; i < expected.size(); ++i)
    if (i != far) EXPECT_EQ(manager().historyRecord(i).value().text, expected[i].text) << i;
  EXPECT_FALSE(manager().historyRecord(expected.size()));
  for (const auto tier : {MemoryTier::global, MemoryTier::context, MemoryTier::powerMode}) {
    const auto contextId = tier == MemoryTier::context ? std::optional(work) : std::nullopt;
    const auto powerModeId = tier == MemoryTier::powerMode ? std::optional(mode) : std::nullopt;
    std::vector<UUID> waiting, byRule;
    manager().forEachPendingForMemory(tier, contextId, powerModeId, [&](const TranscriptionRecord& r) {
      waiting.push_back(r.id);
      return true;
    });
    for (const auto& r : expected)
      if (isPendingForMemory(r, tier, contextId, powerModeId)) byRule.push_back(r.id);
    EXPECT_FALSE(byRule.empty());
    EXPECT_EQ(waiting, byRule) << "memory tier " << static_cast<int>(tier);
  }

  auto edited = expected[150];
  edited.text = "edited words here";
  manager().updateTranscription(edited);
  EXPECT_EQ(manager().historyRecord(edited.id).value().text, "edited words here");
  EXPECT_EQ(manager().historyIndex().textMatches("EDITED")[*manager().historyIndex().positionOf(edited.id)], 1);
  manager().deleteTranscription(expected[10].id);
  EXPECT_FALSE(manager().historyRecord(expected[10].id)) << "deleted";
  manager().saveTranscription(record("newest of all", 5000));
  EXPECT_EQ(manager().historyRecord(0).value().text, "newest of all");
  EXPECT_EQ(manager().historyIndex().size(), expected.size());
  EXPECT_EQ(announced, 3) << "each change announced once";
  EXPECT_FALSE(manager().transcriptionHistory.isFilled());

  const auto& list = manager().transcriptionHistory.get();
  const auto& index = manager().historyIndex();
  ASSERT_EQ(list.size(), index.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].id, index.id(i)) << i;
    EXPECT_EQ(list[i].text, manager().historyRecord(i).value().text) << i;
  }
  EXPECT_EQ(HistoryIndex(list).textMatches("cr\u00c8me"), index.textMatches("cr\u00c8me"));
  EXPECT_EQ(HistoryIndex::totalsOf(list), manager().historyTotals());
}

// Saves, edits and deletes are followed in the index in place rather than by reading the
// history again; after each, the index (and the list, when it is held) is what a full read of
// the store lists: the same records in the same places (newest first, equal times in row
// order), keys, texts, memory marks and totals. A write from outside (another program on the
// same file) is read again in full at the next change.
TEST_F(HistoryStoreTest, ChangesAreFollowedInPlaceAsAFullReadListsThemAndAnOutsideWriteIsReadAgain) {
  std::vector<TranscriptionRecord> seeded;
  for (int i = 0; i < 100; ++i) {
    auto r = record((i % 9 == 0 ? "\u00c9t\u00e9 " : "note ") + std::to_string(i), 1000 + i / 3);  // triples share a time
    r.duration = 0.1 * i;
    r.globalMemoryEnabled = i % 4 == 0;
    seeded.push_back(r);
  }
  // The records in one save, as an import writes them, then a restart.
  auto seed = [&] {
    manager().clearHistory();
    for (const auto& r : seeded) {
      auto row = TranscriptionRecordEntity::insert(context());
      row->set(TranscriptionRecordEntity::id, std::optional(r.id));
      row->set(TranscriptionRecordEntity::timestamp, std::optional(r.timestamp));
      row->set(TranscriptionRecordEntity::jsonData, std::optional(platform::bytesFromString(platform::json::encodeJSONText(r))));
    }
    ASSERT_TRUE(h.persistence->save());
    h.open();
  };

  auto idsOf = [](const std::vector<TranscriptionRecord>& list) {
    std::vector<UUID> ids;
    for (const auto& r : list) ids.push_back(r.id);
    return ids;
  };
  auto sameAsAFullRead = [&](const std::string& step) {
    CoreDataManager fresh(h.managerDependencies());
    const auto& mine = manager().historyIndex();
    const auto& theirs = fresh.historyIndex();
    EXPECT_TRUE(mine == theirs) << step << ": " << mine.size() << " positions against " << theirs.size();
    for (const std::string term : {"note 1", "\u00e9T\u00c9", "moved", ""})
      EXPECT_EQ(mine.textMatches(term), theirs.textMatches(term)) << step << ", term " << term;
    EXPECT_EQ(manager().historyTotals(), fresh.historyTotals()) << step;
    if (manager().transcriptionHistory.isFilled()) {
      EXPECT_EQ(idsOf(manager().transcriptionHistory.get()), idsOf(fresh.transcriptionHistory.get())) << step;
      EXPECT_EQ(texts(manager().transcriptionHistory.get()), texts(fresh.transcriptionHistory.get())) << step;
    }
  };

  for (const bool listHeld : {false, true}) {
    SCOPED_TRACE(listHeld ? "with the whole list held" : "with the index alone");
    seed();
    if (listHeld) ASSERT_FALSE(manager().transcriptionHistory->empty());
    const auto& list = seeded;
    auto moved = list[40];
    moved.text = "moved back";
    moved.timestamp = at(1001);  // among a triple of equal times, after them in row order
    auto edited = list[70];
    edited.text = "moved forward";
    edited.timestamp = at(999);
    edited.usedForGlobalMemory = true;
    const std::vector<std::pair<std::string, std::function<void()>>> steps = {
        {"a new newest record", [&] { manager().saveTranscription(record("newest", 5000)); }},
        {"a new record tied with three", [&] { manager().saveTranscription(record("tied", 1010)); }},
        {"a new oldest record", [&] { manager().saveTranscription(record("oldest", 1)); }},
        {"an id saved again with another time", [&] { manager().saveTranscription(moved); }},
        {"an edit moving a record", [&] { manager().updateTranscription(edited); }},
        {"a text with a NUL", [&] { manager().saveTranscription(record(std::string("nul\0inside", 10), 1020)); }},
        {"a delete", [&] { manager().deleteTranscription(list[5].id); }},
        {"a delete of several", [&] { manager().deleteTranscriptions({list[6].id, list[99].id, UUID::random()}); }},
        {"a delete of an id no row has", [&] { manager().deleteTranscription(UUID::random()); }},
        {"a meeting saved between", [&] { manager().saveMeetingRecord(meeting("standup", 100)); }},
        {"most records deleted one by one",
         [&] {
           for (int i = 7; i < 90; ++i) manager().deleteTranscription(list[static_cast<std::size_t>(i)].id);
         }},
        {"a record saved after them", [&] { manager().saveTranscription(record("\u00e9t\u00e9 again", 1020)); }},
    };
    for (const auto& [name, step] : steps) {
      step();
      sameAsAFullRead(name);
    }
  }

  // A row changed behind the store's back (no write of the store counted) stays unseen by the
  // next save: the save followed itself instead of reading the history again.
  seed();
  const auto hidden = *manager().historyIndex().positionOf(seeded[95].id);
  {
    auto changed = seeded[95];
    changed.text = "changed behind the store";
    const auto blob = platform::json::encodeJSONText(changed);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(h.storeFile().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE TranscriptionRecordEntity SET jsonData = ?1 WHERE Z_PK = ?2", -1, &st, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_bind_blob(st, 1, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 2, manager().historyIndex().rowKey(hidden));
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  auto behind = [&] {
    const auto found = manager().historyIndex().textMatches("behind the store");
    return std::count(found.begin(), found.end(), 1);
  };
  manager().saveTranscription(record("after the change behind", 6000));
  EXPECT_EQ(behind(), 0) << "the save read the whole history again";

  // Another program writes a record to the same file: the next save reads the history again,
  // and finds both.
  {
    PersistenceController other(h.persistenceDependencies());
    auto row = TranscriptionRecordEntity::insert(other.viewContext());
    const auto theirs = record("from another program", 6500);
    row->set(TranscriptionRecordEntity::id, std::optional(theirs.id));
    row->set(TranscriptionRecordEntity::timestamp, std::optional(theirs.timestamp));
    row->set(TranscriptionRecordEntity::jsonData, std::optional(platform::bytesFromString(platform::json::encodeJSONText(theirs))));
    ASSERT_TRUE(other.save());
  }
  manager().saveTranscription(record("mine after theirs", 7000));
  const auto& index = manager().historyIndex();
  EXPECT_EQ(index.textMatches("from another program")[1], 1) << "newest first: mine, then theirs";
  EXPECT_EQ(index.textMatches("mine after theirs")[0], 1);
  EXPECT_EQ(behind(), 1) << "read again in full";
  sameAsAFullRead("after another program's write");
}

// What the retention clean-up asks of the history (how many records, which are old enough) is
// answered from the index, equal to what the whole list gives, without reading the list.
TEST_F(HistoryStoreTest, TheRetentionQuestionsAreAnsweredWithoutReadingTheWholeHistory) {
  for (int i = 0; i < 40; ++i) manager().saveTranscription(record("note " + std::to_string(i), 100 * (i % 13)));
  h.open();
  auto& store = manager().historyStore();
  const std::vector<double> cutoffs = {-1, 0, 450, 600, 1200, 5000};
  std::vector<std::vector<UUID>> answered;
  const auto count = store.transcriptionCount();
  for (double cutoff : cutoffs) answered.push_back(store.idsRecordedUpTo(at(cutoff)));
  EXPECT_FALSE(manager().transcriptionHistory.isFilled()) << "the whole list was read";

  const InMemoryTranscriptionHistory whole(manager().transcriptionHistory.get());  // the list's own answers
  EXPECT_EQ(count, whole.transcriptionCount());
  for (std::size_t i = 0; i < cutoffs.size(); ++i) EXPECT_EQ(answered[i], whole.idsRecordedUpTo(at(cutoffs[i]))) << "cutoff " << cutoffs[i];

  store.deleteTranscriptions(answered[3]);
  EXPECT_EQ(store.transcriptionCount(), count - answered[3].size());
  EXPECT_TRUE(store.idsRecordedUpTo(at(600)).empty());
}

// Deleting a selection, one record or the whole history deletes in the store by id, no row read
// for it (none fetched, none decoded), with what the deletes through the context gave before:
// every row of each id gone (an older copy and an unreadable row of the id too), the index, the
// list and the totals those of a full read, kept for the next start, the mirror told of the same
// deletes in row order and the removal announced once.
TEST_F(HistoryStoreTest, DeletesGoThroughTheStoreWithoutReadingARowAndLeaveWhatAFullReadGives) {
  constexpr int kRecords = 500;
  std::vector<TranscriptionRecord> seeded;
  for (int i = 0; i < kRecords; ++i) {
    auto r = record((i % 11 == 0 ? "\u00c9t\u00e9 " : "note ") + std::to_string(i), 1000 + i / 4);  // four at a time
    r.duration = 0.5 + i % 7;
    seeded.push_back(r);
  }
  const UUID unknown = UUID::random();
  auto addRow = [&](const UUID& id, double when, std::optional<platform::Bytes> blob) {
    auto row = TranscriptionRecordEntity::insert(context());
    row->set(TranscriptionRecordEntity::id, std::optional(id));
    row->set(TranscriptionRecordEntity::timestamp, std::optional(at(when)));
    row->set(TranscriptionRecordEntity::jsonData, std::move(blob));
  };
  auto seed = [&] {
    manager().clearHistory();
    for (const auto& r : seeded) addRow(r.id, platform::secondsSinceReferenceDate(r.timestamp), platform::bytesFromString(platform::json::encodeJSONText(r)));
    auto older = seeded[231];
    older.text = "an older copy";
    addRow(older.id, 10, platform::bytesFromString(platform::json::encodeJSONText(older)));
    addRow(seeded[7].id, 20, platform::bytesFromString("{ not a record"));   // unreadable, of an id that goes
    addRow(seeded[8].id, 30, platform::bytesFromString("{ not one either"));  // unreadable, of an id that stays
    ASSERT_TRUE(h.persistence->save());
    h.open();
  };
  std::vector<UUID> selection;
  for (int i = 0; i < kRecords; i += 7) selection.push_back(seeded[i].id);  // 7 and 231 among them
  selection.push_back(unknown);
  selection.push_back(seeded[14].id);  // twice

  struct Case {
    std::string name;
    std::vector<UUID> ids;  // none: the whole history is cleared
  };
  const std::vector<Case> cases = {
      {"a selection", selection},
      {"one record with an older copy", {seeded[231].id}},
      {"an id no row carries", {unknown}},
      {"the whole history", {}},
  };
  for (const bool listHeld : {false, true})
    for (const auto& c : cases) {
      const std::string step = c.name + (listHeld ? ", list held" : ", index only");
      seed();
      auto& store = context().store();
      const auto* entity = store.model().entity(TranscriptionRecordEntity::entityName);
      // What the deletes through the context named: every row of each id (all rows on a clear), in row order.
      std::vector<std::pair<std::int64_t, std::string>> expected;
      const std::set<UUID> wanted(c.ids.begin(), c.ids.end());
      for (const auto& row : store.fetchRows(*entity, std::nullopt)) {
        const auto* id = std::get_if<UUID>(&row.values[*entity->indexOf("id")]);
        if (c.ids.empty() || (id != nullptr && wanted.contains(*id))) expected.emplace_back(row.key, row.recordName);
      }
      std::vector<std::string> expectedNames;
      for (const auto& [key, name] : expected) expectedNames.push_back(name);
      if (listHeld) {
        ASSERT_EQ(manager().transcriptionHistory.get().size(), static_cast<std::size_t>(kRecords)) << step;
      } else {
        ASSERT_EQ(manager().historyIndex().size(), static_cast<std::size_t>(kRecords)) << step;
      }
      std::vector<std::string> told;
      store.setCommitObserver([&](const std::vector<platform::RowChange>& changes) {
        for (const auto& change : changes)
          if (change.deleted && change.entity == TranscriptionRecordEntity::entityName) told.push_back(change.recordName);
      });
      int announced = 0;
      const auto connection = manager().historyStore().onRecordsRemovedOrRewritten([&] { ++announced; });

      const auto readBefore = store.rowsRead();
      if (c.ids.empty())
        manager().clearHistory();
      else if (c.ids.size() == 1)
        manager().deleteTranscription(c.ids.front());
      else
        manager().deleteTranscriptions(c.ids);
      EXPECT_EQ(store.rowsRead(), readBefore) << step << ": rows were read to delete them";
      store.setCommitObserver(nullptr);

      EXPECT_EQ(told, expectedNames) << step;
      EXPECT_EQ(announced, expected.empty() ? 0 : 1) << step;
      std::size_t left = 0;
      for (const auto& row : store.fetchRows(*entity, std::nullopt)) {
        const auto* id = std::get_if<UUID>(&row.values[*entity->indexOf("id")]);
        if (c.ids.empty() || (id != nullptr && wanted.contains(*id))) ++left;
      }
      EXPECT_EQ(left, 0u) << step;
      EXPECT_EQ(manager().transcriptionHistory.isFilled(), listHeld || c.ids.empty()) << step;

      CoreDataManager fresh(h.managerDependencies());
      EXPECT_TRUE(manager().historyIndex() == fresh.historyIndex()) << step << ": " << manager().historyIndex().size() << " positions against "
                                                                    << fresh.historyIndex().size();
      for (const std::string term : {"note 1", "\u00e9T\u00c9", ""})
        EXPECT_EQ(manager().historyIndex().textMatches(term), fresh.historyIndex().textMatches(term)) << step << ", term " << term;
      EXPECT_EQ(manager().historyTotals(), fresh.historyTotals()) << step;
      if (manager().transcriptionHistory.isFilled()) {
        EXPECT_EQ(texts(manager().transcriptionHistory.get()), texts(fresh.transcriptionHistory.get())) << step;
      }
      const auto totals = manager().historyTotals();
      h.manager.reset();
      h.manager = std::make_unique<CoreDataManager>(h.managerDependencies());  // a start, the read not taken
      EXPECT_EQ(manager().historyTotals(), totals) << step << ": the figures kept for the next start";
    }
}

// A file from before the history's ids were indexed gets that index once, and not on the start's
// path: made with the start's read on the pool (it reads every row), the controller and the
// manager made without it.
TEST_F(HistoryStoreTest, AnOlderFilesIdIndexIsMadeWithTheStartsReadNotBeforeTheFirstPage) {
  for (int i = 0; i < 20; ++i) manager().saveTranscription(record("note " + std::to_string(i), 100 + i));
  auto hasIdIndex = [&] {
    sqlite3* db = nullptr;
    sqlite3_open(h.storeFile().c_str(), &db);
    sqlite3_stmt* st = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'Z_TranscriptionRecordEntity_id'", -1, &st, nullptr) == SQLITE_OK)
      found = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return found;
  };
  ASSERT_TRUE(hasIdIndex());
  h.manager.reset();
  h.persistence.reset();
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(h.storeFile().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP INDEX \"Z_TranscriptionRecordEntity_id\"", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  {
    testing::PoolGate gate;
    h.open();
    EXPECT_FALSE(hasIdIndex()) << "made on the start's path";
    EXPECT_TRUE(manager().isHistoryArriving());
  }
  ASSERT_TRUE(h.runUntil([&] { return !manager().isHistoryArriving(); }));
  EXPECT_TRUE(hasIdIndex()) << "not made with the start's read";
  EXPECT_EQ(manager().historyIndex().size(), 20u);
}

// The retention clean-up of a start asked before the start's read of the history is in: the
// start neither waits for that read nor reads the history itself; the old records go once the
// read arrives, deleted off the main loop, and the line is logged then.
TEST_F(HistoryStoreTest, TheRetentionCleanUpAtAStartWaitsForTheStartsReadWithoutHoldingTheStart) {
  testing::SettingsHome settingsHome;
  const double day = 86400, now = 400 * day;
  settingsHome.clock.setNow(at(now));
  settingsHome.suite()->set("7days", "dataRetentionPeriod");
  std::vector<TranscriptionRecord> kept;
  for (int i = 0; i < 60; ++i) {
    const auto r = record("note " + std::to_string(i), now - (i % 3 == 0 ? 9 : 2) * day - i);  // every third is past the period
    manager().saveTranscription(r);
    if (i % 3 != 0) kept.push_back(r);
  }
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.timestamp > b.timestamp; });

  testing::PoolGate gate;
  h.open();
  auto deps = settingsHome.dependencies();
  deps.history = &manager().historyStore();
  auto cleanedUp = [&] {
    const auto messages = settingsHome.log.messages();
    return std::any_of(messages.begin(), messages.end(), [](const std::string& m) { return m.starts_with("Data retention cleanup"); });
  };
  auto settings = std::make_unique<SharedSettings>(std::move(deps));
  EXPECT_TRUE(manager().isHistoryArriving()) << "the start read the history itself instead of waiting for its read";
  EXPECT_FALSE(cleanedUp());
  gate.release();

  ASSERT_TRUE(h.runUntil(cleanedUp)) << "the clean-up never ran";
  EXPECT_TRUE(settingsHome.log.contains("Data retention cleanup: deleted 20 records older than 7 days"));
  EXPECT_FALSE(manager().transcriptionHistory.isFilled()) << "the whole list was read";
  const auto& index = manager().historyIndex();
  ASSERT_EQ(index.size(), kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(index.id(i), kept[i].id) << i;
  CoreDataManager fresh(h.managerDependencies());
  EXPECT_TRUE(index == fresh.historyIndex());
}

// The home screen's figures at a start, before the history is read: those the store keeps,
// right after records were added, edited and deleted, and none (not stale ones) after rows were
// written some other way; the read brings the right ones then.
TEST_F(HistoryStoreTest, TheTotalsAtAStartAreThoseOfTheStoredRowsBeforeTheHistoryIsRead) {
  auto restart = [&] {
    h.manager.reset();
    h.manager = std::make_unique<CoreDataManager>(h.managerDependencies());  // the read not taken yet
    return manager().historyTotals();
  };
  // Changes made before the start's read is in are read again beside it; the figures are kept
  // once that read is in.
  const auto readAgain = [&] {
    const bool in = h.runUntil([&] { return !manager().isHistoryArriving(); });
    manager().historyIndex();  // taken now, if its arrival is still to run on the loop
    return in;
  };
  auto a = record("one two three", 100), b = record("four", 200), c = record("five six", 300);
  a.duration = 2.5;
  manager().saveTranscription(a);
  manager().saveTranscription(b);
  manager().saveTranscription(c);
  ASSERT_TRUE(readAgain());
  EXPECT_EQ(restart(), (HistoryIndex::Totals{3, 4.5, 6})) << "added";

  // A change made before the start's read is in: a new record's figures are added to those
  // kept; after an edit or a delete they are not known until the read (made again beside, not
  // waited for) is in, and kept then.
  const auto d0 = record("one more", 50);
  manager().saveTranscription(d0);
  EXPECT_EQ(manager().historyTotals(), (HistoryIndex::Totals{4, 5.5, 8})) << "a new record's figures added";
  EXPECT_EQ(restart(), (HistoryIndex::Totals{4, 5.5, 8})) << "added before the read";
  manager().deleteTranscription(d0.id);

  b.text = "four and more words";
  manager().updateTranscription(b);
  ASSERT_TRUE(readAgain());
  EXPECT_EQ(restart(), (HistoryIndex::Totals{3, 4.5, 9})) << "edited";

  manager().deleteTranscription(a.id);
  ASSERT_TRUE(readAgain());
  EXPECT_EQ(restart(), (HistoryIndex::Totals{2, 2.0, 6})) << "deleted";
  EXPECT_EQ(manager().historyTotals(), HistoryIndex::totalsOf(manager().transcriptionHistory.get())) << "the list agrees";

  // A row written past the manager (another device's, another program's).
  platform::RowChange foreign{std::string(TranscriptionRecordEntity::entityName), "foreign", false, {}, {}};
  const auto d = record("seven", 400);
  foreign.values = {{"id", d.id}, {"timestamp", d.timestamp}, {"jsonData", platform::bytesFromString(platform::json::encodeJSONText(d))}};
  h.persistence->viewContext().store().commit({foreign});
  EXPECT_EQ(restart(), std::nullopt) << "not the figures of before";
  EXPECT_EQ(manager().transcriptionHistory.get().size(), 3U);
  EXPECT_EQ(manager().historyTotals(), (HistoryIndex::Totals{3, 3.0, 7}));
  EXPECT_EQ(restart(), (HistoryIndex::Totals{3, 3.0, 7})) << "kept by that read";

  manager().clearHistory();
  EXPECT_EQ(restart(), HistoryIndex::Totals{}) << "cleared";
}

TEST_F(HistoryStoreTest, SavingAnIdAgainReplacesItsRowAndDeleteRemovesEveryRowOfTheId) {
  const auto id = UUID::random();
  manager().saveTranscription(record("first", 100, id));
  manager().saveTranscription(record("second", 100, id));
  EXPECT_EQ(texts(manager().transcriptionHistory), (std::vector<std::string>{"second"}));
  EXPECT_EQ(rowCount(context(), TranscriptionRecordEntity::entityName), 1u);

  // Two rows of one id (as two devices' copies meet): one is listed; delete removes both.
  auto copy = TranscriptionRecordEntity::insert(context());
  copy->set(TranscriptionRecordEntity::id, std::optional(id));
  copy->set(TranscriptionRecordEntity::jsonData,
            std::optional(platform::bytesFromString(platform::json::encodeJSONText(record("copy", 100, id)))));
  h.persistence->save();
  manager().saveTranscription(record("other", 50));
  EXPECT_EQ(texts(manager().transcriptionHistory), (std::vector<std::string>{"second", "other"}));

  h.log.clear();
  manager().deleteTranscription(UUID::random());  // unknown: nothing changes, nothing logged
  EXPECT_TRUE(h.log.lines().empty());
  manager().deleteTranscription(id);
  EXPECT_EQ(texts(manager().transcriptionHistory), (std::vector<std::string>{"other"}));
  EXPECT_EQ(rowCount(context(), TranscriptionRecordEntity::entityName), 1u);
}

TEST_F(HistoryStoreTest, ClearEmptiesTheHistoryEvenWhenTheSaveFailsAndLeavesMeetings) {
  manager().saveTranscription(record("one", 100));
  manager().saveMeetingRecord(meeting("Standup", 100));
  sqlite3* blocker = nullptr;
  ASSERT_EQ(sqlite3_open(h.storeFile().c_str(), &blocker), SQLITE_OK);
  sqlite3_busy_timeout(blocker, 10000);  // a loaded machine may still be finishing the last write
  ASSERT_EQ(sqlite3_exec(blocker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(blocker);
  manager().clearHistory();
  sqlite3_exec(blocker, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(blocker);

  const auto lines = h.log.lines();
  std::string logged;
  for (const auto& l : lines) logged += l.message + "\n";
  SCOPED_TRACE("log:\n" + logged);
  EXPECT_TRUE(manager().transcriptionHistory->empty());
  EXPECT_EQ(manager().meetingRecords->size(), 1u);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const auto& l) { return l.message.starts_with("Core Data save error: "); }));
  // The deletes stay pending and the next save writes them.
  h.persistence->save();
  h.open();
  EXPECT_TRUE(manager().transcriptionHistory->empty());
}

TEST_F(HistoryStoreTest, MemoryMarksWrittenThroughTheHistoryInterfaceSurviveReloadAndRestart) {
  auto r = record("remember me", 100);
  r.globalMemoryEnabled = true;
  manager().saveTranscription(r);
  testing::SettingsHome settingsHome;
  auto deps = settingsHome.dependencies();
  deps.history = &manager().historyStore();
  SharedSettings settings(std::move(deps));
  settings.memory().markRecordsUsedForMemory({r.id}, MemoryTier::global);

  manager().loadTranscriptionHistory();
  ASSERT_EQ(manager().transcriptionHistory->size(), 1u);
  EXPECT_TRUE(manager().transcriptionHistory.get()[0].usedForGlobalMemory);
  h.open();
  ASSERT_EQ(manager().transcriptionHistory->size(), 1u);
  EXPECT_TRUE(manager().transcriptionHistory.get()[0].usedForGlobalMemory);
  EXPECT_FALSE(isPendingForMemory(manager().transcriptionHistory.get()[0], MemoryTier::global, std::nullopt, std::nullopt));
}

// --- Reload pacing ---

}  // namespace history_store_test
}  // namespace orvale
