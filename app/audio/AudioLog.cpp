/*
 * Adapts SharedLogManager's detached write to the AudioLog signature; the lambda captures nothing.
 */
#include "app/audio/AudioLog.h"

#include "core/services/SharedLogManager.h"

namespace orvale {

AudioLog sharedAudioLog() {
  return [](const std::string& message, const std::string& category, LogEntry::LogLevel level) {
    SharedLogManager::logDetached(message, category, level);
  };
}

}  // namespace orvale
