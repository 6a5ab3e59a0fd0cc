/*
 * Runs the vault settings screen and the download sheet against stores in a temporary home:
 * published vaults are files that the sync service lists and downloads, and results are read back
 * from the object context, the vector store and the notes folder. The fixture wires these
 * together, and publish() puts a vault where the service looks. Because the screens hand work to a
 * thread pool, a test builds or taps, pumps the loop until an identifier shows up or goes, and
 * only then asserts the outcome.
 */
#include "app/screens/knowledge/ObsidianDownloadSheet.h"
#include "app/screens/knowledge/VaultsSettingsView.h"

#include "app/knowledge/ObsidianNoteWriter.h"

#include "app/persistence/OrvaleModel.h"
#include "app/persistence/SharedSettingsTestSupport.h"
#include "app/screens/root/RootScreens.h"
#include "platform/text/Formatters.h"
#include "platform/store/ObjectContext.h"
#include "platform/store/ObjectStore.h"
#include "platform/store/UbiquityContainer.h"
#include "platform/ui/TestHost.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"
#include "tests/support/VaultPublisher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace orvale {
namespace {

using platform::UUID;
using ui::Query;
using ui::TestHost;
namespace fs = std::filesystem;

Query vaultScreenId(std::string id) { return ui::byId(std::move(id)); }

// Members are initialised in the order they are declared at the end of the struct: home has to
// come first, because the container and the object store take paths under it. Destruction runs the
// other way, so the fixture lets go of sync before the container whose address it was given.
struct VaultScreensTest : ::testing::Test {
  VaultScreensTest()
      : container(home.path() / "cloud"),
        objectStore(std::make_shared<platform::ObjectStore>(orvaleModel(), home.path() / "records.sqlite", platform::Clock::system())) {
    objectStore->load();
    context = std::make_shared<platform::ObjectContext>(objectStore);
    sync = ObsidianSyncService::make({&container, [](std::string, std::string, LogEntry::LogLevel) {}});
    store = std::make_shared<ObsidianVectorStore>(RAGEmbeddingModel::openAISmall, home.path() / "obsidian_vector_store.db",
                                                  ObsidianVectorStore::Logger());
    vaults = *sync->iCloudURL();
  }

