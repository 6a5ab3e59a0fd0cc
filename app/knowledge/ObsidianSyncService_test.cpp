/*
 * Exercises the sync service against a temporary folder that plays the cloud container and a real
 * vector store on disk. Helpers build manifests, notes and vectors, and the publisher writes them
 * in the layout the service reads. download() drains a progress stream into a list, so a test can
 * check each step and then search the store. Listing and file work log from other threads, which
 * is why the collected lines sit behind a mutex. The last test runs its own loop, because there
 * the download has to go on after its reader has ended.
 */
#include "app/knowledge/ObsidianSyncService.h"

#include "app/knowledge/ObsidianSyncError.h"
#include "app/knowledge/ObsidianVectorStore.h"
#include "platform/Mutex.h"
#include "platform/store/UbiquityContainer.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"
#include "tests/support/VaultPublisher.h"

#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>


namespace orvale {
namespace {

using platform::UUID;
namespace fs = std::filesystem;

struct SyncLogLine {
  std::string message;
  LogEntry::LogLevel level;
};

// home is declared first, so it exists when the container and the store take their paths from it
// and is destroyed after both.
class ObsidianSyncServiceTest : public ::testing::Test {
protected:
  ObsidianSyncServiceTest() : container(home.path() / "cloud") {
    service = ObsidianSyncService::make({&container, [this](std::string m, std::string category, LogEntry::LogLevel l) {
                                           // Checked on each line, so a message logged under
                                           // another category fails whichever test caused it.
                                           EXPECT_EQ(category, "Obsidian");
                                           platform::MutexLock lock(mutex);
                                           lines.push_back({std::move(m), l});
                                         }});
    vaults = *service->iCloudURL();
    store = std::make_shared<ObsidianVectorStore>(RAGEmbeddingModel::openAISmall, home.path() / "v.db",
                                                  ObsidianVectorStore::Logger());
    store->open();
  }

  bool logged(const std::string& message, LogEntry::LogLevel level) {
    platform::MutexLock lock(mutex);
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.message == message && l.level == level; });
  }

  // Reads until the stream ends, so the last element is the outcome: complete or error. The
  // coroutine may use the references because runAsync waits for its result.
  std::vector<SyncProgress> download(const ObsidianVault& vault) {
    return testing::runAsync([&]() -> boost::asio::awaitable<std::vector<SyncProgress>> {
      auto stream = service->downloadVault(co_await boost::asio::this_coro::executor, vault, store);
      std::vector<SyncProgress> out;
      while (auto p = co_await stream.next()) out.push_back(std::move(*p));
      co_return out;
    }());
  }

  std::vector<ObsidianVaultManifest> list() { return testing::runAsync(service->listRemoteVaults()); }

  testing::TempHome home;
  platform::UbiquityContainer container;
  std::shared_ptr<ObsidianSyncService> service;
  fs::path vaults;
  std::shared_ptr<ObsidianVectorStore> store;
  platform::Mutex mutex;
  std::vector<SyncLogLine> lines ORVALE_GUARDED_BY(mutex);
};

// Each call makes a new vault id, so two manifests never share a folder by intent. noteCount
// follows from the notes, while the batch count is taken as given, which lets a test publish an
// invalid one.
ObsidianVaultManifest syncManifest(double indexedAt, std::int64_t batches, std::vector<ObsidianNoteMetadata> notes = {}) {
  ObsidianVaultManifest m;
  m.version = 1;
  m.vaultId = UUID::random();
  m.indexedAt = platform::dateFromSecondsSinceReferenceDate(indexedAt);
  m.embeddingModel = "text-embedding-3-small";
  m.embeddingBatchCount = batches;
  m.notes = std::move(notes);
  m.noteCount = static_cast<std::int64_t>(m.notes.size());
  return m;
}

ObsidianNoteMetadata syncNote(std::string title) {
  return {UUID::random(), title + ".md", title, "h", platform::dateFromSecondsSinceReferenceDate(0), 0, 0};
}

// The fixed second component makes vectors with different x point in different directions; with it
// at 0, all positive x would have a cosine of 1 with each other.
std::vector<float> syncVector(float x) {
  std::vector<float> v(1536, 0.0F);
  v[0] = x;
  v[1] = 1;
  return v;
}

