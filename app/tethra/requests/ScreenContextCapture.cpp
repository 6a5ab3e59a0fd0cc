/*
 * Provides one process-wide inactive capture, built on first use and never destroyed, whose
 * messages go to the shared log.
 */
#include "app/tethra/requests/ScreenContextCapture.h"

#include "core/services/SharedLogManager.h"

namespace orvale {

InactiveScreenCapture& InactiveScreenCapture::shared() {
  static auto* capture = new InactiveScreenCapture([](std::string m, std::string c, LogEntry::LogLevel l) {
    SharedLogManager::logDetached(std::move(m), std::move(c), l);
  });
  return *capture;
}

}  // namespace orvale
