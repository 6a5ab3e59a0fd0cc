/*
 * Turns a file or a web document into embedded chunks in a vector store, and answers a question by
 * embedding it and joining the closest chunks into one context string. configure() has to finish
 * first, because both ingest methods and query() throw notConfigured until a key, an embedding
 * service and an open store exist. The ingest methods read their sources differently, then share
 * the chunk, embed and store steps while filling in one document record. Failures inside a run are
 * caught so that the processing flag is cleared and the original exception kept in lastError
 * before the caller gets its error.
 */
#include "app/knowledge/RAGOrchestrator.h"

#include "app/knowledge/ExceptionText.h"
#include "app/knowledge/RAGSecurityError.h"
#include "core/knowledge/TextChunker.h"
#include "core/networking/HTTPClient.h"
#include "core/networking/SSEParser.h"
#include "core/networking/URLComponents.h"
#include "core/networking/URLSession.h"
#include "platform/MainLoop.h"
#include "platform/text/Text.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <set>
#include <system_error>

namespace orvale {

namespace fs = std::filesystem;

namespace {

// The absolute address a redirect's Location names, against the address that answered.
std::string resolveDocumentRedirect(const std::string& base, const std::string& location) {
  if (location.find("://") != std::string::npos) return location;
  const auto schemeEnd = base.find("://");
  const auto pathStart = base.find('/', schemeEnd == std::string::npos ? 0 : schemeEnd + 3);
  const std::string origin = pathStart == std::string::npos ? base : base.substr(0, pathStart);
  if (location.starts_with("//")) return base.substr(0, schemeEnd + 1) + location;
  if (location.starts_with("/")) return origin + location;
  std::string path = pathStart == std::string::npos ? "/" : base.substr(pathStart);
  if (auto q = path.find_first_of("?#"); q != std::string::npos) path = path.substr(0, q);
  return origin + path.substr(0, path.rfind('/') + 1) + location;
}

}  // namespace

// The constructor is private, so callers build errors through these factories, which keep each
// kind paired with its message.
RAGOrchestratorError RAGOrchestratorError::documentIngestionFailed(const std::string& text) {
  return {Kind::documentIngestionFailed, "Failed to ingest document: " + text};
}
RAGOrchestratorError RAGOrchestratorError::queryFailed(const std::string& text) { return {Kind::queryFailed, "Query failed: " + text}; }
// Raised while fetching a remote document. Within ingestURL() it ends up in lastError, while the
// caller sees the kind documentIngestionFailed.
RAGOrchestratorError RAGOrchestratorError::refreshFailed(const std::string& text) {
  return {Kind::refreshFailed, "Document refresh failed: " + text};
}
RAGOrchestratorError RAGOrchestratorError::notConfigured() {
  return {Kind::notConfigured, "RAG system is not configured. Please add an OpenAI API key."};
}
RAGOrchestratorError RAGOrchestratorError::noRelevantChunksFound() {
  return {Kind::noRelevantChunksFound, "No relevant content found in knowledge base."};
}

RAGOrchestrator::RAGOrchestrator() : RAGOrchestrator(Dependencies{}) {}

// The store's initializer reads deps_, which works because deps_ is declared before vectorStore_
// in the class. The embedding model named here must stay the same as the one in configure(), since
// stored vectors and query vectors are compared with each other.
RAGOrchestrator::RAGOrchestrator(Dependencies deps)
    : deps_(std::move(deps)),
      securityManager_(RAGSecurityManager::shared()),
      parser_(DocumentParser::shared()),
      vectorStore_(deps_.dbPath ? std::make_shared<VectorStore>(RAGEmbeddingModel::openAISmall, *deps_.dbPath)
                                : std::make_shared<VectorStore>(RAGEmbeddingModel::openAISmall)) {}

std::string RAGOrchestrator::contentHash(std::string_view text) {
  std::uint32_t hash = 2166136261U;
  // Bytes are read as unsigned so that those above 127 do not sign-extend and disturb the upper
  // bits of the hash. The multiplication wraps at 32 bits by design, and empty text yields the
  // starting value, "811c9dc5".
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 16777619U;
  }
  // Eight digits plus the terminating null; %08x pads small hashes with zeros so the length is
  // constant.
  char out[9];
  std::snprintf(out, sizeof out, "%08x", hash);
  return out;
}

