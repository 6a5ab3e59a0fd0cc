/*
 * Defines the exception thrown when an embedding request cannot be made or is refused. Callers
 * create one through the named factories, which pair each kind with its payload, and catch it
 * either by type, to branch on kind(), or as std::exception, to read what().
 */
#pragma once
// Why texts could not be turned into embedding vectors.

#include <cstdint>
#include <exception>
#include <string>

namespace orvale {

class EmbeddingError : public std::exception {
public:
  enum class Kind { networkError, apiError, batchTooLarge, apiKeyMissing, invalidResponse, emptyInput };

  static EmbeddingError networkError(std::string message) { return EmbeddingError(Kind::networkError, std::move(message)); }
  static EmbeddingError apiError(std::string message) { return EmbeddingError(Kind::apiError, std::move(message)); }
  static EmbeddingError batchTooLarge(std::int64_t count, std::int64_t maxAllowed);
  static EmbeddingError apiKeyMissing() { return EmbeddingError(Kind::apiKeyMissing, {}); }
  static EmbeddingError invalidResponse() { return EmbeddingError(Kind::invalidResponse, {}); }
  static EmbeddingError emptyInput() { return EmbeddingError(Kind::emptyInput, {}); }

  Kind kind() const { return kind_; }
  // The payload text of networkError and apiError.
  const std::string& message() const { return message_; }
  const std::string& errorDescription() const { return text_; }
  // Points into text_, so the pointer is valid only while this exception object lives.
  const char* what() const noexcept override { return text_.c_str(); }

private:
  // Private, so that a kind cannot be built without its proper payload; the counts matter to
  // batchTooLarge alone and default to 0 elsewhere.
  EmbeddingError(Kind kind, std::string message, std::int64_t count = 0, std::int64_t maxAllowed = 0);
  Kind kind_;
  std::string message_;
  std::string text_;
};

}  // namespace orvale