  // Supplies the object context but no SharedSettings; a test that needs settings adds them to the
  // host itself. The settings screen treats missing ones as null.
  std::unique_ptr<TestHost> makeHost(ui::Builder root) {
    auto host = std::make_unique<TestHost>(std::move(root));
    host->setEnvironmentObject(context);
    return host;
  }
  // Runs the loop until `pred` holds: the screens' work goes to the shared pool and back.
  bool pumpUntil(TestHost& host, const std::function<bool()>& pred) {
    // Gives up after 10 seconds by the steady clock, which a change of the wall time cannot move.
    // The predicate is tested after each pump, and the 2 ms sleep leaves the pool time to work.
    // False means it did not hold in time, so callers wrap this in ASSERT_TRUE.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      host.pump();
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // Publishes a vault under a random id and returns its manifest. An empty title gives a manifest
  // without notes, which the screens show as "Untitled Vault"; no chunk is published then, though
  // chunkCount still takes the argument. A larger indexedAt puts the vault earlier in the list.
  ObsidianVaultManifest publish(std::string title, double indexedAt, int chunks) {
    ObsidianVaultManifest m;
    m.version = 1;
    m.vaultId = UUID::random();
    m.indexedAt = platform::dateFromSecondsSinceReferenceDate(indexedAt);
    m.embeddingModel = "text-embedding-3-small";
    m.embeddingBatchCount = 1;
    std::vector<testing::PublishedChunk> published;
    if (!title.empty()) {
      m.notes.push_back({UUID::random(), title + ".md", title, "h", m.indexedAt, chunks, 0});
      for (int i = 0; i < chunks; ++i) {
        std::vector<float> v(1536, 0.0F);
        // Each chunk has a single 1: chunk 0 in place 0, chunk 1 in place 1, so no two of the
        // first 1,536 are alike. The modulo keeps the index within the vector.
        v[static_cast<std::size_t>(i) % 1536] = 1;
        published.push_back({UUID::random(), m.notes[0].id, "chunk " + std::to_string(i), i, i + 1, v});
      }
    }
    m.noteCount = static_cast<std::int64_t>(m.notes.size());
    m.chunkCount = chunks;
    testing::publishVault(vaults, m, published);
    return m;
  }

  testing::TempHome home;
  platform::UbiquityContainer container;
  std::shared_ptr<platform::ObjectStore> objectStore;
  std::shared_ptr<platform::ObjectContext> context;
  std::shared_ptr<ObsidianSyncService> sync;
  std::shared_ptr<ObsidianVectorStore> store;
  fs::path vaults;
};

TEST_F(VaultScreensTest, SettingsListsPublishedVaultsAndDownloadsOne) {
  auto first = publish("Work Notes", 100, 3);
  auto untitled = publish("", 50, 0);
  auto host = makeHost([this](ui::Context& c) { return c.view(VaultsSettingsView{sync, store}); });
  ASSERT_TRUE(pumpUntil(*host, [&] { return host->exists(vaultScreenId("vaults.footer")); }));
  EXPECT_EQ(host->textOf(host->get(vaultScreenId("vaults.footer"))), "2 vaults in the cloud folder");
  EXPECT_EQ(host->textOf(host->get(vaultScreenId("vaults.status"))), "Connected");
  EXPECT_TRUE(host->exists(ui::byText("Untitled Vault")));
  EXPECT_FALSE(host->exists(vaultScreenId("vaults.clear")));  // nothing downloaded yet
  EXPECT_EQ(host->textOf(host->get(vaultScreenId("vaults.storageSize"))), platform::Formatters::current().byteCount(0));

  // Two rows carry this identifier. The tap reaches the first, Work Notes, indexed at 100 against
  // 50 for the untitled vault.
  ASSERT_TRUE(host->tap(vaultScreenId("vaultRow.download")));  // the newest vault comes first
  ASSERT_TRUE(pumpUntil(*host, [&] { return host->exists(vaultScreenId("download.done")); }));
  EXPECT_EQ(host->textOf(host->get(vaultScreenId("download.title"))), "Download Complete");
  auto rows = context->fetch({std::string(ObsidianVaultEntity::entityName), std::nullopt, {}});
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0]->get(ObsidianVaultEntity::name), "Work Notes");
  EXPECT_EQ(rows[0]->get(ObsidianVaultEntity::status), "synced");
  EXPECT_EQ(rows[0]->get(ObsidianVaultEntity::chunkCount), 3);
  // The query has the same value in each place, so it is equally near to all three chunks; getting
  // 3 results shows that each of them reached the local store.
  EXPECT_EQ(store->search(std::vector<float>(1536, 0.5F), std::nullopt, 10, -1).size(), 3U);

