/*
 * Builds the vault query service from the app's settings and runs its two kinds of lookup. A query
 * is first embedded, then the store is searched on the blocking pool; a listing goes straight to
 * the store. Both refuse an empty vault list, turn any failure into queryFailed after logging it,
 * and map the store's rows to results in the order they came. The store must have been opened
 * before it is handed over, which makeConfigured sees to.
 */
#include "app/knowledge/ObsidianQueryService.h"

#include "app/knowledge/ExceptionText.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "core/LogSanitizer.h"
#include "core/services/SharedLogManager.h"
#include "platform/MainLoop.h"
#include "platform/text/Text.h"

#include <algorithm>
#include <limits>

namespace orvale {

using Level = LogEntry::LogLevel;
using QueryError = ObsidianQueryService::ObsidianQueryError;

namespace {

ObsidianQueryService::ObsidianSearchResult queryResultFrom(const VectorStoreSearchResult& r) {
  return {platform::UUID::random(), r.vaultId,         r.vaultName,        r.chunk.documentId,
          r.notePath,               r.noteTitle,       r.chunk.content,    r.score};
}

// The error's text for the log: shortened when it is long or may hold user content.
std::string sanitisedQueryError(std::exception_ptr error) {
  // Rethrowing is the way to reach the exception behind the pointer. The pointer must not be null,
  // which both callers check first.
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return LogSanitizer::sanitizeError(e);
  } catch (...) {
    return "Unknown error";
  }
}

}  // namespace

QueryError QueryError::vaultNotFound(const platform::UUID& id) { return {Kind::vaultNotFound, "Vault not found: " + id.uuidString()}; }
QueryError QueryError::queryFailed(const std::string& message) { return {Kind::queryFailed, "Query failed: " + message}; }
QueryError QueryError::notConfigured() { return {Kind::notConfigured, "Obsidian query service is not configured."}; }
QueryError QueryError::noVaultsSelected() { return {Kind::noVaultsSelected, "No vaults selected for query."}; }

boost::asio::awaitable<std::unique_ptr<ObsidianQueryService>> ObsidianQueryService::makeConfigured(SharedSettings& settings) {
  return makeConfigured(settings, Dependencies{});
}

boost::asio::awaitable<std::unique_ptr<ObsidianQueryService>> ObsidianQueryService::makeConfigured(SharedSettings& settings,
                                                                                                   Dependencies deps) {
  const auto& providers = settings.providers().configuredAIProviders.get();
  auto openAI = std::find_if(providers.begin(), providers.end(),
                             [](const AIProviderConfig& c) { return c.provider == AIProvider::openAI; });
  // Only the first OpenAI entry counts: if its key is empty the answer is null, even if a later
  // entry has one. The store has not been touched yet.
  if (openAI == providers.end() || openAI->apiKey.empty()) co_return nullptr;
  // Copied before the first suspension, so nothing after it depends on the settings' list staying
  // unchanged.
  const std::string key = openAI->apiKey;
  Logger log = deps.log ? deps.log : Logger(&SharedLogManager::logDetached);
  // The store and the embedding service get the same model, because a query vector can be compared
  // only with vectors of its own model.
  auto store = deps.dbPath ? std::make_shared<ObsidianVectorStore>(RAGEmbeddingModel::openAISmall, *deps.dbPath, log)
                           : std::make_shared<ObsidianVectorStore>(RAGEmbeddingModel::openAISmall);
  // The lambda holds its own reference, so the store lives as long as the work on the pool. If
  // opening fails, the error leaves here and no service is built.
  auto open = [store] { store->open(); };
  co_await platform::runBlocking(std::move(open));
  HTTPClient& http = deps.httpClient != nullptr ? *deps.httpClient : HTTPClient::shared();
  auto embeddings = std::make_unique<EmbeddingService>(key, RAGEmbeddingModel::openAISmall, http,
                                                       deps.endpoints.baseURL(AIProvider::openAI, EmbeddingService::kDefaultBaseURL));
  co_return std::make_unique<ObsidianQueryService>(std::move(store), std::move(embeddings), std::move(log));
}