bool RAGOrchestrator::isConfigured() const {
  return !openAIApiKey_.empty() && embeddingService_ != nullptr && vectorStore_->isOpen();
}

// The key and the service are in place before the store is opened, but a failed open still leaves
// isConfigured() false because that also asks the store.
boost::asio::awaitable<void> RAGOrchestrator::configure(std::string apiKey) {
  openAIApiKey_ = apiKey;
  HTTPClient& http = deps_.httpClient != nullptr ? *deps_.httpClient : HTTPClient::shared();
  embeddingService_ = std::make_unique<EmbeddingService>(std::move(apiKey), RAGEmbeddingModel::openAISmall, http,
                                                         deps_.endpoints.baseURL(AIProvider::openAI, EmbeddingService::kDefaultBaseURL));
  // The job holds its own shared pointer, so the store outlives the work on the pool even if this
  // object goes away.
  auto open = [store = vectorStore_] { store->openDatabase(); };
  co_await platform::runBlocking(std::move(open));
}

// Observers of ingestionProgress are given the step before the callback runs. The callback is
// optional and runs synchronously, so a slow one holds up the ingestion.
void RAGOrchestrator::report(const ProgressCallback& callback, IngestionStage stage, double progress, std::string message) {
  IngestionProgress step{stage, progress, std::move(message)};
  ingestionProgress.set(step);
  if (callback) callback(step);
}

// The parameters are references held across a suspension, so the caller must keep their targets
// alive until the result arrives; both ingest methods do so by awaiting the call at once. The two
// numbers are the progress values to report, as file and web ingestion space their steps
// differently.
boost::asio::awaitable<std::vector<DocumentChunk>> RAGOrchestrator::chunkAndEmbed(
    const ParsedDocument& parsed, const PowerMode& mode, const platform::UUID& documentId,
    const ProgressCallback& progress, double chunking, double embedding) {
  report(progress, IngestionStage::chunking, chunking, "Splitting into chunks...");
  auto chunks = TextChunker(mode).chunk(parsed, documentId);
  report(progress, IngestionStage::embedding, embedding, "Generating embeddings...");
  if (!embeddingService_) throw RAGOrchestratorError::notConfigured();
  co_return co_await embeddingService_->embedChunks(std::move(chunks));
}

boost::asio::awaitable<void> RAGOrchestrator::storeIndexed(KnowledgeDocument& document, const platform::UUID& powerModeId,
                                                           std::vector<DocumentChunk> chunks, const ProgressCallback& progress,
                                                           double storing) {
  report(progress, IngestionStage::storing, storing, "Storing in knowledge base...");
  // Counted before the chunks are moved into the job, after which the vector can no longer be
  // relied on for its size.
  const auto count = static_cast<std::int64_t>(chunks.size());
  // The row goes in as built so far (no chunks, not indexed); the caller gets the indexed record.
  auto job = [store = vectorStore_, document, powerModeId, chunks = std::move(chunks)] {
    store->insertDocument(document, powerModeId);
    store->insertChunks(chunks);
  };
  co_await platform::runBlocking(std::move(job));
  // Reached only when both inserts succeeded; an exception from the job leaves the caller's record
  // unindexed.
  document.chunkCount = count;
  document.isIndexed = true;
}

// Both ingest methods end here, on success with a null pointer. The flag is cleared before
// anything is thrown, and lastError keeps the unwrapped exception so its type is not lost. A
// success does not reset an earlier lastError.
void RAGOrchestrator::endIngestion(const std::exception_ptr& failure) {
  isProcessing.set(false);
  if (!failure) return;
  lastError.set(failure);
  throw RAGOrchestratorError::documentIngestionFailed(exceptionText(failure));
}

