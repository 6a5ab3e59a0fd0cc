#include "platform/speech/WhisperEngine.h"

#include "platform/MainLoop.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace orvale::platform {

std::filesystem::path whisperModelFolder(const std::filesystem::path& appSupport, const std::string& model) {
  return appSupport / "Models" / "whisper" / model;
}

std::filesystem::path whisperModelFile(const std::filesystem::path& folder, const std::string& model) {
  return folder / ("ggml-" + model + ".bin");
}

std::optional<std::string> whisperEngineUnavailableReason() {
#if defined(__x86_64__) || defined(__i386__)
  // The engine is built with the AVX2, FMA and F16C paths (not for one machine's processor):
  // on a processor without them its first instruction would end the process.
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma") || !__builtin_cpu_supports("f16c"))
    return std::string("This computer's processor lacks the AVX2 and FMA instructions the on-device engine needs");
#endif
  return std::nullopt;
}

int defaultWhisperThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  // The engine's threads wait for each other at every step of the graph, spinning: on cores
  // that other programs keep busy, a waiting thread is not running and every step waits for
  // it, so a decode with more threads than idle cores runs many times slower than with one.
  // The idle cores are the cores less the last minute's load; four at most (more gains
  // little on these models and leaves the audio and the interface short).
  double load = 0;
  if (::getloadavg(&load, 1) != 1) load = 0;
  const double idle = static_cast<double>(cores == 0 ? 4U : cores) - load;
  return static_cast<int>(std::clamp(std::floor(idle), 1.0, 4.0));
}

std::vector<float> whisperSamples(const std::vector<std::int16_t>& pcm) {
  std::vector<float> out(pcm.size());
  std::transform(pcm.begin(), pcm.end(), out.begin(), [](std::int16_t s) { return static_cast<float>(s) / 32768.0f; });
  return out;
}

std::vector<WhisperSegment> WhisperPipeline::decode(const std::vector<float>&, const WhisperDecodingOptions&,
                                                    const WhisperRunControl&) {
  throw std::runtime_error("This engine transcribes recorded files only");
}

WhisperEngineLoader systemWhisperEngineLoader() {
  return [](WhisperEngineConfig config) -> boost::asio::awaitable<std::unique_ptr<WhisperPipeline>> {
    if (auto reason = whisperEngineUnavailableReason()) throw std::runtime_error(*reason);
    auto file = whisperModelFile(config.modelFolder, config.model);
    auto job = [file] { return loadWhisperModel(file); };
    co_return co_await runBlocking(std::move(job));
  };
}

}  // namespace orvale::platform