  ASSERT_TRUE(host->tap(vaultScreenId("download.done")));
  ASSERT_TRUE(pumpUntil(*host, [&] { return host->exists(vaultScreenId("vaultRow.downloaded")); }));
  // The row's size is an estimate from the chunk count, 3 * 6,344 = 19,032 bytes. The storage line
  // measures the database file instead, so it is only checked for no longer being zero.
  EXPECT_EQ(host->textOf(host->get(vaultScreenId("vaultRow.size"))), platform::Formatters::current().byteCount(3 * 6'344));
  EXPECT_NE(host->textOf(host->get(vaultScreenId("vaults.storageSize"))), platform::Formatters::current().byteCount(0));

  // Clearing: no confirmation, the records go, the rows offer the download again.
  ASSERT_TRUE(host->tap(vaultScreenId("vaults.clear")));
  // The button is shown only while there are local records, so its going marks the end of the
  // clearing.
  ASSERT_TRUE(pumpUntil(*host, [&] { return !host->exists(vaultScreenId("vaults.clear")); }));
  EXPECT_TRUE(context->fetch({std::string(ObsidianVaultEntity::entityName), std::nullopt, {}}).empty());
  EXPECT_TRUE(store->search(std::vector<float>(1536, 0.5F), std::nullopt, 10, -1).empty());
  // Both vaults are still published, so both rows offer the download: clearing touches local data
  // only.
  EXPECT_EQ(host->findAll(vaultScreenId("vaultRow.download")).size(), 2U);
  (void)first;
  (void)untitled;
}

TEST_F(VaultScreensTest, SignedOutEmptiesSilentlyAndOtherErrorsAlert) {
  // With no folder in the container the service reports the cloud folder as unavailable, so the
  // refresh ends before it lists anything and raises no alert.
  platform::UbiquityContainer signedOut(std::nullopt);
  auto offline = ObsidianSyncService::make({&signedOut, [](std::string, std::string, LogEntry::LogLevel) {}});
  auto host = makeHost([&](ui::Context& c) { return c.view(VaultsSettingsView{offline, store}); });
  ASSERT_TRUE(pumpUntil(*host, [&] { return host->exists(vaultScreenId("vaults.status")); }));
  EXPECT_EQ(host->textOf(host->get(vaultScreenId("vaults.status"))), "Not Available");
  EXPECT_EQ(host->textOf(host->get(vaultScreenId("vaults.signIn"))), std::string(VaultsSettingsView::kNoCloudFolderText));
  // Without a cloud folder the steps say what to do in words: no variable, no container's name.
  EXPECT_TRUE(host->exists(ui::byText(std::string(VaultsSettingsView::kCloudFolderStep))));
  EXPECT_TRUE(host->exists(ui::byText("It publishes the vault into a folder of its own inside the synced folder"))) << host->dump();
  for (const char* raw : {"ORVALE_", "iCloud", "Drive/"})
    EXPECT_TRUE(host->findAll(ui::byTextContaining(raw)).empty()) << raw;
  EXPECT_FALSE(host->presentedAlert().has_value());

  // A vaults folder that cannot be made (a file in its way) fails the listing with an alert.
  publish("Kept", 10, 1);
  auto host2 = makeHost([this](ui::Context& c) { return c.view(VaultsSettingsView{sync, store}); });
  ASSERT_TRUE(pumpUntil(*host2, [&] { return host2->exists(vaultScreenId("vaults.footer")); }));
  // The folder goes first, since a file cannot be written where a directory stands. The
  // availability check still passes afterwards, so it is the listing that fails.
  fs::remove_all(vaults);
  testing::writePublishedFile(vaults, std::string("not a folder"));
  ASSERT_TRUE(host2->tap(vaultScreenId("vaults.refresh")));
  ASSERT_TRUE(pumpUntil(*host2, [&] { return host2->presentedAlert().has_value(); }));
  EXPECT_TRUE(host2->exists(vaultScreenId("vaults.footer")));  // the earlier list stays
}

// A cloud folder with nothing published: no sign-in line, and the steps name the real folder.
TEST_F(VaultScreensTest, AnEmptyCloudFolderSaysWhereVaultsArePublished) {
  // The container has a folder but nothing was published, so the listing comes back empty and not
  // as an error, and the steps take the wording for a known folder.
  auto host = makeHost([this](ui::Context& c) { return c.view(VaultsSettingsView{sync, store}); });
  ASSERT_TRUE(pumpUntil(*host, [&] { return host->exists(vaultScreenId("vaults.status")) && !host->exists(vaultScreenId("vaults.loading")); }));
  EXPECT_EQ(host->textOf(host->get(vaultScreenId("vaults.status"))), "Connected");
  EXPECT_FALSE(host->exists(vaultScreenId("vaults.signIn")));
  EXPECT_TRUE(host->exists(ui::byText("It publishes the vault into Orvale's Obsidian folder in the cloud folder"))) << host->dump();
  // No path of this computer's, no container's name, no size spelled in words.
  for (const std::string& raw : {home.path().string(), std::string("iCloud"), std::string("Zero KB")})
    EXPECT_TRUE(host->findAll(ui::byTextContaining(raw)).empty()) << raw;
  EXPECT_TRUE(host->exists(ui::byText(std::string(VaultsSettingsView::kAppearStep))));
}

// The screen says plainly that vaults arrive only as published indexes from a program that is
// not part of this system, and where notes written into a vault go, or that none can be.
TEST_F(VaultScreensTest, TheScreenSaysHowVaultsArriveAndWhereNotesGo) {
  const fs::path notes = home.path() / "notes";
  fs::create_directories(notes);
  struct Case {
    // Unset and set to a folder that does not exist must read the same: only an existing folder
    // counts as a notes folder.
    std::optional<std::string> variable;
    std::string text;
  } cases[] = {
      {std::nullopt,
       "Power Modes write no notes into a downloaded vault unless Orvale was started with a notes folder (the README "
       "says how); without one a vault is searched only"},
      {(home.path() / "missing").string(),
       "Power Modes write no notes into a downloaded vault unless Orvale was started with a notes folder (the README "
       "says how); without one a vault is searched only"},
      {notes.string(), "Notes that Power Modes write go into " + (notes / "<vault name>").string()},
  };
  std::vector<std::unique_ptr<TestHost>> hosts;  // each kept to the end: its listing may still be on the pool
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable.value_or("unset"));
    // The footer follows the variable's value at the time the screen is built, so the host is made
    // and pumped while this scope lasts.
    testing::ScopedEnvironment env({{"ORVALE_NOTES_FOLDER", c.variable}});
    auto& host = hosts.emplace_back(makeHost([this](ui::Context& ctx) { return ctx.view(VaultsSettingsView{sync, store}); }));
    ASSERT_TRUE(pumpUntil(*host, [&] {
      return host->exists(vaultScreenId("vaults.empty")) && host->exists(vaultScreenId("vaults.status")) &&
             !host->exists(vaultScreenId("vaults.loading"));
    }));
    EXPECT_TRUE(host->exists(ui::byText("On another computer, index your vault into that folder with the Orvale desktop "
                                        "companion: Orvale cannot index a vault on this computer")))
        << host->dump();
    // This footer is given to its section as a plain string, so it is matched as a property of the
    // node and not by text.
    EXPECT_TRUE(host->exists(ui::Query{"the storage footer", [&](const ui::Node& n) { return n.string(ui::prop::footer) == c.text; }}))
        << host->dump();
  }
}

