/*
 * Carries a failure as a kind for code to test and a finished text for people to read. Both are
 * set together by the static factories, as the constructor is private, and there are no setters.
 */
#pragma once
// Why the vault vector store could not do what was asked.

#include "platform/UUID.h"

#include <cstdint>
#include <exception>
#include <string>

namespace orvale {

class ObsidianVectorStoreError : public std::exception {
public:
  enum class Kind { databaseError, vaultNotFound, noteNotFound, embeddingDimensionMismatch, databaseNotOpen, serializationError };

  static ObsidianVectorStoreError databaseError(std::string message);
  static ObsidianVectorStoreError vaultNotFound(const platform::UUID& id);
  static ObsidianVectorStoreError noteNotFound(const platform::UUID& id);
  static ObsidianVectorStoreError embeddingDimensionMismatch(std::int64_t expected, std::int64_t got);
  static ObsidianVectorStoreError databaseNotOpen();
  static ObsidianVectorStoreError serializationError();

  Kind kind() const { return kind_; }
  const std::string& errorDescription() const { return text_; }
  // The pointer refers to text_, so it is valid only as long as this error object.
  const char* what() const noexcept override { return text_.c_str(); }

private:
  // It is not explicit, which lets the factories return a braced pair.
  ObsidianVectorStoreError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

}  // namespace orvale