boost::asio::awaitable<KnowledgeDocument> RAGOrchestrator::ingestFile(fs::path file, PowerMode powerMode,
                                                                      ProgressCallback progress) {
  // Thrown ahead of the try block, so this error arrives unwrapped and touches neither
  // isProcessing nor lastError.
  if (!isConfigured()) throw RAGOrchestratorError::notConfigured();
  isProcessing.set(true);
  std::exception_ptr failure;
  KnowledgeDocument document;
  try {
    report(progress, IngestionStage::parsing, 0.1, "Parsing document...");
    const auto parsed = co_await parser_.parse(file);
    document.id = platform::UUID::random();
    // Only the last extension is dropped: "notes.v2.pdf" is named "notes.v2".
    document.name = file.stem().string();
    document.type = DocumentParser::documentType(file.string());
    document.sourceURL = "file://" + fs::absolute(file).string();
    document.localPath = file.string();
    // The hash covers the parsed text, whereas the size below is that of the file on disk.
    document.contentHash = contentHash(parsed.content);
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
      throw fs::filesystem_error("cannot read the file's attributes", file, std::error_code(errno, std::generic_category()));
    document.fileSizeBytes = static_cast<std::int64_t>(st.st_size);
    document.lastUpdated = std::chrono::system_clock::now();
    auto embedded = co_await chunkAndEmbed(parsed, powerMode, document.id, progress, 0.3, 0.5);
    co_await storeIndexed(document, powerMode.id, std::move(embedded), progress, 0.8);
    report(progress, IngestionStage::complete, 1.0, "Document added successfully");
  } catch (...) {
    failure = std::current_exception();
  }
  endIngestion(failure);
  co_return document;
}

boost::asio::awaitable<KnowledgeDocument> RAGOrchestrator::ingestURL(std::string url, PowerMode powerMode,
                                                                     UpdateInterval updateInterval,
                                                                     ProgressCallback progress) {
  if (!isConfigured()) throw RAGOrchestratorError::notConfigured();
  isProcessing.set(true);
  std::exception_ptr failure;
  KnowledgeDocument document;
  try {
    const auto parts = URLComponents::parse(url);
    // Both tests are needed: "mailto:someone" has a scheme but no "://", so it is refused here.
    if (!parts.scheme || url.find("://") == std::string::npos) throw RAGSecurityError::invalidURL();
    // fetchRemoteContent() checks the address again, but doing it here rejects a bad one before
    // any fetching is reported.
    securityManager_.validateURL(url);
    report(progress, IngestionStage::parsing, 0.2, "Fetching remote content...");
    const auto text = co_await fetchRemoteContent(url);
    const auto parsed = co_await parser_.parseText(text, url);
    document.id = platform::UUID::random();
    document.name = parsed.metadata.title.value_or(fs::path(url).filename().string());
    document.type = KnowledgeDocumentType::remoteURL;
    // The address as given is recorded, even when redirects led to another one.
    document.sourceURL = url;
    document.contentHash = contentHash(parsed.content);
    document.fileSizeBytes = static_cast<std::int64_t>(text.size());
    document.lastUpdated = std::chrono::system_clock::now();
    document.lastChecked = document.lastUpdated;
    document.autoUpdateInterval = updateInterval;
    auto embedded = co_await chunkAndEmbed(parsed, powerMode, document.id, progress, 0.4, 0.6);
    co_await storeIndexed(document, powerMode.id, std::move(embedded), progress, 0.85);
    report(progress, IngestionStage::complete, 1.0, "Remote document added successfully");
  } catch (...) {
    failure = std::current_exception();
  }
  endIngestion(failure);
  co_return document;
}

