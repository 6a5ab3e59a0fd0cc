#pragma once
// Why a long recording could not be cut into chunks.

#include <exception>
#include <string>

namespace orvale {

class AudioChunkingError : public std::exception {
public:
  enum class Kind { exportSessionCreationFailed, exportFailed, exportCancelled };

  static AudioChunkingError exportSessionCreationFailed() { return AudioChunkingError(Kind::exportSessionCreationFailed, {}); }
  // `reason`: the export's own description, or "Unknown error" when it gave none.
  static AudioChunkingError exportFailed(std::string reason);
  static AudioChunkingError exportCancelled() { return AudioChunkingError(Kind::exportCancelled, {}); }

  Kind kind() const { return kind_; }
  const std::string& reason() const { return reason_; }
  std::string errorDescription() const;
  const char* what() const noexcept override { return text_.c_str(); }

private:
  AudioChunkingError(Kind kind, std::string reason);
  Kind kind_;
  std::string reason_;
  std::string text_;
};

}  // namespace orvale
