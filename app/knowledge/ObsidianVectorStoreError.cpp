/*
 * Builds the store's errors, pairing each Kind with its message in one place, so that callers can
 * branch on the kind and show the text without composing it.
 */
#include "app/knowledge/ObsidianVectorStoreError.h"

namespace orvale {

// The cause follows a fixed prefix: "no third" becomes "Database error: no third".
ObsidianVectorStoreError ObsidianVectorStoreError::databaseError(std::string message) {
  return {Kind::databaseError, "Database error: " + message};
}

ObsidianVectorStoreError ObsidianVectorStoreError::vaultNotFound(const platform::UUID& id) {
  return {Kind::vaultNotFound, "Vault not found: " + id.uuidString()};
}

ObsidianVectorStoreError ObsidianVectorStoreError::noteNotFound(const platform::UUID& id) {
  return {Kind::noteNotFound, "Note not found: " + id.uuidString()};
}

// The expected length comes first: a query of 3072 values against a store for 1536 reads "expected
// 1536, got 3072".
ObsidianVectorStoreError ObsidianVectorStoreError::embeddingDimensionMismatch(std::int64_t expected, std::int64_t got) {
  return {Kind::embeddingDimensionMismatch,
          "Embedding dimension mismatch: expected " + std::to_string(expected) + ", got " + std::to_string(got)};
}

ObsidianVectorStoreError ObsidianVectorStoreError::databaseNotOpen() {
  return {Kind::databaseNotOpen, "Obsidian vector store database is not open."};
}

ObsidianVectorStoreError ObsidianVectorStoreError::serializationError() {
  return {Kind::serializationError, "Failed to serialize/deserialize data."};
}

}  // namespace orvale
