/*
 * Builds model folder paths and supplies a loader that fails once awaited.
 */
#include "platform/WhisperEngine.h"

#include <stdexcept>

namespace orvale::platform {

std::filesystem::path whisperModelFolder(const std::filesystem::path& appSupport, const std::string& model) {
  return appSupport / "Models" / "whisper" / model;
}

WhisperEngineLoader systemWhisperEngineLoader() {
  return [](WhisperEngineConfig) -> boost::asio::awaitable<std::unique_ptr<WhisperPipeline>> {
    throw std::runtime_error("No on-device Whisper engine is installed");
    // Never reached, but co_return makes the lambda a coroutine, so the exception comes out of the
    // await and not out of the call.
    co_return nullptr;
  };
}

}  // namespace orvale::platform