TEST_F(VaultScreensTest, DownloadSheetFailureRetryAndTexts) {
  // This manifest is never published, so the service finds no such vault. It has no notes either,
  // which is why its record is named "Untitled Vault" below.
  ObsidianVaultManifest missing;
  missing.vaultId = UUID::random();
  missing.noteCount = 1;
  missing.chunkCount = 1;
  auto host = makeHost([&](ui::Context& c) { return c.view(ObsidianDownloadSheet{missing, sync, store}); });
  ASSERT_TRUE(pumpUntil(*host, [&] { return host->exists(vaultScreenId("download.retry")); }));
  EXPECT_EQ(host->textOf(host->get(vaultScreenId("download.title"))), "Download Failed");
  EXPECT_EQ(host->textOf(host->get(vaultScreenId("download.subtitle"))), "Vault not found: " + missing.vaultId.uuidString());
  EXPECT_FALSE(host->exists(vaultScreenId("download.cancel")));
  // Retry runs the download again, which fails the same way.
  EXPECT_TRUE(host->tap(vaultScreenId("download.retry")));
  ASSERT_TRUE(pumpUntil(*host, [&] { return host->exists(vaultScreenId("download.retry")); }));
  EXPECT_EQ(host->textOf(host->get(vaultScreenId("download.subtitle"))), "Vault not found: " + missing.vaultId.uuidString());
  EXPECT_EQ(ObsidianDownloadSheet::progressDetail(SyncProgress::downloading(3, 4, "embeddings_1.bin")),
            "Downloading embeddings_1.bin (3/4)");
  EXPECT_EQ(SyncProgress::downloading(3, 4, "f").progressValue(), 0.75);
  EXPECT_EQ(ObsidianDownloadSheet::vaultRecord(missing).name, "Untitled Vault");
  EXPECT_EQ(ObsidianDownloadSheet::vaultRecord(missing).iCloudPath, "vaults/" + missing.vaultId.uuidString() + "/");
  EXPECT_EQ(VaultsSettingsView::footerText(1), "1 vault in the cloud folder");
}

