// The Power Mode knowledge base over a real settings store and a real vector store file: the
// attached documents and their counts, adding without duplicates, deleting rows and chunks,
// a delete that fails keeping everything, and the set-up with and without a key.
#include "app/screens/powermodes/KnowledgeBaseView.h"
#include "app/screens/powermodes/PowerModeEditorView.h"

#include "app/knowledge/RAGOrchestrator.h"
#include "app/knowledge/VectorStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/screens/powermodes/PowerModeScreensTestSupport.h"

#include "tests/support/OtherPlatformNames.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace orvale {
namespace {

using namespace ui;
using testing::PowerModesHome;

// Makes only a record, marked as indexed, with a chunk count that is simply claimed. No chunk is
// written anywhere, which is enough for tests that look at rows and counts.
KnowledgeDocument knowledgeDocument(std::string name, std::int64_t chunks, KnowledgeDocumentType type = KnowledgeDocumentType::pdf) {
  KnowledgeDocument d;
  d.id = platform::UUID::random();
  d.name = std::move(name);
  d.type = type;
  d.chunkCount = chunks;
  d.isIndexed = true;
  return d;
}

// Joins a settings store, a vector store file and a plain id list that stands for the editor's.
// The screen works on these through the binding and the factory, so a test can inspect the results
// from outside. The binding and the factory capture this, so the home must outlive the host's use
// of them.
struct KnowledgeHome : PowerModesHome {
  // The base class is constructed first, so settingsHome is ready when this path is built from it.
  std::filesystem::path dbPath = settingsHome.home.path() / "knowledge.sqlite";
  // Holds the orchestrator made last. Each factory call replaces it, so a test that inspects it
  // must do so before another screen asks for one.
  std::shared_ptr<RAGOrchestrator> orchestrator;
  std::vector<platform::UUID> ids;
  PowerMode mode = PowerMode::make("Research", "Answer");

