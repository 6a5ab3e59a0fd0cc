#pragma once
// The knowledge base of a Power Mode: ingests a local file or a trusted HTTPS document (checked,
// parsed, chunked, embedded, stored) and answers a question with the most similar stored
// chunks of that Power Mode's documents. Runs on the main loop; parsing and the store run on
// the shared pool.

#include "app/dictation/ProviderEndpoints.h"
#include "app/knowledge/DocumentParser.h"
#include "app/knowledge/ObsidianQueryService.h"
#include "app/knowledge/RAGSecurityManager.h"
#include "app/knowledge/VectorStore.h"
#include "core/knowledge/DocumentChunk.h"
#include "core/knowledge/EmbeddingService.h"
#include "core/knowledge/KnowledgeDocument.h"
#include "core/models/PowerMode.h"
#include "platform/Published.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

class HTTPClient;
class URLSession;

enum class IngestionStage { parsing, chunking, embedding, storing, complete };

struct IngestionProgress {
  IngestionStage stage = IngestionStage::parsing;
  double progress = 0;
  std::string message;
  bool operator==(const IngestionProgress&) const = default;
};

struct RAGQueryResult {
  std::string contextText;
  std::vector<SimilarityResult> chunks;
  std::vector<std::string> documentNames;
  std::int64_t tokenEstimate = 0;
};

struct CombinedRAGResult {
  std::vector<SimilarityResult> documentResults;
  std::vector<ObsidianQueryService::ObsidianSearchResult> obsidianResults;
};

class RAGOrchestratorError : public std::exception {
public:
  enum class Kind { documentIngestionFailed, queryFailed, refreshFailed, notConfigured, noRelevantChunksFound };
  static RAGOrchestratorError documentIngestionFailed(const std::string& text);
  static RAGOrchestratorError queryFailed(const std::string& text);
  static RAGOrchestratorError refreshFailed(const std::string& text);
  static RAGOrchestratorError notConfigured();
  static RAGOrchestratorError noRelevantChunksFound();
  Kind kind() const { return kind_; }
  const std::string& errorDescription() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

private:
  RAGOrchestratorError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

class RAGOrchestrator : public platform::ObservableObject {
public:
  using ProgressCallback = std::function<void(const IngestionProgress&)>;
  // Redirects a remote document may take, each target checked like the first address.
  static constexpr int maximumRedirects = 5;

  struct Dependencies {
    std::optional<std::filesystem::path> dbPath;  // the app-group container's store when none
    HTTPClient* httpClient = nullptr;             // HTTPClient::shared() when none
    // Where the embeddings go: wherever the app's OpenAI provider is reached (a given URL, else
    // the process's ORVALE_PROVIDER_URLS, else the service's own host).
    ProviderEndpoints endpoints;
    URLSession* session = nullptr;                // URLSession::shared() when none
  };

  RAGOrchestrator();
  explicit RAGOrchestrator(Dependencies deps);

  platform::Published<bool> isProcessing{this, false};
  // The latest failure as it was raised (before wrapping); none until one happens.
  platform::Published<std::exception_ptr> lastError{this, nullptr};
  platform::Published<std::optional<IngestionProgress>> ingestionProgress{this, std::nullopt};

  bool isConfigured() const;
  VectorStore& vectorStore() { return *vectorStore_; }
  std::shared_ptr<VectorStore> sharedVectorStore() const { return vectorStore_; }

  // Throws the store's error when it cannot open.
  boost::asio::awaitable<void> configure(std::string apiKey);
  boost::asio::awaitable<KnowledgeDocument> ingestFile(std::filesystem::path file, PowerMode powerMode,
                                                       ProgressCallback progress = {});
  boost::asio::awaitable<KnowledgeDocument> ingestURL(std::string url, PowerMode powerMode, UpdateInterval updateInterval,
                                                      ProgressCallback progress = {});
  boost::asio::awaitable<RAGQueryResult> query(std::string text, PowerMode powerMode,
                                               std::optional<std::int64_t> topK = std::nullopt);

  // Eight lower-case hex digits of the 32-bit FNV-1a hash of the text.
  static std::string contentHash(std::string_view text);

private:
  void report(const ProgressCallback& callback, IngestionStage stage, double progress, std::string message);
  boost::asio::awaitable<std::string> fetchRemoteContent(std::string url);
  boost::asio::awaitable<std::vector<DocumentChunk>> chunkAndEmbed(const ParsedDocument& parsed, const PowerMode& mode,
                                                                   const platform::UUID& documentId,
                                                                   const ProgressCallback& progress, double chunking,
                                                                   double embedding);
  // Writes the row and the chunks, then marks `document` indexed with its chunk count.
  boost::asio::awaitable<void> storeIndexed(KnowledgeDocument& document, const platform::UUID& powerModeId,
                                            std::vector<DocumentChunk> chunks, const ProgressCallback& progress, double storing);
  // Clears the processing flag; records and throws (wrapped) a failure.
  void endIngestion(const std::exception_ptr& failure);

  Dependencies deps_;
  RAGSecurityManager& securityManager_;
  DocumentParser& parser_;
  std::unique_ptr<EmbeddingService> embeddingService_;
  std::shared_ptr<VectorStore> vectorStore_;
  std::string openAIApiKey_;
};

}  // namespace orvale
