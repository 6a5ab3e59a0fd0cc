#pragma once
// Retrieval settings of one owner (a Power Mode): how documents are chunked, how many
// retrieved chunks go into a prompt, the lowest similarity a chunk may have, and the
// embedding model. Validates nothing.

#include "platform/RawEnum.h"
#include "platform/json/JSONFwd.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace orvale {

enum class RAGChunkingStrategy { semantic, fixedSize, sentence };
ORVALE_RAW_ENUM(RAGChunkingStrategy, {RAGChunkingStrategy::semantic, "semantic"},
                {RAGChunkingStrategy::fixedSize, "fixedSize"}, {RAGChunkingStrategy::sentence, "sentence"})

std::string_view displayName(RAGChunkingStrategy strategy);
std::string_view description(RAGChunkingStrategy strategy);

// The raw value is the model name sent to the embeddings endpoint.
enum class RAGEmbeddingModel { openAISmall, openAILarge };
ORVALE_RAW_ENUM(RAGEmbeddingModel, {RAGEmbeddingModel::openAISmall, "text-embedding-3-small"},
                {RAGEmbeddingModel::openAILarge, "text-embedding-3-large"})

std::string_view displayName(RAGEmbeddingModel model);
// Length of one embedding vector.
int dimensions(RAGEmbeddingModel model);
// US dollars per million tokens.
double costPer1MTokens(RAGEmbeddingModel model);

struct RAGConfiguration {
  RAGChunkingStrategy chunkingStrategy = RAGChunkingStrategy::semantic;
  std::int64_t maxChunkTokens = 500;
  std::int64_t overlapTokens = 50;
  std::int64_t maxContextChunks = 5;
  float similarityThreshold = 0.7f;
  RAGEmbeddingModel embeddingModel = RAGEmbeddingModel::openAISmall;

  bool operator==(const RAGConfiguration&) const = default;

  static RAGConfiguration defaultConfiguration() { return {}; }

  // All six keys, always; decoding requires all six.
  platform::json::Json toJSON() const;
  static RAGConfiguration fromJSON(const platform::json::Json& j);
};

}  // namespace orvale

template <>
struct std::hash<orvale::RAGConfiguration> {
  std::size_t operator()(const orvale::RAGConfiguration& c) const noexcept;
};