TEST_F(ObsidianSyncServiceTest, ListingIsNewestFirstAndSkipsWhatItCannotRead) {
  // The vaults folder has not been published to yet, and listing it is still no error.
  EXPECT_TRUE(list().empty());
  EXPECT_TRUE(logged("listRemoteVaults: found 0 items in iCloud folder", LogEntry::LogLevel::info));
  EXPECT_TRUE(logged("listRemoteVaults: returning 0 vaults", LogEntry::LogLevel::info));
  // The dates are published out of order, so neither the order of writing nor its reverse passes
  // for newest first.
  for (double at : {10.0, 30.0, 20.0}) testing::publishVault(vaults, syncManifest(at, 0), {});
  // Four special cases follow: a manifest that does not parse, a whole vault still a placeholder,
  // a vault folder whose manifest is a placeholder, and a folder with a leading dot but no
  // placeholder suffix.
  testing::writePublishedFile(vaults / "broken" / "manifest.json", std::string("{not json"));
  testing::writePublishedFile(vaults / ".Pending.icloud", std::string());
  testing::writePublishedFile(vaults / "waiting" / ".manifest.json.icloud", std::string());
  testing::writePublishedFile(vaults / ".hidden" / "manifest.json",
                              platform::json::dumpJSON(syncManifest(5, 0).toJSON()));
  const auto found = list();
  // Three dated vaults and the hidden one; the broken, pending and waiting ones add nothing.
  ASSERT_EQ(found.size(), 4U);
  EXPECT_EQ(platform::secondsSinceReferenceDate(found[0].indexedAt), 30);
  EXPECT_EQ(platform::secondsSinceReferenceDate(found[1].indexedAt), 20);
  EXPECT_EQ(platform::secondsSinceReferenceDate(found[2].indexedAt), 10);
  EXPECT_EQ(platform::secondsSinceReferenceDate(found[3].indexedAt), 5);  // hidden folders are listed
  // The expected reason comes from parsing the same broken text, so the test does not depend on
  // the parser's wording.
  EXPECT_TRUE(logged("Failed to read manifest at " + (vaults / "broken" / "manifest.json").string() + ": " +
                         [&] {
                           try {
                             ObsidianPublicationFormat::parseManifest("{not json");
                           } catch (const std::exception& e) {
                             return std::string(e.what());
                           }
                           return std::string();
                         }(),
                     LogEntry::LogLevel::warning));
  EXPECT_TRUE(logged("listRemoteVaults: found iCloud placeholder for Pending, triggering download", LogEntry::LogLevel::info));
  const auto requests = container.downloadRequests();
  // Downloads are requested under the real names, without the leading dot and the suffix.
  EXPECT_NE(std::find(requests.begin(), requests.end(), vaults / "Pending"), requests.end());
  EXPECT_NE(std::find(requests.begin(), requests.end(), vaults / "waiting" / "manifest.json"), requests.end());

  // A container without a root stands for a signed-out account.
  platform::UbiquityContainer signedOut(std::nullopt);
  auto offline = ObsidianSyncService::make({&signedOut, [](std::string, std::string, LogEntry::LogLevel) {}});
  try {
    testing::runAsync(offline->listRemoteVaults());
    FAIL();
  } catch (const ObsidianSyncError& e) {
    EXPECT_EQ(e.kind(), ObsidianSyncError::Kind::iCloudNotAvailable);
  }
}

TEST_F(ObsidianSyncServiceTest, DownloadReportsEachStepAndStoresSearchableChunks) {
  auto note1 = syncNote("First"), note2 = syncNote("Second");
  auto manifest = syncManifest(1, 2, {note1, note2});
  // The first note's chunks are listed out of offset order, and the last chunk has no vector, to
  // test both the sorting and the skipping.
  std::vector<testing::PublishedChunk> chunks{
      {UUID::random(), note1.id, "late", 300, 310, syncVector(1)},
      {UUID::random(), note1.id, "early", 0, 10, syncVector(2)},
      {UUID::random(), note1.id, "middle", 150, 160, syncVector(3)},
      {UUID::random(), note2.id, "other", 0, 5, syncVector(4)},
      {UUID::random(), note2.id, "no vector", 5, 9, std::nullopt},
  };
  testing::publishVault(vaults, manifest, chunks);
  ObsidianVault vault;
  vault.id = manifest.vaultId;
  vault.name = "First";
  const auto progress = download(vault);
  std::vector<double> values;
  for (const auto& p : progress) values.push_back(p.progressValue());
  // The values are starting 0, reading the manifest 0.95, files 1 to 3 of 3, storing 0.95 and
  // complete 1. Progress is therefore not monotonic: it falls from 0.95 to 1/3 when the files
  // begin.
  EXPECT_EQ(values, (std::vector<double>{0, 0.95, 1.0 / 3, 2.0 / 3, 1.0, 0.95, 1.0}));
  ASSERT_EQ(progress.back().kind, SyncProgress::Kind::complete);
  EXPECT_EQ(*progress.back().vault, vault);
  EXPECT_EQ(progress[3].fileName, "embeddings_0.bin");
  EXPECT_TRUE(logged("Stored 4 chunks for 2 notes", LogEntry::LogLevel::info));

  // A minimum of -1 admits any cosine and no vault is named, so the number of hits is the number
  // of stored chunks.
  const auto hits = store->search(syncVector(2), std::nullopt, 10, -1);
  ASSERT_EQ(hits.size(), 4U);
  // The query equals the vector of "early", cosine 1. The others score about 0.990 for x = 3,
  // 0.976 for x = 4 and 0.949 for x = 1.
  EXPECT_EQ(hits[0].chunk.content, "early");
  EXPECT_EQ(hits[0].vaultId, manifest.vaultId);
  EXPECT_EQ(hits[0].vaultName, "First");
  EXPECT_EQ(hits[0].noteTitle, "First");
  std::map<std::string, std::int64_t> indexes;
  for (const auto& h : hits) indexes[h.chunk.content] = h.chunk.index;
  // Indexes follow the start offsets 0, 150 and 300 within a note and begin again at 0 in the next
  // note.
  EXPECT_EQ(indexes, (std::map<std::string, std::int64_t>{{"early", 0}, {"middle", 1}, {"late", 2}, {"other", 0}}));

  // Published again without the second note: its rows go.
  manifest.notes = {note1};
  // Drops "other" and "no vector", the two chunks of the second note.
  chunks.erase(chunks.begin() + 3, chunks.end());
  testing::publishVault(vaults, manifest, chunks);
  EXPECT_EQ(download(vault).back().kind, SyncProgress::Kind::complete);
  // The three chunks come with the ids they had before, and a count of 3 shows that they replaced
  // their rows instead of adding to them.
  EXPECT_EQ(store->search(syncVector(2), std::nullopt, 10, -1).size(), 3U);
  EXPECT_EQ(store->listNotes({manifest.vaultId}, 10).size(), 1U);
}

