/*
 * Gives the display texts, vector length and price of the retrieval choices, and converts a
 * configuration to JSON, back from it, and to a hash.
 */
#include "core/models/RAGConfiguration.h"

#include "core/models/HashCombine.h"
#include "platform/json/JSONCoding.h"

namespace orvale {

std::string_view displayName(RAGChunkingStrategy strategy) {
  switch (strategy) {
    case RAGChunkingStrategy::semantic: return "Semantic";
    case RAGChunkingStrategy::fixedSize: return "Fixed Size";
    case RAGChunkingStrategy::sentence: return "Sentence";
  }
  // The switch has no default, so a compiler can warn when a new enumerator lacks a case. This
  // return serves only a value outside the enumerators.
  return "";
}

std::string_view description(RAGChunkingStrategy strategy) {
  switch (strategy) {
    case RAGChunkingStrategy::semantic: return "Split by paragraphs and sections (recommended)";
    case RAGChunkingStrategy::fixedSize: return "Split into fixed-size chunks";
    case RAGChunkingStrategy::sentence: return "Split by individual sentences";
  }
  return "";
}

// Here and in the next two functions the test is for openAISmall alone, so a third model would
// silently get the large model's name, length and price.
std::string_view displayName(RAGEmbeddingModel model) {
  return model == RAGEmbeddingModel::openAISmall ? "OpenAI Small (Recommended)" : "OpenAI Large (Higher Quality)";
}
int dimensions(RAGEmbeddingModel model) { return model == RAGEmbeddingModel::openAISmall ? 1536 : 3072; }
double costPer1MTokens(RAGEmbeddingModel model) { return model == RAGEmbeddingModel::openAISmall ? 0.02 : 0.13; }

platform::json::Json RAGConfiguration::toJSON() const {
  return platform::json::ObjectWriter()
      .set("chunkingStrategy", chunkingStrategy)
      .set("maxChunkTokens", maxChunkTokens)
      .set("overlapTokens", overlapTokens)
      .set("maxContextChunks", maxContextChunks)
      .set("similarityThreshold", similarityThreshold)
      .set("embeddingModel", embeddingModel)
      .take();
}

RAGConfiguration RAGConfiguration::fromJSON(const platform::json::Json& j) {
  platform::json::ObjectReader r(j);
  // The values fill the members by position, in declaration order. Reordering the three int64
  // members in the struct without doing so here would still compile and swap their values.
  return RAGConfiguration{r.required<RAGChunkingStrategy>("chunkingStrategy"), r.required<std::int64_t>("maxChunkTokens"),
                          r.required<std::int64_t>("overlapTokens"),         r.required<std::int64_t>("maxContextChunks"),
                          r.required<float>("similarityThreshold"),          r.required<RAGEmbeddingModel>("embeddingModel")};
}

}  // namespace orvale

std::size_t std::hash<orvale::RAGConfiguration>::operator()(const orvale::RAGConfiguration& c) const noexcept {
  // Positive and negative zero hash alike, as they compare equal.
  float threshold = c.similarityThreshold == 0.0f ? 0.0f : c.similarityThreshold;
  // Takes the same six fields the defaulted == compares, so equal configurations hash equal. A
  // field added to the struct belongs here too, or configurations differing only in it collide.
  return orvale::hashFields(c.chunkingStrategy, c.maxChunkTokens, c.overlapTokens, c.maxContextChunks, threshold,
                            c.embeddingModel);
}
