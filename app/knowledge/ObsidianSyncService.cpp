/*
 * Reads published vaults from a synced cloud folder and copies one into the local store. Listing
 * and downloading first check that the folder is available, then hand file work to blocking jobs
 * while a coroutine waits. A download reads the manifest, the chunks index and every batch into
 * memory before its first store write, so a missing or unparsable file leaves the store untouched.
 * Its failures reach the reader as a last progress value, not as an exception. The object must be
 * owned by a shared_ptr, as running work keeps it alive through shared_from_this().
 */
#include "app/knowledge/ObsidianSyncService.h"

#include "app/knowledge/ExceptionText.h"
#include "app/knowledge/ObsidianSyncError.h"
#include "app/knowledge/ObsidianVectorStore.h"
#include "core/services/SharedLogManager.h"
#include "platform/store/Containers.h"
#include "platform/MainLoop.h"
#include "platform/store/UbiquityContainer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

namespace orvale {

namespace fs = std::filesystem;
using Level = LogEntry::LogLevel;

namespace {

constexpr std::string_view kSyncCategory = "Obsidian";
constexpr std::string_view kSyncPlaceholderSuffix = ".icloud";

platform::Bytes readWholeSyncFile(const fs::path& file) {
  auto bytes = platform::readFileBytes(file);
  // errno may be 0 even though the read failed, and an error code of 0 would read as success, so
  // ENOENT takes its place.
  if (!bytes)
    throw fs::filesystem_error("cannot read the file", file, std::error_code(errno != 0 ? errno : ENOENT, std::generic_category()));
  return std::move(*bytes);
}

// Copies byte for byte, without checking or converting the encoding.
std::string syncFileText(const platform::Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace

std::shared_ptr<ObsidianSyncService> ObsidianSyncService::make() { return make(Dependencies{}); }

std::shared_ptr<ObsidianSyncService> ObsidianSyncService::make(Dependencies deps) {
  // The constructor is private, so std::make_shared could not call it.
  return std::shared_ptr<ObsidianSyncService>(new ObsidianSyncService(std::move(deps)));
}

// The container is kept by reference, so one passed in must outlive the service. An empty log
// function is replaced here, which lets log() call log_ without a test.
ObsidianSyncService::ObsidianSyncService(Dependencies deps)
    : container_(deps.container != nullptr ? *deps.container : platform::UbiquityContainer::shared()),
      log_(deps.log ? std::move(deps.log) : Logger(&SharedLogManager::logDetached)) {}

void ObsidianSyncService::log(std::string message, Level level) const {
  log_(std::move(message), std::string(kSyncCategory), level);
}

std::optional<fs::path> ObsidianSyncService::iCloudURL() const {
  auto root = container_.url();
  if (!root) return std::nullopt;
  return *root / ObsidianPublicationFormat::vaultsFolder;
}

// Both are needed: an identity token without a folder, or a folder without a token, counts as
// unavailable.
bool ObsidianSyncService::isICloudAvailable() const { return container_.identityToken() && iCloudURL(); }

boost::asio::awaitable<std::vector<ObsidianVaultManifest>> ObsidianSyncService::listRemoteVaults() {
  auto self = shared_from_this();
  // The job owns a reference to the service, so the object stays alive on the pool thread even if
  // the caller drops its own.
  auto job = [self] { return self->listNow(); };
  co_return co_await platform::runBlocking(std::move(job));
}

// Blocks on file work, so it is run through listRemoteVaults(). A manifest that cannot be read
// costs only its own vault, whereas an error in creating or walking the folder itself goes to the
// caller.
std::vector<ObsidianVaultManifest> ObsidianSyncService::listNow() const {
  if (!isICloudAvailable()) {
    log("listRemoteVaults: iCloud not available", Level::error);
    throw ObsidianSyncError::iCloudNotAvailable();
  }
  const auto folder = iCloudURL();
  // iCloudURL() asks the container anew, so its answer is tested again before it is used.
  if (!folder) {
    log("listRemoteVaults: iCloudURL is nil", Level::error);
    throw ObsidianSyncError::iCloudNotAvailable();
  }
  log("listRemoteVaults: checking path " + folder->string(), Level::info);
  // directory_iterator throws on a missing folder. Creating it first makes a listing before
  // anything was published return an empty result.
  fs::create_directories(*folder);
  // A refused download request is only logged, since whatever is already on disk can still be
  // listed.
  if (auto error = container_.startDownloading(*folder))
    log("listRemoteVaults: couldn't trigger iCloud download: " + error->localizedDescription(), Level::warning);
  else
    log("listRemoteVaults: triggered iCloud download for folder", Level::info);

  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(*folder)) entries.push_back(entry.path());
  std::sort(entries.begin(), entries.end());  // the folder's order is the file system's; name order is stable
  log("listRemoteVaults: found " + std::to_string(entries.size()) + " items in iCloud folder", Level::info);

  std::vector<ObsidianVaultManifest> manifests;
  for (const auto& entry : entries) {
    const std::string name = entry.filename().string();
    log("listRemoteVaults: checking " + name, Level::info);
    // A placeholder is a dot, the real name, then ".icloud". For ".Pending.icloud", 15 characters,
    // the cut is 15 - 1 - 7 = 7 characters from position 1, "Pending". The length test demands at
    // least one character in between, so ".icloud" and "..icloud" are not taken for placeholders.
    if (name.size() > 1 + kSyncPlaceholderSuffix.size() && name.front() == '.' && name.ends_with(kSyncPlaceholderSuffix)) {
      const std::string real = name.substr(1, name.size() - 1 - kSyncPlaceholderSuffix.size());
      log("listRemoteVaults: found iCloud placeholder for " + real + ", triggering download", Level::info);
      container_.startDownloading(*folder / real);
      // The vault is left out of this listing; it can appear in a later one, once its folder has
      // arrived.
      continue;
    }
    const auto manifestPath = entry / ObsidianVaultManifest::fileName;
    const auto placeholder = entry / ("." + std::string(ObsidianVaultManifest::fileName) + std::string(kSyncPlaceholderSuffix));
    std::error_code ec;
    // There is no continue here: if the manifest also exists beside its placeholder, it is still
    // read below.
    if (fs::exists(placeholder, ec)) {
      log("listRemoteVaults: manifest is iCloud placeholder, triggering download", Level::info);
      container_.startDownloading(manifestPath);
    }
    // Stray files and folders without a manifest end here too. The error_code overload turns a
    // failed lookup into "not a file" instead of an exception that would stop the whole listing.
    if (!fs::is_regular_file(manifestPath, ec)) continue;
    try {
      auto manifest = ObsidianPublicationFormat::parseManifest(syncFileText(readWholeSyncFile(manifestPath)));
      log("listRemoteVaults: found vault " + manifest.vaultId.uuidString(), Level::info);
      manifests.push_back(std::move(manifest));
    } catch (const std::exception& e) {
      log("Failed to read manifest at " + manifestPath.string() + ": " + e.what(), Level::warning);
    }
  }
  log("listRemoteVaults: returning " + std::to_string(manifests.size()) + " vaults", Level::info);
  // The sort is stable so that vaults with equal dates keep the name order set up above.
  std::stable_sort(manifests.begin(), manifests.end(),
                   [](const auto& a, const auto& b) { return a.indexedAt > b.indexedAt; });
  return manifests;
}

AsyncStream<SyncProgress> ObsidianSyncService::downloadVault(const boost::asio::any_io_executor& executor,
                                                             ObsidianVault vault,
                                                             std::shared_ptr<ObsidianVectorStore> store) {
  // The producer holds the service and the store, and is not tied to the reader: a download
  // once started writes everything it read, whoever still listens.
  auto self = shared_from_this();
  auto producer = [self, vault = std::move(vault),
                   store = std::move(store)](AsyncStream<SyncProgress>::Continuation& out) -> boost::asio::awaitable<void> {
    // co_await is not allowed inside a catch handler, so the exception is stored and reported
    // after it.
    std::exception_ptr failure;
    try {
      co_await self->performDownload(vault, store, out);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      auto description = exceptionText(failure);
      self->log("Download failed: " + description, Level::error);
      auto value = SyncProgress::failed(failure, std::move(description));
      co_await out.yield(std::move(value));
    }
  };
  // The limit is 1048576 values. A download yields one value per batch and at most five others, so
  // ordinary vaults stay far below it even if nothing is read.
  constexpr std::size_t kUnboundedProgress = std::size_t{1} << 20;
  return AsyncStream<SyncProgress>::start(executor, std::move(producer), /*tiedToConsumer=*/false, kUnboundedProgress);
}

// Throws on failure and leaves the reporting to the producer in downloadVault(). The vault
// argument gives the folder and the stored name, while chunks are written under the manifest's
// vaultId.
boost::asio::awaitable<void> ObsidianSyncService::performDownload(ObsidianVault vault,
                                                                  std::shared_ptr<ObsidianVectorStore> store,
                                                                  AsyncStream<SyncProgress>::Continuation& out) {
  // This comes before the first yield, so an unavailable folder gives one error value and no
  // "starting".
  if (!isICloudAvailable()) throw ObsidianSyncError::iCloudNotAvailable();
  co_await out.yield(SyncProgress::starting());
  const fs::path folder = *iCloudURL() / vault.id.uuidString();
  co_await out.yield(SyncProgress::processing("Reading manifest..."));

  auto readManifest = [folder, id = vault.id] {
    const auto path = folder / ObsidianVaultManifest::fileName;
    std::error_code ec;
    // A missing manifest is reported as an unknown vault and not as a read error.
    if (!fs::exists(path, ec)) throw ObsidianSyncError::vaultNotFound(id);
    return ObsidianPublicationFormat::parseManifest(syncFileText(readWholeSyncFile(path)));
  };
  const auto manifest = co_await platform::runBlocking(std::move(readManifest));
  log("Downloading vault: " + std::to_string(manifest.noteCount) + " notes, " + std::to_string(manifest.chunkCount) +
          " chunks",
      Level::info);
  // A negative count would skip the batch loop and go on to store a vault without chunks, so it is
  // refused first. Zero is accepted.
  if (manifest.embeddingBatchCount < 0) throw ObsidianSyncError::deserializationError("Invalid batch count");

  const std::int64_t batches = manifest.embeddingBatchCount;
  // The chunks index counts as file 1, so batch i is file i + 2. With 2 batches the steps are 1 of
  // 3, 2 of 3 and 3 of 3.
  const std::int64_t total = batches + 1;
  co_await out.yield(SyncProgress::downloading(1, total, std::string(ObsidianPublicationFormat::chunksIndexFileName)));
  auto readIndex = [folder] {
    return ObsidianPublicationFormat::parseChunksIndex(
        syncFileText(readWholeSyncFile(folder / ObsidianPublicationFormat::chunksIndexFileName)));
  };
  const auto entries = co_await platform::runBlocking(std::move(readIndex));
  log("Downloaded chunks index: " + std::to_string(entries.size()) + " entries", Level::info);

  std::vector<EmbeddingRecord> records;
  for (std::int64_t i = 0; i < batches; ++i) {
    const std::string name = ObsidianPublicationFormat::batchFileName(i);
    co_await out.yield(SyncProgress::downloading(i + 2, total, name));
    auto readBatch = [folder, name] {
      std::error_code ec;
      // Testing for the file here gives an error that names the batch, where the reader would
      // throw a general file error.
      if (!fs::exists(folder / name, ec)) throw ObsidianSyncError::downloadFailed("Missing batch file: " + name);
      return ObsidianPublicationFormat::parseEmbeddingBatch(readWholeSyncFile(folder / name));
    };
    auto batch = co_await platform::runBlocking(std::move(readBatch));
    log("Downloaded batch " + std::to_string(i + 1) + "/" + std::to_string(batches) + ": " +
            std::to_string(batch.size()) + " embeddings",
        Level::info);
    // The vectors of all batches stay in memory until the store job, because an entry's vector may
    // be in any of them.
    std::move(batch.begin(), batch.end(), std::back_inserter(records));
  }

  co_await out.yield(SyncProgress::processing("Storing in local database..."));
  auto self = shared_from_this();
  const std::string iCloudPath =
      std::string(ObsidianPublicationFormat::vaultsFolder) + "/" + vault.id.uuidString() + "/";
  // The captured references point at locals of this coroutine. They stay valid because the
  // coroutine is suspended until the job has ended.
  auto storeJob = [self, &entries, &records, &manifest, store, name = vault.name, iCloudPath] {
    // The vault and note rows come first: both reads join them.
    store->storeVaultRecords(manifest, name, iCloudPath);
    auto counts = self->storeChunks(entries, records, manifest, *store);
    std::vector<platform::UUID> notes;
    notes.reserve(manifest.notes.size());
    for (const auto& n : manifest.notes) notes.push_back(n.id);
    // Removal comes last and keeps exactly what this download wrote, so notes and chunks from an
    // earlier download that are no longer published go. An entry without a vector was not written,
    // so it is not kept either.
    store->removeVaultRowsExcept(manifest.vaultId, notes, counts.chunkIds);
    return counts;
  };
  const auto counts = co_await platform::runBlocking(std::move(storeJob));
  log("Stored " + std::to_string(counts.chunks) + " chunks for " + std::to_string(counts.notes) + " notes", Level::info);
  log("Downloaded and stored vault: " + vault.name, Level::info);
  // Sent only after the store job has returned, so a reader that sees it can query the new rows.
  co_await out.yield(SyncProgress::complete(vault));
}

// Keeps only chunks that have both an entry and a vector: an entry without a vector is skipped,
// and so is a vector without an entry. Five entries over two notes, one of them without a vector,
// give 4 chunks and 2 notes.
ObsidianSyncService::StoredCounts ObsidianSyncService::storeChunks(const std::vector<ChunkIndexEntry>& entries,
                                                                   const std::vector<EmbeddingRecord>& records,
                                                                   const ObsidianVaultManifest& manifest,
                                                                   ObsidianVectorStore& store) const {
  // Holds pointers into records, which must not change while the map is in use.
  std::unordered_map<platform::UUID, const std::vector<float>*> vectors;
  vectors.reserve(records.size());
  // The whole map is built before the first insert, so a repeated id stops the work with no chunk
  // written. The download's store job has written the vault and note rows by then.
  for (const auto& r : records)
    if (!vectors.emplace(r.chunkId, &r.vector).second)
      throw ObsidianSyncError::deserializationError("Duplicate chunk id");

  // Notes in the order of their first chunk, so a download writes them in a fixed order.
  std::vector<platform::UUID> noteOrder;
  std::unordered_map<platform::UUID, std::vector<DocumentChunk>> notes;
  // Taken once, so all chunks of a download carry the same time.
  const auto now = std::chrono::system_clock::now();
  for (const auto& e : entries) {
    auto v = vectors.find(e.id);
    if (v == vectors.end()) continue;
    auto [it, fresh] = notes.try_emplace(e.noteId);
    if (fresh) noteOrder.push_back(e.noteId);
    // The index of 0 is provisional; the real one is known only after the note's chunks are
    // sorted.
    it->second.push_back(DocumentChunk{e.id, e.noteId, 0, e.content, e.startOffset, e.endOffset, ChunkMetadata{},
                                       *v->second, now});
  }
  StoredCounts counts;
  for (const auto& noteId : noteOrder) {
    auto& chunks = notes[noteId];
    // Offsets 300, 0 and 150 become 0, 150 and 300. Chunks with equal offsets keep the order of
    // the index file.
    std::stable_sort(chunks.begin(), chunks.end(),
                     [](const auto& a, const auto& b) { return a.startOffset < b.startOffset; });
    // Numbering runs over the joined chunks only, so a skipped entry leaves no gap.
    for (std::size_t i = 0; i < chunks.size(); ++i) chunks[i].index = static_cast<std::int64_t>(i);
    store.insertChunks(chunks, manifest.vaultId, noteId);
    counts.chunks += chunks.size();
    counts.notes += 1;
    for (const auto& c : chunks) counts.chunkIds.push_back(c.id);
  }
  return counts;
}

}  // namespace orvale