  std::shared_ptr<RAGOrchestrator> makeOrchestrator() {
    RAGOrchestrator::Dependencies d;
    d.dbPath = dbPath;
    orchestrator = std::make_shared<RAGOrchestrator>(d);
    return orchestrator;
  }
  // Reads and writes the ids member directly, so a change made by the screen is visible in
  // home.ids at once.
  Binding<std::vector<platform::UUID>> idsBinding() {
    return Binding<std::vector<platform::UUID>>([this] { return ids; }, [this](std::vector<platform::UUID> v) { ids = std::move(v); });
  }
  // The view is copied into the builder. Tests set ids and settings first, since the appearance
  // callback looks for the key when the screen opens.
  TestHost& open() {
    KnowledgeBaseView v{mode, idsBinding(), [this] { return makeOrchestrator(); }};
    return show(Builder([v](Context& c) { return c.view(v); }));
  }
  // A document stored in both stores, with `chunks` chunks in the vector store.
  KnowledgeDocument indexed(std::string name, int chunks) {
    auto d = knowledgeDocument(std::move(name), chunks);
    settings->addKnowledgeDocument(d);
    // Uses a store of its own on the same file, so the chunks are already there before the
    // screen's orchestrator opens it.
    VectorStore store(RAGEmbeddingModel::openAISmall, dbPath);
    store.openDatabase();
    store.insertDocument(d, mode.id);
    std::vector<DocumentChunk> list;
    for (int i = 0; i < chunks; ++i) {
      std::vector<float> v(static_cast<std::size_t>(store.expectedDimensions()), 0.0f);
      // Chunk i has its single 1 in place i, which makes the vectors distinct and non-zero. The
      // chunk count must therefore not exceed the store's dimensions, or this write would run past
      // the vector.
      v[static_cast<std::size_t>(i)] = 1.0f;
      list.push_back(DocumentChunk{platform::UUID::random(), d.id, i, "chunk", 0, 1, ChunkMetadata{}, std::move(v), platform::Date{}});
    }
    store.insertChunks(list);
    return d;
  }
  // Counts through a separate store on the same file, so it reads what was written there and not
  // the state of the screen's orchestrator. The search is restricted to the one document. It asks
  // for 100, which is ample for the handful of chunks these tests write.
  std::size_t chunksOf(const KnowledgeDocument& d) {
    VectorStore store(RAGEmbeddingModel::openAISmall, dbPath);
    store.openDatabase();
    // A query with 1 in each place overlaps every one-hot vector that indexed writes, so none of
    // them is orthogonal to it.
    std::vector<float> v(static_cast<std::size_t>(store.expectedDimensions()), 1.0f);
    return store.searchByScan(v, std::vector<platform::UUID>{d.id}, 100, -1.0f).size();
  }
  // Presses the trash button of the given row and then confirms. A row that does not exist gives
  // false instead of an out-of-range access, so callers can assert on the result.
  bool confirmDelete(TestHost& host, std::size_t row) {
    auto buttons = host.findAll(byId("knowledgeBase.delete"));
    if (row >= buttons.size()) return false;
    host.send(buttons[row], Event{});
    return testing::tapAlertButton(host, "Delete");
  }
};

// The singular must hold in two places that are worded separately: the total under the heading and
// the row's own count.
TEST(KnowledgeBaseView, OneChunkIsCountedInTheSingular) {
  KnowledgeHome home;
  auto one = knowledgeDocument("Short note", 1);
  home.settings->addKnowledgeDocument(one);
  home.ids = {one.id};
  auto& host = home.open();
  EXPECT_EQ(host.get(byId("knowledgeBase.chunks")).string(prop::text), "• 1 chunk indexed");
  EXPECT_TRUE(host.exists(byText("1 chunk")));
}

TEST(KnowledgeBaseView, AttachedDocumentsAndTheirCounts) {
  KnowledgeHome home;
  auto& empty = home.open();
  EXPECT_EQ(empty.get(byId("knowledgeBase.count")).string(prop::text), "0 documents");
  EXPECT_FALSE(empty.exists(byId("knowledgeBase.chunks")));
  EXPECT_TRUE(empty.exists(byId("knowledgeBase.empty")));
  EXPECT_FALSE(empty.exists(byId("knowledgeBase.footnote")));

  // The other document is stored first on purpose: it must be left out of this mode's screen, and
  // it gives the order check at the end something to detect.
  auto mine = knowledgeDocument("Mine", 12);
  auto other = knowledgeDocument("Other mode's", 3);
  home.settings->addKnowledgeDocument(other);
  home.settings->addKnowledgeDocument(mine);
  home.ids = {platform::UUID::random(), mine.id};  // an id without a record counts for nothing
  auto& host = home.open();
  EXPECT_EQ(host.get(byId("knowledgeBase.count")).string(prop::text), "1 document");
  EXPECT_EQ(host.get(byId("knowledgeBase.chunks")).string(prop::text), "• 12 chunks indexed");
  EXPECT_EQ(host.findAll(byId("knowledgeBase.document")).size(), 1u);
  EXPECT_TRUE(host.exists(byText("12 chunks")));
  EXPECT_TRUE(host.exists(byId("knowledgeBase.footnote")));
  EXPECT_EQ(orvale::testing::phoneWording(host.textOf(host.tree())), std::nullopt);
  // The ids are passed with mine first, so getting the other one at the front shows that the id
  // list does not set the order.
  EXPECT_EQ(KnowledgeBaseView::attachedDocuments(home.settings->knowledgeDocuments.get(), {mine.id, other.id}).front().id, other.id);  // store order
}

TEST(KnowledgeBaseView, RowsShowSourceRefreshAndIndexing) {
  struct Case {
    const char* name;
    std::function<void(KnowledgeDocument&)> edit;
    // An empty optional means that the element must be absent from the row, not that it may hold
    // an empty text.
    std::optional<std::string> source, refresh;
    bool indexed;
  };
  // The local case has a sourceURL as well, so it proves that the type and not the URL decides
  // whether a source is shown. The same case covers an interval that is present but set to never.
  const std::vector<Case> cases{
      {"remote with host", [](KnowledgeDocument& d) { d.type = KnowledgeDocumentType::remoteURL; d.sourceURL = "https://docs.example.com/a?b"; }, "docs.example.com", {}, true},
      {"remote without host", [](KnowledgeDocument& d) { d.type = KnowledgeDocumentType::remoteURL; d.sourceURL = "urn:isbn:123"; }, "urn:isbn:123", {}, true},
      {"local never", [](KnowledgeDocument& d) { d.autoUpdateInterval = UpdateInterval::never; d.sourceURL = "https://x.org"; }, {}, {}, true},
      {"weekly, not yet indexed", [](KnowledgeDocument& d) { d.autoUpdateInterval = UpdateInterval::weekly; d.isIndexed = false; }, {}, "Weekly", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh home for each case keeps documents and ids from one case out of the next.
    KnowledgeHome home;
    auto d = knowledgeDocument("Doc", 2);
    c.edit(d);
    home.settings->addKnowledgeDocument(d);
    home.ids = {d.id};
    auto& host = home.open();
    EXPECT_EQ(host.exists(byId("knowledgeBase.source")), c.source.has_value());
    if (c.source) EXPECT_EQ(host.get(byId("knowledgeBase.source")).string(prop::text), *c.source);
    EXPECT_EQ(host.exists(byId("knowledgeBase.refresh")), c.refresh.has_value());
    if (c.refresh) EXPECT_TRUE(host.exists(byText(*c.refresh)));
    EXPECT_EQ(host.exists(byId("knowledgeBase.indexed")), c.indexed);
    EXPECT_EQ(host.exists(byId("knowledgeBase.indexing")), !c.indexed);
  }
}

TEST(KnowledgeBaseView, AddingStoresOnceAndDeletingRemovesRowsAndChunks) {
  KnowledgeHome home;
  // A and B have real chunks in the file, whereas C further down has only a record, so the chunk
  // checks concern A and B.
  auto a = home.indexed("A", 2);
  auto b = home.indexed("B", 3);
  home.ids = {a.id, b.id};
  // Adding: stored, the id once, a success.
  auto added = knowledgeDocument("C", 1);
  KnowledgeBaseView::addDocument(*home.settings, home.idsBinding(), added);
  // The second add must leave the id list alone but still give feedback, hence three ids and two
  // success events.
  KnowledgeBaseView::addDocument(*home.settings, home.idsBinding(), added);
  EXPECT_EQ(home.ids, (std::vector<platform::UUID>{a.id, b.id, added.id}));
  EXPECT_EQ((home.haptics.events()), (std::vector<HapticEvent>{{"notification", "success", 1}, {"notification", "success", 1}}));
  // Clears the two add events so that the final comparison sees only what the delete produced.
  home.haptics.clear();

  // Without any key the store was never opened by a set-up; the delete opens it itself.
  auto& host = home.open();
  // Establishes that the chunks exist beforehand; otherwise the zero after the delete would prove
  // nothing.
  ASSERT_EQ(home.chunksOf(a), 2u);
  auto dialogHost = host.findAll(byId("knowledgeBase.delete"));
  host.send(dialogHost[0], Event{});
  ASSERT_TRUE(host.presentedAlert());
  EXPECT_EQ(host.presentedAlert()->string(prop::message), "Delete \"A\"? The indexed chunks will be removed.");
  // Cancel must leave the ids untouched. The same row is then deleted for real, which also shows
  // that the dialog can be raised again.
  ASSERT_TRUE(testing::tapAlertButton(host, "Cancel"));
  EXPECT_EQ(home.ids.size(), 3u);
  ASSERT_TRUE(home.confirmDelete(host, 0));
  EXPECT_EQ(home.ids, (std::vector<platform::UUID>{b.id, added.id}));
  EXPECT_EQ(home.chunksOf(a), 0u);
  // The delete is by document, so B's three chunks in the same file must survive it.
  EXPECT_EQ(home.chunksOf(b), 3u);
  for (const auto& d : home.settings->knowledgeDocuments.get()) EXPECT_NE(d.id, a.id);
  EXPECT_EQ((home.haptics.events()), (std::vector<HapticEvent>{{"impact", "light", 1}}));
  EXPECT_FALSE(host.exists(byId("knowledgeBase.error")));
}

TEST(KnowledgeBaseView, AFailedVectorDeleteKeepsTheRecordAndTheId) {
  KnowledgeHome home;
  std::filesystem::create_directories(home.dbPath);  // a folder where the file should be: it never opens
  // A bare record is used because indexed would try to open the database at this path and fail
  // before the screen is shown.
  auto d = knowledgeDocument("Stuck", 4);
  home.settings->addKnowledgeDocument(d);
  home.ids = {d.id};
  auto& host = home.open();
  ASSERT_TRUE(home.confirmDelete(host, 0));
  EXPECT_EQ(home.ids, (std::vector<platform::UUID>{d.id}));
  EXPECT_EQ(home.settings->knowledgeDocuments.get().size(), 1u);
  // The light tap follows a completed delete, so an early return must leave the haptic log empty.
  EXPECT_TRUE(home.haptics.events().empty());
  const auto text = host.get(byId("knowledgeBase.errorText")).string(prop::text);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // rest of the message depends on the error raised.
  EXPECT_EQ(text.rfind("Failed to delete document from vector store: ", 0), 0u) << text;
  host.tap(byId("knowledgeBase.errorClose"));
  EXPECT_FALSE(host.exists(byId("knowledgeBase.error")));
}

TEST(KnowledgeBaseView, SetUpOnAppearanceWithAndWithoutAKey) {
  {
    KnowledgeHome home;
    auto& host = home.open();
    // Gives queued work a chance to run, so that a set-up started without a key would show up in
    // the checks that follow.
    host.pump();
    EXPECT_FALSE(home.orchestrator->vectorStore().isOpen());
    EXPECT_FALSE(home.orchestrator->isConfigured());
    EXPECT_FALSE(host.exists(byId("knowledgeBase.error")));
  }
  for (const bool broken : {false, true}) {
    SCOPED_TRACE(broken);
    KnowledgeHome home;
    if (broken) std::filesystem::create_directories(home.dbPath);
    // Has to be set before the screen opens, because the appearance callback reads the key and
    // returns at once when there is none.
    home.settings->providers().configuredAIProviders.set({AIProviderConfig::make(AIProvider::openAI, "sk-test-key")});
    auto& host = home.open();
    // Set-up runs asynchronously, so the loop waits for either outcome: an open store or an error
    // banner. At 400 rounds of 5 ms it sleeps about two seconds at most, and then the expectations
    // below report the failure.
    for (int i = 0; i < 400 && !home.orchestrator->vectorStore().isOpen() && !host.exists(byId("knowledgeBase.error")); ++i) {
      host.pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The set-up's last step on the pool lets go of the host's loop just after the store
    // opens: give it that moment, or the host (and its loop) may be gone before it does.
    for (int i = 0; i < 20; ++i) {
      host.pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(home.orchestrator->isConfigured(), !broken);
    EXPECT_EQ(home.orchestrator->vectorStore().isOpen(), !broken);
    EXPECT_EQ(host.exists(byId("knowledgeBase.error")), broken);
    if (broken) EXPECT_EQ(host.get(byId("knowledgeBase.errorText")).string(prop::text).rfind("Failed to configure RAG: ", 0), 0u);
  }
}

// Editor, knowledge base and document picker stack three deep and close from the top.
TEST(KnowledgeBaseView, SheetsStackThreeDeepFromTheEditor) {
  KnowledgeHome home;
  // A real chunk in the file lets the delete made later from the nested sheet run the full path
  // through the vector store.
  auto d = home.indexed("Kept", 1);
  auto mode = home.stored("Deep");
  mode.knowledgeDocumentIds = {d.id};
  // The stored mode is updated with the attached id, and the same local value is then handed to
  // the editor, so both start from one document.
  home.settings->updatePowerMode(mode);
  std::vector<PowerMode> saves;
  // The builders refer to home and saves by reference, so both are declared before the host and
  // live to the end of the test.
  auto& host = home.show(Builder([&home, &saves, mode](Context& c) {
    auto shown = c.state<bool>("shown", true);
    Node root = Text("host");
    root.sheet(shown.binding(), [&home, &saves, mode](Context& cc) {
      PowerModeEditorView editor{mode, [&saves](PowerMode m) { saves.push_back(std::move(m)); }, [&home] { return home.makeOrchestrator(); }};
      return cc.view(editor);
    });
    return root;
  }));
  EXPECT_EQ(host.get(byId("powerModeEditor.knowledgeCount")).string(prop::text), "1");
  host.tap(byId("powerModeEditor.knowledgeBase"));
  ASSERT_TRUE(host.exists(byId("knowledgeBase.add")));
  host.tap(byId("knowledgeBase.add"));
  EXPECT_TRUE(host.exists(byId("documentPicker.chooseFile")));
  // The picker first (after its own notice that no key is set).
  for (int i = 0; i < 3 && host.exists(byId("documentPicker.chooseFile")); ++i) host.dismissPresented();
  EXPECT_FALSE(host.exists(byId("documentPicker.chooseFile")));
  EXPECT_TRUE(host.exists(byId("knowledgeBase.add")));
  ASSERT_TRUE(home.confirmDelete(host, 0));
  host.tap(byId("knowledgeBase.done"));  // then the knowledge base
  EXPECT_FALSE(host.exists(byId("knowledgeBase.add")));
  // The count drops before anything is saved, which shows that the sheet writes into the editor's
  // working list through the binding.
  EXPECT_EQ(host.get(byId("powerModeEditor.knowledgeCount")).string(prop::text), "0");
  host.tap(byId("powerModeEditor.save"));  // the editor last, saving the list the sheet changed
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_TRUE(saves[0].knowledgeDocumentIds.empty());
  EXPECT_FALSE(host.presentedSheet());
}

}  // namespace
}  // namespace orvale