boost::asio::awaitable<std::string> RAGOrchestrator::fetchRemoteContent(std::string url) {
  URLSession& session = deps_.session != nullptr ? *deps_.session : URLSession::shared();
  std::string current = std::move(url);
  // The session follows redirects within one origin; any other comes back here, and its
  // target must pass the same rules as the first address.
  for (int hop = 0;; ++hop) {
    securityManager_.validateURL(current);
    URLRequest request;
    request.url = current;
    request.timeoutInterval = 30;
    request.maximumResponseBytes = static_cast<std::size_t>(RAGSecurityManager::maxFileSize);
    std::pair<platform::Bytes, HTTPURLResponse> answer;
    // The flag carries the oversize case out of the handler, where it becomes a document error;
    // other session errors pass through unchanged.
    bool tooLarge = false;
    try {
      answer = co_await session.data(request);
    } catch (const URLError& e) {
      if (e.code() != URLError::Code::dataLengthExceedsMaximum) throw;
      tooLarge = true;
    }
    // The real size is unknown because the transfer exceeded the limit, so the smallest size that
    // breaks it is reported.
    if (tooLarge)
      throw RAGSecurityError::documentTooLarge(RAGSecurityManager::maxFileSize + 1, RAGSecurityManager::maxFileSize);
    auto& [body, response] = answer;
    if (response.statusCode >= 300 && response.statusCode < 400) {
      const auto location = response.value("Location");
      if (!location) throw RAGOrchestratorError::refreshFailed("HTTP request failed");
      // Hops 0 to 4 may each follow a redirect and hop 5 may not, which allows five redirects and
      // six requests from this loop.
      if (hop >= maximumRedirects) throw RAGOrchestratorError::refreshFailed("Too many redirects");
      // The session may have moved within the origin already, so a relative target is resolved
      // against the address that actually answered, when it is known.
      current = resolveDocumentRedirect(response.url.empty() ? current : response.url, *location);
      continue;
    }
    if (response.statusCode < 200 || response.statusCode > 299) throw RAGOrchestratorError::refreshFailed("HTTP request failed");
    std::string text(body.begin(), body.end());
    if (!isValidUTF8(text)) throw RAGOrchestratorError::refreshFailed("Could not decode content");
    co_return text;
  }
}

boost::asio::awaitable<RAGQueryResult> RAGOrchestrator::query(std::string text, PowerMode powerMode,
                                                              std::optional<std::int64_t> topK) {
  if (!isConfigured()) throw RAGOrchestratorError::notConfigured();
  isProcessing.set(true);
  std::exception_ptr failure;
  RAGQueryResult result;
  try {
    auto embedding = co_await embeddingService_->embed(text);
    // A negative count is raised to 0 before the cast, since -1 as a size_t would become an
    // enormous limit.
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(topK.value_or(powerMode.ragConfiguration.maxContextChunks), 0));
    // Exactly one of these two filters is set for a search.
    std::optional<std::vector<platform::UUID>> ids;
    std::optional<platform::UUID> mode;
    // Without attached documents the running Power Mode's own documents are searched, not
    // every Power Mode's.
    if (!powerMode.knowledgeDocumentIds.empty()) ids = powerMode.knowledgeDocumentIds;
    else mode = powerMode.id;
    auto search = [store = vectorStore_, embedding = std::move(embedding), ids, mode, limit,
                   min = powerMode.ragConfiguration.similarityThreshold] { return store->search(embedding, ids, limit, min, mode); };
    result.chunks = co_await platform::runBlocking(std::move(search));
    if (result.chunks.empty()) throw RAGOrchestratorError::noRelevantChunksFound();
    std::set<std::string> seen;
    for (std::size_t i = 0; i < result.chunks.size(); ++i) {
      if (i > 0) result.contextText += "\n\n";
      result.contextText += result.chunks[i].chunk.content;
      // Each document is named once, in the order of its first chunk in the results.
      if (seen.insert(result.chunks[i].documentName).second) result.documentNames.push_back(result.chunks[i].documentName);
    }
    // Estimates four characters per token, rounded down: 403 characters give 100. The blank lines
    // between chunks are counted too.
    result.tokenEstimate = static_cast<std::int64_t>(platform::text::characterCount(result.contextText) / 4);
  } catch (...) {
    failure = std::current_exception();
  }
  isProcessing.set(false);
  if (failure) {
    lastError.set(failure);
    // The module's own errors, such as noRelevantChunksFound, keep their kind so callers can tell
    // an empty result from a breakdown; anything else is wrapped as queryFailed.
    try {
      std::rethrow_exception(failure);
    } catch (const RAGOrchestratorError&) {
      throw;
    } catch (...) {
      throw RAGOrchestratorError::queryFailed(exceptionText(failure));
    }
  }
  co_return result;
}

}  // namespace orvale