// An empty log is replaced by the shared one, so log() can call log_ without a check; calling an
// empty std::function would throw.
ObsidianQueryService::ObsidianQueryService(std::shared_ptr<ObsidianVectorStore> store,
                                           std::unique_ptr<EmbeddingService> embeddings, Logger log)
    : vectorStore_(std::move(store)),
      embeddingService_(std::move(embeddings)),
      log_(log ? std::move(log) : Logger(&SharedLogManager::logDetached)) {}

void ObsidianQueryService::log(std::string message, Level level) const {
  log_(std::move(message), "Obsidian", level);
}

boost::asio::awaitable<std::vector<ObsidianQueryService::ObsidianSearchResult>> ObsidianQueryService::query(
    std::string text, std::vector<platform::UUID> vaultIds, std::int64_t limit, float minSimilarity) {
  if (vaultIds.empty()) throw QueryError::noVaultsSelected();
  // Logs the number of characters and not the query text, which is the user's own.
  log("Querying Obsidian vaults: " + std::to_string(vaultIds.size()) +
          " vaults, query length: " + std::to_string(platform::text::characterCount(text)),
      Level::info);
  std::vector<VectorStoreSearchResult> found;
  std::exception_ptr failure;
  try {
    auto embedding = co_await embeddingService_->embed(text);
    // Everything the search needs is captured by value, so the pool thread does not reach into
    // this coroutine. A negative limit becomes 0; cast directly to std::size_t, -1 would become
    // the largest possible limit.
    auto search = [store = vectorStore_, embedding = std::move(embedding), vaultIds, limit, minSimilarity] {
      return store->search(embedding, vaultIds, static_cast<std::size_t>(std::max<std::int64_t>(limit, 0)),
                           minSimilarity);
    };
    found = co_await platform::runBlocking(std::move(search));
  } catch (...) {
    failure = std::current_exception();
  }
  // Failures of the embedding and of the search meet here. The log gets the sanitised text, while
  // the caller's queryFailed carries the text from exceptionText.
  if (failure) {
    log("Obsidian query failed: " + sanitisedQueryError(failure), Level::error);
    throw QueryError::queryFailed(exceptionText(failure));
  }
  std::vector<ObsidianSearchResult> results;
  results.reserve(found.size());
  for (const auto& r : found) results.push_back(queryResultFrom(r));
  log("Found " + std::to_string(results.size()) + " Obsidian chunks (min similarity: " +
          std::to_string(similarityPercentage(minSimilarity)) + "%)",
      Level::info);
  co_return results;
}

boost::asio::awaitable<std::vector<ObsidianQueryService::ObsidianSearchResult>> ObsidianQueryService::loadAllNotes(
    std::vector<platform::UUID> vaultIds, std::int64_t limit) {
  if (vaultIds.empty()) throw QueryError::noVaultsSelected();
  log("Loading all notes from " + std::to_string(vaultIds.size()) + " vaults (max: " + std::to_string(limit) + ")",
      Level::info);
  std::vector<VectorStoreSearchResult> found;
  std::exception_ptr failure;
  try {
    // Clamped because a plain cast could wrap: 3,000,000,000 would become -1,294,967,296 and now
    // becomes 2,147,483,647. Unlike in query, a negative limit is passed on as negative.
    const auto bounded = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(limit, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    auto list = [store = vectorStore_, vaultIds, bounded] { return store->listNotes(vaultIds, bounded); };
    found = co_await platform::runBlocking(std::move(list));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    log("Failed to load all notes: " + sanitisedQueryError(failure), Level::error);
    throw QueryError::queryFailed(exceptionText(failure));
  }
  std::vector<ObsidianSearchResult> results;
  results.reserve(found.size());
  for (const auto& r : found) {
    results.push_back(queryResultFrom(r));
    // A listing has no query to compare with, so the row's score is overwritten with a full match.
    results.back().similarity = 1.0F;
  }
  log("Loaded " + std::to_string(results.size()) + " notes from vaults", Level::info);
  co_return results;
}

}  // namespace orvale
