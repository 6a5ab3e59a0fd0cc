#include "app/screens/history/HistoryView.h"

#include "app/persistence/OrvaleModel.h"
#include "app/persistence/RecordStoreTestSupport.h"
#include "app/screens/contexts/ContextDetailView.h"
#include "app/screens/history/CostAnalyticsView.h"
#include "app/screens/powermodes/PowerModeDetailView.h"
#include "core/models/CostBreakdown.h"
#include "app/screens/history/HistoryRowView.h"
#include "app/screens/history/HistoryUnreadableNotice.h"
#include "platform/json/JSONCoding.h"
#include "platform/ui/Haptics.h"
#include "platform/ui/TestHost.h"

#include "platform/MainLoop.h"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

namespace orvale {
namespace {

using namespace ui;

platform::UUID historyTestId(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return *platform::UUID::parse(text);
}

TranscriptionRecord historyRecord(int n, std::string text, platform::Date at) {
  TranscriptionRecord r;
  r.id = historyTestId(n);
  r.text = std::move(text);
  r.rawTranscribedText = r.text;
  r.timestamp = at;
  return r;
}

// The list over a real record store and settings store, each in a home of its own.
struct HistoryHome {
  testing::RecordHome records;
  testing::SettingsHome settingsHome;
  std::unique_ptr<SharedSettings> settings;
  std::unique_ptr<TestHost> host;
  HapticRecorder haptics;
  std::vector<std::string> copied;
  platform::Date now = platform::dateFromSecondsSince1970(1'800'000'000);

  HistoryHome() { restart(); }
  // Opens (again, as a restart does) the record store and a settings store over it, and waits
  // for the start's read of the history unless told not to.
  void restart(bool waitForTheRead = true) {
    host.reset();
    settings.reset();
    records.open();
    auto d = settingsHome.dependencies();
    d.history = &records.manager->historyStore();
    settings = std::make_unique<SharedSettings>(std::move(d));
    if (waitForTheRead) waitForHistory();
  }
  // Runs the main loop until the start's read of the history is in and taken (at most a minute).
  void waitForHistory() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (records.manager->isHistoryArriving() && std::chrono::steady_clock::now() < deadline) {
      records.loop.run_one_for(std::chrono::milliseconds(20));
      records.loop.restart();
    }
    records.pump();
  }
  void save(const TranscriptionRecord& r) { records.manager->saveTranscription(r); }
  // Oldest first, so the list shows the last one first.
  void saveAll(const std::vector<TranscriptionRecord>& rs) {
    for (const auto& r : rs) save(r);
  }
  // Every row built (a find would build those it needs anyway), or as a page first shows it.
  TestHost& show(HistoryView v = {}, bool allRows = true) {
    v.records = records.manager.get();
    host = std::make_unique<TestHost>(v);
    host->setEnvironmentObject(std::shared_ptr<SharedSettings>(settings.get(), [](SharedSettings*) {}));
    host->runtime().environment().copyText = [this](const std::string& t) {
      copied.push_back(t);
      return true;
    };
    if (allRows) host->showAllRows();
    return *host;
  }
  std::vector<std::string> shownTexts() {
    std::vector<std::string> out;
    for (const auto& n : host->findAll(byId("row.text"))) out.push_back(n.string(prop::text));
    return out;
  }
  std::vector<std::string> storedTexts() const {
    std::vector<std::string> out;
    for (const auto& r : records.manager->transcriptionHistory.get()) out.push_back(r.text);
    return out;
  }
  // Taps the selection mark of the row showing `text`.
  void toggleRow(const std::string& text) {
    for (const auto& row : host->findAll(byId("history.row")))
      if (host->textOf(row).find(text) != std::string::npos) {
        std::function<std::optional<Node>(const Node&)> mark = [&](const Node& n) -> std::optional<Node> {
          if (n.string(prop::accessibilityIdentifier) == "history.selectionMark") return n;
          for (const auto& c : n.children())
            if (auto m = mark(c)) return m;
          return std::nullopt;
        };
        auto m = mark(row);
        ASSERT_TRUE(m) << host->dump();
        host->send(*m, Event{});
        return;
      }
    FAIL() << "no row shows " << text << "\n" << host->dump();
  }
  Node rowAction(const std::string& text, const std::string& action) {
    for (const auto& row : host->findAll(byId("history.row")))
      if (host->textOf(row).find(text) != std::string::npos) {
        std::function<std::optional<Node>(const Node&)> find = [&](const Node& n) -> std::optional<Node> {
          if (n.string(prop::accessibilityIdentifier) == action) return n;
          for (const auto& c : n.children())
            if (auto m = find(c)) return m;
          return std::nullopt;
        };
        if (auto m = find(row)) return *m;
      }
    throw std::runtime_error("no " + action + " on the row of " + text + "\n" + host->dump());
  }
};

TEST(HistoryView, FilteredHistoryAppliesNarrowingFiltersSourceAndSearchInOrder) {
  const auto pmA = historyTestId(900), pmB = historyTestId(901), ctxA = historyTestId(910), ctxB = historyTestId(911);
  const platform::Date at{};
  auto rec = [&](int n, std::string text, std::optional<platform::UUID> pm, std::optional<platform::UUID> cx, TranscriptionSource s,
                 std::string raw = "") {
    auto r = historyRecord(n, std::move(text), at);
    r.powerModeId = pm;
    r.contextId = cx;
    r.source = s;
    if (!raw.empty()) r.rawTranscribedText = raw;
    return r;
  };
  using S = TranscriptionSource;
  const std::vector<TranscriptionRecord> history{
      rec(0, "budget review", pmA, ctxA, S::app),
      rec(1, "Budget plan", pmB, ctxA, S::edit),
      rec(2, "holiday", pmA, ctxB, S::app, "holiday budget"),
      rec(3, "nospace", std::nullopt, std::nullopt, S::prediction),
      rec(4, "call mum", pmA, std::nullopt, S::tethra),
      rec(5, "Große Straße", std::nullopt, std::nullopt, S::app),
  };
  struct Case {
    const char* what;
    HistoryQuery query;
    std::vector<int> kept;
  };
  const Case cases[] = {
      {"nothing narrows", {}, {0, 1, 2, 3, 4, 5}},
      {"the user's Power Mode", {{}, {}, pmA, {}, {}, ""}, {0, 2, 4}},
      {"a fixed Power Mode replaces the user's", {pmB, {}, pmA, {}, {}, ""}, {1}},
      {"a fixed context replaces the user's; the user's Power Mode still applies", {{}, ctxA, pmA, ctxB, {}, ""}, {0}},
      {"source", {{}, {}, {}, {}, S::app, ""}, {0, 2, 5}},
      {"narrowing with source and search", {pmA, {}, {}, {}, S::app, "BUDGET"}, {0}},
      {"capitals find small letters", {{}, {}, {}, {}, {}, "BUDGET"}, {0, 1}},
      {"a term only in the raw text finds nothing", {{}, {}, {}, {}, {}, "holiday budget"}, {}},
      {"one space keeps the texts with a space", {{}, {}, {}, {}, {}, " "}, {0, 1, 4, 5}},
      {"a text beyond ASCII is folded fully", {{}, {}, {}, {}, {}, "STRASSE"}, {5}},
      {"a term beyond ASCII", {{}, {}, {}, {}, {}, "GROSSE STRASSE"}, {5}},
      {"the search is not trimmed", {{}, {}, {}, {}, {}, "review "}, {}},
      {"a context no record has", {{}, historyTestId(999), {}, {}, {}, ""}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> got;
    for (auto i : HistoryView::filteredHistory(history, c.query)) got.push_back(static_cast<int>(i));
    EXPECT_EQ(got, c.kept);
  }
  EXPECT_FALSE((HistoryQuery{pmA, ctxA, {}, {}, {}, "x"}.hasActiveFilters())) << "narrowing and search are no user filters";
  EXPECT_TRUE((HistoryQuery{{}, {}, {}, {}, S::edit, ""}.hasActiveFilters()));
}

// A long history is drawn without its whole list being read: the rows on screen are read from
// the store as they are built, searching and a Power Mode's narrowing go through the store's
// index, and a record saved while the tab is open shows at the top.
TEST(HistoryView, ALongHistoryIsShownSearchedAndNarrowedWithoutReadingItWhole) {
  HistoryHome h;
  const auto mode = historyTestId(9000);
  for (int i = 399; i >= 0; --i) {  // oldest first
    auto r = historyRecord(i + 1, (i % 10 == 0 ? "Budget " : "note ") + std::to_string(i), h.now - std::chrono::minutes(i));
    if (i % 4 == 0) r.powerModeId = mode;
    h.save(r);
  }
  h.restart();
  auto& host = h.show();
  host.showAllRows(false);
  const auto shown = h.shownTexts();
  ASSERT_FALSE(shown.empty());
  EXPECT_LT(shown.size(), 400u) << "every row was built";
  EXPECT_EQ(shown.front(), "Budget 0");
  EXPECT_EQ(shown.at(1), "note 1");
  EXPECT_FALSE(h.records.manager->transcriptionHistory.isFilled()) << "the whole list was read to draw the rows";

  host.showAllRows();  // every row the search keeps
  host.type(byKind(NodeKind::TextField), "BUDGET 3");
  EXPECT_EQ(h.shownTexts(), (std::vector<std::string>{"Budget 30", "Budget 300", "Budget 310", "Budget 320", "Budget 330", "Budget 340",
                                                      "Budget 350", "Budget 360", "Budget 370", "Budget 380", "Budget 390"}));
  host.type(byKind(NodeKind::TextField), "");
  host.showAllRows(false);
  h.save(historyRecord(1000, "saved while shown", h.now + std::chrono::minutes(1)));
  EXPECT_EQ(h.shownTexts().front(), "saved while shown");
  EXPECT_FALSE(h.records.manager->transcriptionHistory.isFilled());

  HistoryView narrowed;
  narrowed.filterPowerModeId = mode;
  h.show(narrowed).showAllRows(false);
  const auto inMode = h.shownTexts();
  ASSERT_GE(inMode.size(), 2u);
  EXPECT_EQ(inMode.at(0), "Budget 0");
  EXPECT_EQ(inMode.at(1), "note 4");
  EXPECT_FALSE(h.records.manager->transcriptionHistory.isFilled());
}

// Opened before the start's read of the history is in (the pool busy, so the read has not even
// begun), the tab shows the store's newest rows at once, read through the store's index of their
// times (a page of rows, not the history), neither waiting for the read nor reading it on the
// main loop; a search, which needs the read, shows it is loading; a delete meanwhile does not
// wait for it either; and the read's arrival lists the same rows, then searched.
TEST(HistoryView, OpenedBeforeTheStartsReadIsInItShowsTheStoresNewestRowsAtOnceAndTheWholeListWhenTheReadArrives) {
  HistoryHome h;
  // Written in one save, as a long history stands in the store.
  auto& context = h.records.persistence->viewContext();
  for (int i = 299; i >= 0; --i) {
    const auto r = historyRecord(i + 1, "note " + std::to_string(i), h.now - std::chrono::minutes(i));
    auto row = TranscriptionRecordEntity::insert(context);
    row->set(TranscriptionRecordEntity::id, std::optional(r.id));
    row->set(TranscriptionRecordEntity::timestamp, std::optional(r.timestamp));
    row->set(TranscriptionRecordEntity::jsonData, std::optional(platform::bytesFromString(platform::json::encodeJSONText(r))));
  }
  ASSERT_TRUE(h.records.persistence->save());

  testing::PoolGate gate;
  h.restart(false);
  auto& store = h.records.persistence->viewContext().store();
  const auto readBefore = store.rowsRead();
  auto& host = h.show({}, false);  // as a page shows it: the first rows only
  const auto first = h.shownTexts();
  ASSERT_FALSE(first.empty()) << host.dump();
  EXPECT_EQ(first.front(), "note 0");
  EXPECT_EQ(first.at(1), "note 1");
  EXPECT_LT(first.size(), 60u);
  EXPECT_LE(store.rowsRead() - readBefore, 128u) << "more than the rows shown were read";
  EXPECT_TRUE(h.records.manager->isHistoryArriving()) << "the history was read on the main loop";
  EXPECT_FALSE(host.exists(byId("history.loading")));

  host.type(byKind(NodeKind::TextField), "note 12");
  EXPECT_TRUE(host.exists(byId("history.loading"))) << host.dump();
  host.type(byKind(NodeKind::TextField), "");

  host.send(h.rowAction("note 0", "history.swipeDelete"), Event{});
  EXPECT_EQ(h.shownTexts().front(), "note 1");
  EXPECT_TRUE(h.records.manager->isHistoryArriving()) << "the delete waited for the read, or read the history itself";

  gate.release();
  ASSERT_TRUE(h.records.runUntil([&] { return !h.records.manager->isHistoryArriving(); })) << "the read never arrived";
  h.records.pump();
  EXPECT_EQ(h.records.manager->historyIndex().size(), 299u);
  host.type(byKind(NodeKind::TextField), "note 12");
  host.showAllRows();
  EXPECT_EQ(h.shownTexts(), (std::vector<std::string>{"note 12", "note 120", "note 121", "note 122", "note 123", "note 124", "note 125",
                                                      "note 126", "note 127", "note 128", "note 129"}));
  EXPECT_FALSE(h.records.manager->transcriptionHistory.isFilled());
}

// Usage & Costs, a context's detail and a Power Mode's detail opened before the start's read of
// the history is in (the pool busy, so it has not begun): each shows it is loading at once,
// neither waiting for the read nor reading the store on the main loop itself, and draws its
// figures or records when the read arrives.
TEST(HistoryView, TheHistorysOtherScreensOpenedBeforeTheStartsReadShowTheyAreLoadingAndTheirFiguresWhenItArrives) {
  ConversationContext context = ConversationContext::presets().front();
  PowerMode mode = PowerMode::presets().front();
  struct Case {
    std::string name;
    std::function<std::unique_ptr<TestHost>(HistoryHome&)> open;
    std::string loading;
    std::function<void(TestHost&)> drawn;  // what shows once the read is in
  };
  auto recordTexts = [](TestHost& host, const std::string& id) {
    std::vector<std::string> out;
    for (const auto& row : host.findAll(byId(id))) out.push_back(host.textOf(row));
    return out;
  };
  const std::vector<Case> cases = {
      {"Usage & Costs",
       [](HistoryHome& h) {
         auto host = std::make_unique<TestHost>(CostAnalyticsView{h.records.manager.get(), "Europe/Berlin", "en_US"});
         host->clock().setNow(h.now);
         return host;
       },
       "analytics.loading",
       [](TestHost& host) {
         double total = 0;
         for (int i = 0; i < 31; ++i) total += 0.01;
         EXPECT_EQ(host.get(byId("analytics.totalCost")).string(prop::text), formattedCost(total));
         EXPECT_EQ(host.get(byId("analytics.operations")).string(prop::text), "31");
       }},
      {"a context's detail",
       [&](HistoryHome& h) {
         auto host = std::make_unique<TestHost>(ContextDetailView{context, {}, {}, h.records.manager.get()});
         host->clock().setNow(h.now);
         return host;
       },
       "contextDetail.historyLoading",
       [&](TestHost& host) {
         const auto shown = recordTexts(host, "contextDetail.record");
         ASSERT_EQ(shown.size(), 3u) << host.dump();
         EXPECT_NE(shown[0].find("note 0"), std::string::npos) << shown[0];
         EXPECT_NE(shown[2].find("note 4"), std::string::npos) << shown[2];
       }},
      {"a Power Mode's detail",
       [&](HistoryHome& h) {
         auto host = std::make_unique<TestHost>(PowerModeDetailView{mode, {}, {}, h.records.manager.get()});
         host->clock().setNow(h.now);
         return host;
       },
       "powerModeDetail.historyLoading",
       [&](TestHost& host) {
         const auto shown = recordTexts(host, "powerModeDetail.record");
         ASSERT_EQ(shown.size(), 3u) << host.dump();
         EXPECT_NE(shown[0].find("note 1"), std::string::npos) << shown[0];
         EXPECT_NE(shown[2].find("note 7"), std::string::npos) << shown[2];
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HistoryHome h;
    for (int i = 30; i >= 0; --i) {
      auto r = historyRecord(i + 1, "note " + std::to_string(i), h.now - std::chrono::minutes(i));
      if (i % 2 == 0) r.contextId = context.id;
      if (i % 3 == 1) r.powerModeId = mode.id;
      CostBreakdown b;
      b.transcriptionCost = 0.01;
      r.costBreakdown = b;
      h.save(r);
    }
    testing::PoolGate gate;
    h.restart(false);
    const auto version = h.records.manager->historyVersion.get();
    auto host = c.open(h);
    host->setEnvironmentObject(std::shared_ptr<SharedSettings>(h.settings.get(), [](SharedSettings*) {}));
    host->showAllRows();
    const bool loading = host->exists(byId(c.loading));
    const bool stillArriving = h.records.manager->isHistoryArriving();
    gate.release();
    EXPECT_TRUE(loading) << host->dump();
    EXPECT_TRUE(stillArriving) << "the history was read on the main loop";

    ASSERT_TRUE(h.records.runUntil([&] { return h.records.manager->historyVersion.get() != version; })) << "the read never arrived";
    host->showAllRows();
    EXPECT_FALSE(host->exists(byId(c.loading))) << host->dump();
    c.drawn(*host);
    EXPECT_FALSE(h.records.manager->transcriptionHistory.isFilled());
  }
}

// History rows the store cannot read are said on the tab, above the rows it can ("3 records
// could not be read"), and kept in the store; with none readable the tab is the empty one with
// the notice. Once the rows are gone the notice goes too.
TEST(HistoryView, RowsTheStoreCannotReadAreCountedOnTheTabAndKept) {
  HistoryHome h;
  h.saveAll({historyRecord(1, "kept one", h.now - std::chrono::hours(1)), historyRecord(2, "kept two", h.now)});
  auto& context = h.records.persistence->viewContext();
  for (const char* blob : {"{\"text\": \"cut", "[]", ""}) {
    auto row = TranscriptionRecordEntity::insert(context);
    row->set(TranscriptionRecordEntity::id, std::optional(platform::UUID::random()));
    row->set(TranscriptionRecordEntity::timestamp, std::optional(h.now - std::chrono::minutes(30)));
    if (*blob) row->set(TranscriptionRecordEntity::jsonData, std::optional(platform::bytesFromString(blob)));
  }
  ASSERT_TRUE(h.records.persistence->save());
  h.restart();
  auto& host = h.show();
  EXPECT_EQ(host.get(byId("history.unreadable.text")).string(prop::text), "3 records could not be read") << host.dump();
  EXPECT_EQ(h.shownTexts(), (std::vector<std::string>{"kept two", "kept one"}));
  EXPECT_EQ(HistoryUnreadableNotice::text(1), "1 record could not be read");

  h.settings->clearHistory();
  EXPECT_TRUE(host.exists(byId("emptyHistory")));
  EXPECT_FALSE(host.exists(byId("history.unreadable")));

  // Only unreadable rows: the empty tab, and what it could not read.
  auto& reopened = h.records.persistence->viewContext();
  auto row = TranscriptionRecordEntity::insert(reopened);
  row->set(TranscriptionRecordEntity::jsonData, std::optional(platform::bytesFromString("not json")));
  ASSERT_TRUE(h.records.persistence->save());
  h.restart();
  auto& again = h.show();
  EXPECT_TRUE(again.exists(byId("emptyHistory")));
  EXPECT_EQ(again.get(byId("history.unreadable.text")).string(prop::text), "1 record could not be read");
  EXPECT_EQ(h.records.persistence->viewContext().fetch(TranscriptionRecordEntity::fetchRequest()).size(), 1u) << "nothing is removed";
}

TEST(HistoryView, AnEmptyHistoryShowsTheEmptyViewWithoutSearchOrToolbarAndARecordSavedLaterShows) {
  HistoryHome h;
  auto& host = h.show();
  EXPECT_TRUE(host.exists(byId("emptyHistory")));
  EXPECT_TRUE(host.exists(byText("No Transcriptions Yet")));
  EXPECT_FALSE(host.exists(byKind(NodeKind::TextField)));
  EXPECT_FALSE(host.exists(byKind(NodeKind::ToolbarItem)));
  EXPECT_TRUE(host.exists(byKind(NodeKind::ZStack) && Query{"titled History", [](const Node& n) { return n.string(prop::navigationTitle) == "History"; }}));

  h.save(historyRecord(1, "saved elsewhere", h.now));  // a dictation finishing while the tab is open
  EXPECT_EQ(h.shownTexts(), std::vector<std::string>{"saved elsewhere"});
  EXPECT_FALSE(host.exists(byId("emptyHistory")));
  EXPECT_TRUE(host.exists(byId("history.filterButton")));
}

TEST(HistoryView, SearchAndFiltersThatMatchNothingKeepTheListSearchAndToolbar) {
  HistoryHome h;
  h.saveAll({historyRecord(1, "older note", h.now - std::chrono::hours(2)), historyRecord(2, "Newer Note", h.now)});
  auto& host = h.show();
  EXPECT_EQ(h.shownTexts(), (std::vector<std::string>{"Newer Note", "older note"}));
  host.type(byKind(NodeKind::TextField), "NOTE");
  EXPECT_EQ(h.shownTexts(), (std::vector<std::string>{"Newer Note", "older note"}));
  host.type(byKind(NodeKind::TextField), "newer");
  EXPECT_EQ(h.shownTexts(), std::vector<std::string>{"Newer Note"});
  EXPECT_FALSE(host.exists(byId("history.noResults")));
  host.type(byKind(NodeKind::TextField), "zzz");
  EXPECT_TRUE(h.shownTexts().empty());
  EXPECT_FALSE(host.exists(byId("emptyHistory")));
  EXPECT_TRUE(host.exists(byKind(NodeKind::TextField)));
  EXPECT_TRUE(host.exists(byId("history.filterButton")));
  // The list says why it is empty, naming the search.
  EXPECT_EQ(host.textOf(host.get(byId("history.noResults"))), "No Results No transcriptions contain \u201Czzz\u201D.");
  host.type(byKind(NodeKind::TextField), "");
  EXPECT_FALSE(host.exists(byId("history.noResults")));
  EXPECT_EQ(h.shownTexts().size(), 2u);
}

TEST(HistoryView, TheFilterButtonIsFilledOnlyForUserFiltersAndHiddenWithoutTheFilterBar) {
  HistoryHome h;
  auto r = historyRecord(1, "a", h.now);
  r.powerModeId = historyTestId(900);
  h.save(r);
  auto& host = h.show(HistoryView{historyTestId(900), std::nullopt, true});
  host.type(byKind(NodeKind::TextField), "a");
  EXPECT_TRUE(host.exists(bySymbol("line.3.horizontal.decrease.circle"))) << "narrowing and search leave it outlined";
  host.tap(byId("history.filterButton"));
  ASSERT_TRUE(host.presentedSheet());
  host.tap(byId("filter.source.app"));
  host.dismissPresented();
  EXPECT_TRUE(host.exists(bySymbol("line.3.horizontal.decrease.circle.fill")));
  EXPECT_EQ(h.shownTexts(), std::vector<std::string>{"a"}) << "the source filter applies under the narrowing";

  auto& narrowed = h.show(HistoryView{std::nullopt, historyTestId(5), false});
  EXPECT_FALSE(narrowed.exists(byId("history.filterButton")));
  EXPECT_TRUE(narrowed.exists(byId("history.menu")));
  // A context with no record yet: its history says it has none, not that filters the user
  // never set match nothing; a search that finds nothing still says so.
  EXPECT_TRUE(narrowed.exists(byId("emptyHistory")));
  EXPECT_FALSE(narrowed.exists(byId("history.noResults")));
  narrowed.type(byKind(NodeKind::TextField), "a");
  EXPECT_EQ(narrowed.textOf(narrowed.get(byId("history.noResults"))), "No Results No transcriptions contain \u201Ca\u201D.");
}

TEST(HistoryView, SelectionCountsAlertTextsAndSelectAllUnderASearch) {
  HistoryHome h;
  h.saveAll({historyRecord(1, "apple pie", h.now - std::chrono::hours(3)), historyRecord(2, "banana bread", h.now - std::chrono::hours(2)),
             historyRecord(3, "apple juice", h.now - std::chrono::hours(1))});
  auto& host = h.show();
  host.tap(byId("history.selectToggle"));
  EXPECT_FALSE(host.exists(byId("history.selectionBar"))) << "nothing selected yet";
  h.toggleRow("banana bread");
  EXPECT_EQ(host.get(byId("history.selectionCount")).string(prop::text), "1 selected");
  host.tap(byId("history.deleteSelected"));
  auto alert = host.presentedAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->string(prop::title), "Delete Selected");
  EXPECT_EQ(alert->string(prop::message), "This will permanently delete 1 transcription.");
  EXPECT_TRUE(host.exists(byText("Delete 1")));
  host.tap(byKind(NodeKind::Button) && byText("Cancel"));  // the alert's, not the toolbar's

  h.toggleRow("apple pie");
  host.tap(byId("history.deleteSelected"));
  EXPECT_EQ(host.presentedAlert()->string(prop::message), "This will permanently delete 2 transcriptions.");
  host.tap(byKind(NodeKind::Button) && byText("Cancel"));  // the alert's, not the toolbar's

  // Select All under a search takes the matching records only; clearing the search keeps them.
  host.tap(byId("history.selectToggle"));  // Cancel empties the selection
  host.tap(byId("history.selectToggle"));
  EXPECT_FALSE(host.exists(byId("history.selectionBar")));
  host.type(byKind(NodeKind::TextField), "apple");
  h.toggleRow("apple juice");
  host.tap(byId("history.selectAll"));
  EXPECT_EQ(host.get(byId("history.selectionCount")).string(prop::text), "2 selected");
  host.type(byKind(NodeKind::TextField), "");
  EXPECT_EQ(host.get(byId("history.selectionCount")).string(prop::text), "2 selected");
  EXPECT_EQ(host.findAll(bySymbol("checkmark.circle.fill")).size(), 2u);

  // Toggling off the last one hides the bar but keeps selection mode.
  h.toggleRow("apple juice");
  h.toggleRow("apple pie");
  EXPECT_FALSE(host.exists(byId("history.selectionBar")));
  EXPECT_EQ(host.findAll(bySymbol("circle")).size(), 3u);
}

TEST(HistoryView, DeletingTakesOnlyTheSelectedRecordsThatAreShown) {
  HistoryHome h;
  h.saveAll({historyRecord(1, "apple pie", h.now - std::chrono::hours(3)), historyRecord(2, "banana bread", h.now - std::chrono::hours(2)),
             historyRecord(3, "apple juice", h.now - std::chrono::hours(1))});
  auto& host = h.show();
  host.tap(byId("history.selectToggle"));
  h.toggleRow("banana bread");
  h.toggleRow("apple pie");
  host.type(byKind(NodeKind::TextField), "apple");  // hides the selected banana bread
  EXPECT_EQ(host.get(byId("history.selectionCount")).string(prop::text), "1 selected");
  // "Clear All History" while selecting brings up the selection's alert.
  host.tap(byId("history.clearAll"));
  EXPECT_EQ(host.presentedAlert()->string(prop::title), "Delete Selected");
  h.haptics.clear();
  host.tap(byText("Delete 1"));
  EXPECT_EQ(h.haptics.events(), (std::vector<HapticEvent>{{"notification", "success", 1}}));
  EXPECT_EQ(h.storedTexts(), (std::vector<std::string>{"apple juice", "banana bread"}));
  EXPECT_FALSE(host.exists(byId("history.selectionMark"))) << "selection mode is left";
  h.restart();  // a restart
  EXPECT_EQ(h.storedTexts(), (std::vector<std::string>{"apple juice", "banana bread"}));
}

TEST(HistoryView, SwipeDeletesAtOnceAndClearAllEmptiesTheStoreAndTheKeyboardsCopy) {
  HistoryHome h;
  h.saveAll({historyRecord(1, "first", h.now - std::chrono::hours(2)), historyRecord(2, "second", h.now - std::chrono::hours(1))});
  h.settings->syncRecentHistoryToAppGroup();  // as a dictation's save leaves it
  // The copy of the recent history that the keyboard's clipboard panel lists.
  auto keyboardsCopy = [&] {
    std::vector<std::string> texts;
    auto stored = h.settingsHome.suite()->objectForKey("transcriptionHistory");
    if (!stored) return std::vector<std::string>{"(none)"};
    const auto* bytes = stored->asData();
    const std::string json = bytes ? std::string(bytes->begin(), bytes->end()) : stored->asString() ? *stored->asString() : "";
    for (const auto& r : platform::json::decodeJSONText<std::vector<TranscriptionRecord>>(json)) texts.push_back(r.text);
    return texts;
  };
  ASSERT_EQ(keyboardsCopy(), (std::vector<std::string>{"second", "first"}));
  auto& host = h.show();
  const auto swipe = h.rowAction("second", "history.swipeDelete");
  const Node* actions = host.runtime().parentOf(swipe.id());
  ASSERT_NE(actions, nullptr);
  EXPECT_EQ(actions->string(prop::edge), "trailing");
  EXPECT_TRUE(actions->flag(prop::allowsFullSwipe));
  const Node* leading = host.runtime().parentOf(h.rowAction("second", "history.swipeDetails").id());
  EXPECT_FALSE(leading->flag(prop::allowsFullSwipe));
  h.haptics.clear();
  host.send(swipe, Event{});
  EXPECT_FALSE(host.presentedAlert()) << "no confirmation";
  EXPECT_EQ(h.haptics.events(), (std::vector<HapticEvent>{{"impact", "medium", 1}}));
  EXPECT_EQ(h.shownTexts(), std::vector<std::string>{"first"});
  EXPECT_EQ(keyboardsCopy(), std::vector<std::string>{"first"}) << "the keyboard no longer offers the deleted text";
  h.restart();
  EXPECT_EQ(h.storedTexts(), std::vector<std::string>{"first"});

  auto& again = h.show();
  h.settingsHome.suite()->set(platform::PropertyListValue(std::string("[]")), "transcriptionHistory");
  again.tap(byId("history.clearAll"));
  auto alert = again.presentedAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->string(prop::title), "Clear History");
  EXPECT_EQ(alert->string(prop::message), "This will permanently delete all transcription history.");
  again.tap(byText("Clear All"));
  EXPECT_TRUE(again.exists(byId("emptyHistory")));
  // Emptied rather than removed: a keyboard keeps the list it read when the key is missing.
  EXPECT_EQ(keyboardsCopy(), std::vector<std::string>{}) << "the keyboard's copy goes too";
  h.restart();
  EXPECT_TRUE(h.storedTexts().empty());
}

TEST(HistoryView, CopyPutsTheFinalTextOnThePasteboardAndDetailsOpenTheSheet) {
  HistoryHome h;
  auto r = historyRecord(1, "final text", h.now);
  r.rawTranscribedText = "raw words";
  h.save(r);
  auto& host = h.show();
  host.tap(byId("row.textBlock"));
  EXPECT_EQ(h.copied, std::vector<std::string>{"final text"});
  host.tap(byId("row.details"));
  auto sheet = host.presentedSheet();
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(host.exists(byId("historyDetail")));
}

}  // namespace
}  // namespace orvale
