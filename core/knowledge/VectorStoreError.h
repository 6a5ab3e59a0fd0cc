/*
 * Defines one exception type that pairs a kind for code to branch on with a finished text for
 * people. Errors are made through the static functions, which set both together, and are only read
 * afterwards.
 */
#pragma once
// Why the document vector store could not do what was asked.

#include "platform/UUID.h"

#include <cstdint>
#include <exception>
#include <string>

namespace orvale {

class VectorStoreError : public std::exception {
public:
  enum class Kind { databaseError, documentNotFound, chunkNotFound, embeddingDimensionMismatch, databaseNotOpen, serializationError };

  static VectorStoreError databaseError(std::string message);
  static VectorStoreError documentNotFound(const platform::UUID& id);
  static VectorStoreError chunkNotFound(const platform::UUID& id);
  static VectorStoreError embeddingDimensionMismatch(std::int64_t expected, std::int64_t got);
  static VectorStoreError databaseNotOpen() { return VectorStoreError(Kind::databaseNotOpen, "Vector store database is not open."); }
  static VectorStoreError serializationError() { return VectorStoreError(Kind::serializationError, "Failed to serialize/deserialize data."); }

  Kind kind() const { return kind_; }
  const std::string& errorDescription() const { return text_; }
  // The pointer belongs to text_, so it is valid only while this error object lives.
  const char* what() const noexcept override { return text_.c_str(); }

private:
  // Private, so that outside code cannot pair a kind with a text that does not fit it.
  VectorStoreError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

}  // namespace orvale
