/*
 * Defines an exception whose constructor is private, so that a new error comes from a named
 * factory and its kind and text always match. A catcher branches on kind() and shows
 * errorDescription(), while code that knows only std::exception reads the same text through
 * what().
 */
#pragma once
// Why a vault listing or download failed, with the text a screen shows.

#include "platform/UUID.h"

#include <exception>
#include <string>

namespace orvale {

class ObsidianSyncError : public std::exception {
public:
  enum class Kind {
    vaultNotFound,
    uploadFailed,
    downloadFailed,
    serializationError,
    deserializationError,
    iCloudPathNotAccessible,
    iCloudNotAvailable
  };

  static ObsidianSyncError vaultNotFound(const platform::UUID& id);
  static ObsidianSyncError uploadFailed(const std::string& text);
  static ObsidianSyncError downloadFailed(const std::string& text);
  static ObsidianSyncError serializationError(const std::string& text);
  static ObsidianSyncError deserializationError(const std::string& text);
  static ObsidianSyncError iCloudPathNotAccessible(const std::string& text);
  static ObsidianSyncError iCloudNotAvailable();

  Kind kind() const { return kind_; }
  const std::string& errorDescription() const { return text_; }
  // The pointer refers to text_, so it is valid only while this exception object lives.
  const char* what() const noexcept override { return text_.c_str(); }

private:
  ObsidianSyncError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

}  // namespace orvale