// A downloaded vault's notes go into a folder of its own directly inside the notes folder, named
// from its published title however that reads, and made at the download: the first daily note
// and the first created note land in it.
TEST_F(VaultScreensTest, ADownloadedVaultGetsItsOwnFolderInsideTheNotesFolder) {
  const fs::path notes = home.path() / "notes";
  fs::create_directories(notes);
  testing::ScopedEnvironment env({{"ORVALE_NOTES_FOLDER", notes.string()}});
  testing::SettingsHome settingsHome;
  std::shared_ptr<SharedSettings> settings{settingsHome.open().release()};
  struct Case {
    const char* title;
    // The name expected directly inside the notes folder. Slashes within a title turn into dashes,
    // as in "a/../../b" to "a-..-..-b", while a leading "../" or "/" goes altogether. A title with
    // nothing left, like "..", falls back to the untitled name.
    const char* folder;
  } cases[] = {
      {"Work Notes", "Work Notes"},
      {"../x", "x"},
      {"/abs", "abs"},
      {"", "Untitled Vault"},
      {"..", "Untitled Vault"},
      {"a/../../b", "a-..-..-b"},
  };
  std::vector<std::unique_ptr<TestHost>> hosts;  // each kept to the end, as its work may still be on the pool
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const auto manifest = publish(c.title, 1, 1);
    auto& host = hosts.emplace_back(
        makeHost([this, manifest](ui::Context& ctx) { return ctx.view(ObsidianDownloadSheet{manifest, sync, store}); }));
    // The download adds the vault to these settings, where the test then looks up its local path
    // by vault id.
    host->setEnvironmentObject(settings);
    // Waits for either end, so that a failed download shows at once with a dump and not after the
    // full 10 seconds.
    ASSERT_TRUE(pumpUntil(*host, [&] { return host->exists(vaultScreenId("download.done")) || host->exists(vaultScreenId("download.retry")); }));
    ASSERT_TRUE(host->exists(vaultScreenId("download.done"))) << host->dump();
    const auto list = settings->obsidianVaults.get();
    const auto it = std::find_if(list.begin(), list.end(), [&](const ObsidianVault& v) { return v.id == manifest.vaultId; });
    ASSERT_NE(it, list.end());
    ASSERT_TRUE(it->localPath.has_value());
    EXPECT_EQ(fs::path(*it->localPath), notes / c.folder);
    EXPECT_TRUE(fs::is_directory(notes / c.folder));

    // A fixed clock: 1,797,249,600 seconds are 20,801.5 days after 1970-01-01, which is noon UTC
    // on 2026-12-14 and gives the daily note its file name.
    ObsidianNoteWriter writer({platform::Formatters("en_US", "UTC"), [] { return platform::dateFromSecondsSince1970(1'797'249'600); },
                               [](std::string, std::string, LogEntry::LogLevel) {}});
    testing::runAsync(writer.appendToDailyNote("first words", *it));
    const auto created = testing::runAsync(writer.createNote("body", "Idea", *it));
    EXPECT_TRUE(fs::is_regular_file(notes / c.folder / "Daily Notes" / "2026-12-14.md"));
    EXPECT_TRUE(fs::is_regular_file(notes / c.folder / created)) << created;
    // Two titles share "Untitled Vault", so each case has to start without the folder of the one
    // before. The emptiness check at the end relies on this too.
    fs::remove_all(notes / c.folder);
  }
  // Nothing was ever made outside the notes folder.
  EXPECT_FALSE(fs::exists(home.path() / "x"));
  // Joining an absolute path with operator/ drops the left side, so the title "/abs" taken as it
  // is would have landed at the root, just as "../x" would have climbed out of the notes folder.
  EXPECT_FALSE(fs::exists("/abs"));
  EXPECT_TRUE(fs::is_empty(notes));
}

// A store that cannot open fails the sheet before any progress: the indicator stays.
TEST_F(VaultScreensTest, AStoreThatCannotOpenFailsTheSheetAtItsStart) {
  const auto blocked = home.path() / "blocked.db";
  // SQLite cannot open a directory as a database file, so putting one at the database's path makes
  // the store fail as soon as it is opened.
  fs::create_directories(blocked);
  auto unopenable = std::make_shared<ObsidianVectorStore>(RAGEmbeddingModel::openAISmall, blocked, ObsidianVectorStore::Logger());
  auto manifest = publish("Notes", 1, 1);
  auto host = makeHost([&](ui::Context& c) { return c.view(ObsidianDownloadSheet{manifest, sync, unopenable}); });
  ASSERT_TRUE(pumpUntil(*host, [&] { return host->exists(vaultScreenId("download.retry")); }));
  EXPECT_EQ(host->textOf(host->get(vaultScreenId("download.title"))), "Download Failed");
  // rfind with start 0 can match only at the very beginning, so this asks whether the text starts
  // with the prefix and leaves the rest of the message open.
  EXPECT_EQ(host->textOf(host->get(vaultScreenId("download.subtitle"))).rfind("Database error: ", 0), 0U);
  EXPECT_TRUE(context->fetch({std::string(ObsidianVaultEntity::entityName), std::nullopt, {}}).empty());
}

// The settings root's link now opens this screen, not its placeholder.
TEST_F(VaultScreensTest, TheStandardTableOpensTheVaultsScreen) {
  auto host = makeHost([](ui::Context& c) { return RootScreens::standard().showVaultsSettings(c); });
  EXPECT_FALSE(host->exists(vaultScreenId("placeholder.VaultsSettingsView")));
  EXPECT_TRUE(host->exists(ui::byText("Cloud Folder"))) << host->dump();
  // Either state of the cloud folder carries this identifier, so the test does not depend on which
  // one the screen finds.
  ASSERT_TRUE(pumpUntil(*host, [&] { return host->exists(vaultScreenId("vaults.status")); }));
}

}  // namespace
}  // namespace orvale
