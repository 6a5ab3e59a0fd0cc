/*
 * Builds the store errors whose text depends on the failure, by joining a fixed prefix to the
 * message, identifier or sizes given; the header builds the two with constant text.
 */
#include "core/knowledge/VectorStoreError.h"

namespace orvale {

VectorStoreError VectorStoreError::databaseError(std::string message) {
  return VectorStoreError(Kind::databaseError, "Database error: " + message);
}

VectorStoreError VectorStoreError::documentNotFound(const platform::UUID& id) {
  return VectorStoreError(Kind::documentNotFound, "Document not found: " + id.uuidString());
}

VectorStoreError VectorStoreError::chunkNotFound(const platform::UUID& id) {
  return VectorStoreError(Kind::chunkNotFound, "Chunk not found: " + id.uuidString());
}

// Sizes 1536 and 768 give "Embedding dimension mismatch: expected 1536, got 768".
VectorStoreError VectorStoreError::embeddingDimensionMismatch(std::int64_t expected, std::int64_t got) {
  return VectorStoreError(Kind::embeddingDimensionMismatch,
                          "Embedding dimension mismatch: expected " + std::to_string(expected) + ", got " + std::to_string(got));
}

}  // namespace orvale