TEST_F(ObsidianSyncServiceTest, DownloadFailuresEndTheStreamWithTheirError) {
  auto describe = [&](const ObsidianVault& vault) {
    const auto progress = download(vault);
    EXPECT_EQ(progress.back().kind, SyncProgress::Kind::error);
    return progress.back().errorDescription;
  };
  ObsidianVault missing;
  missing.id = UUID::random();
  EXPECT_EQ(describe(missing), "Vault not found: " + missing.id.uuidString());
  EXPECT_TRUE(logged("Download failed: Vault not found: " + missing.id.uuidString(), LogEntry::LogLevel::error));

  auto note = syncNote("n");
  auto manifest = syncManifest(1, 2, {note});
  const auto folder = testing::publishVault(vaults, manifest, {{UUID::random(), note.id, "c", 0, 1, syncVector(1)}});
  // The manifest still announces two batches, so the download fails at the second after reading
  // the first.
  fs::remove(folder / "embeddings_1.bin");
  ObsidianVault vault;
  vault.id = manifest.vaultId;
  EXPECT_EQ(describe(vault), "Download failed: Missing batch file: embeddings_1.bin");
  // Nothing was stored, because the store is written only after all batches have been read.
  EXPECT_TRUE(store->search(syncVector(1), std::nullopt, 10, -1).empty());

  const auto id = UUID::random();
  // The two records share an id but not a vector. The batch itself parses, and the repeat is found
  // only when vectors are joined to entries.
  const auto twice = testing::embeddingBatchBytes({{id, syncVector(1)}, {id, syncVector(2)}});
  testing::writePublishedFile(folder / "embeddings_1.bin", twice.data(), twice.size());
  EXPECT_EQ(describe(vault), "Failed to deserialize data: Duplicate chunk id");

  manifest.embeddingBatchCount = -1;
  testing::publishVault(vaults, manifest, {});
  EXPECT_EQ(describe(vault), "Failed to deserialize data: Invalid batch count");

  platform::UbiquityContainer signedOut(std::nullopt);
  // Replaces the fixture's service, which download() uses.
  service = ObsidianSyncService::make({&signedOut, [](std::string, std::string, LogEntry::LogLevel) {}});
  const auto offline = download(vault);
  // A single value shows that availability is checked before "starting" is sent.
  ASSERT_EQ(offline.size(), 1U);
  EXPECT_EQ(offline[0].errorDescription, "The cloud folder is not available. Set ORVALE_CLOUD_FOLDER to your synced cloud folder.");
}

TEST_F(ObsidianSyncServiceTest, AReaderThatStopsDoesNotStopTheDownload) {
  auto note = syncNote("n");
  auto manifest = syncManifest(1, 1, {note});
  testing::publishVault(vaults, manifest, {{UUID::random(), note.id, "kept", 0, 1, syncVector(1)}});
  ObsidianVault vault;
  vault.id = manifest.vaultId;
  testing::TestLoop loop;
  // get() waits until the coroutine has ended and dropped its stream. It also keeps the temporary
  // lambda, whose captures the coroutine uses, alive until then.
  loop.start([&]() -> boost::asio::awaitable<void> {
        auto stream = service->downloadVault(co_await boost::asio::this_coro::executor, vault, store);
        co_await stream.next();  // then drops the stream, and the service with it
      }())
      .get();
  // With the fixture's pointer reset, only the running download can still own the service, so
  // expiry of this weak pointer marks its end.
  std::weak_ptr<ObsidianSyncService> running = service;
  service.reset();
  // The download holds the service until its last step; the loop must outlive it.
  EXPECT_TRUE(testing::eventually([&] { return running.expired(); }));
  // The chunk is there although only the first progress value was read.
  EXPECT_EQ(store->search(syncVector(1), std::nullopt, 10, -1).size(), 1U);
  // The pool thread that resumed the download on the loop lets go of the loop's executor just
  // after; the loop, on this stack, must not be gone before it has (nothing tells when).
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace
}  // namespace orvale
