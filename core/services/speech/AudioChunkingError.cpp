/*
 * Composes the message once, in the constructor, so that the noexcept what() can return a pointer
 * into a stored string.
 */
#include "core/services/speech/AudioChunkingError.h"

namespace orvale {

AudioChunkingError::AudioChunkingError(Kind kind, std::string reason) : kind_(kind), reason_(std::move(reason)) {
  // Runs in the body because the text is built from kind_ and reason_, which must be set first.
  text_ = errorDescription();
}

AudioChunkingError AudioChunkingError::exportFailed(std::string reason) {
  return AudioChunkingError(Kind::exportFailed, reason.empty() ? "Unknown error" : std::move(reason));
}

std::string AudioChunkingError::errorDescription() const {
  switch (kind_) {
    case Kind::exportSessionCreationFailed: return "Failed to create audio export session";
    case Kind::exportFailed: return "Audio export failed: " + reason_;
    case Kind::exportCancelled: return "Audio export was cancelled";
  }
  return {};
}

}  // namespace orvale
