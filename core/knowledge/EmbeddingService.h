#pragma once
// Texts to embedding vectors through the OpenAI embeddings endpoint, in requests of at most
// 100 texts sent one after the other, with a running count of the tokens the service reports
// and the cost they come to. Runs on the main loop: the count needs no lock.

#include "core/knowledge/DocumentChunk.h"
#include "core/models/AIProviderConfig.h"
#include "core/models/RAGConfiguration.h"
#include "core/networking/HTTPClient.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

class EmbeddingService {
public:
  static constexpr std::string_view kDefaultBaseURL = "https://api.openai.com";
  static constexpr std::string_view kPath = "/v1/embeddings";
  static constexpr std::size_t maxBatchSize = 100;
  static constexpr double requestTimeout = 60;

  // Nothing unless the configuration is OpenAI's and its key is not empty.
  static std::unique_ptr<EmbeddingService> make(const AIProviderConfig& config, HTTPClient& httpClient = HTTPClient::shared(),
                                                std::string baseURL = std::string(kDefaultBaseURL));

  // Any key is taken; an empty one makes every call fail with apiKeyMissing.
  EmbeddingService(std::string apiKey, RAGEmbeddingModel model, HTTPClient& httpClient,
                   std::string baseURL = std::string(kDefaultBaseURL));

  // Throws EmbeddingError, the client's TranscriptionError (transport) unchanged, or
  // json::DecodingError for a 200 answer that is not an embeddings body.
  asio::awaitable<std::vector<float>> embed(std::string text);
  // The vectors in input order, in requests of 100 texts; the tokens of batches answered
  // before a failure stay counted.
  asio::awaitable<std::vector<std::vector<float>>> embedBatch(std::vector<std::string> texts);
  // Copies of the chunks carrying their vectors ("Title: <section>\n\n" before the content
  // when the chunk has a section); as many as there are both chunks and vectors.
  asio::awaitable<std::vector<DocumentChunk>> embedChunks(std::vector<DocumentChunk> chunks);

  // US dollars, from characters / 4 (truncated, per text) tokens. Send nothing.
  double estimateCost(std::string_view text) const;
  double estimateCost(const std::vector<std::string>& texts) const;

  std::int64_t totalTokensUsed() const { return totalTokensUsed_; }
  double sessionCost() const;
  void resetTokenCounter() { totalTokensUsed_ = 0; }

  RAGEmbeddingModel model() const { return model_; }
  std::string endpoint() const { return baseURL_ + std::string(kPath); }

private:
  asio::awaitable<std::vector<std::vector<float>>> request(std::vector<std::string> texts);

  std::string apiKey_;
  RAGEmbeddingModel model_;
  HTTPClient& http_;
  std::string baseURL_;
  std::int64_t totalTokensUsed_ = 0;
};

}  // namespace orvale
