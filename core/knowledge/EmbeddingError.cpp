/*
 * Builds the readable text of an embedding error once, at construction, so that later calls merely
 * hand out the stored string.
 */
#include "core/knowledge/EmbeddingError.h"

namespace orvale {

EmbeddingError::EmbeddingError(Kind kind, std::string message, std::int64_t count, std::int64_t maxAllowed)
    : kind_(kind), message_(std::move(message)) {
  // The parameter message has been moved from by now, so the cases must read message_.
  switch (kind_) {
    case Kind::networkError: text_ = "Network error: " + message_; break;
    case Kind::apiError: text_ = "API error: " + message_; break;
    case Kind::batchTooLarge:
      // The two counts are kept nowhere else; after construction they exist only inside this text.
      text_ = "Batch size (" + std::to_string(count) + ") exceeds maximum (" + std::to_string(maxAllowed) + ").";
      break;
    case Kind::apiKeyMissing: text_ = "OpenAI API key is not configured."; break;
    case Kind::invalidResponse: text_ = "Invalid response from embedding API."; break;
    case Kind::emptyInput: text_ = "Cannot generate embeddings for empty input."; break;
  }
}

EmbeddingError EmbeddingError::batchTooLarge(std::int64_t count, std::int64_t maxAllowed) {
  return EmbeddingError(Kind::batchTooLarge, {}, count, maxAllowed);
}

}  // namespace orvale
