/*
 * Turns audio files into WAV or compressed M4A, splits them within size and duration limits, and
 * tests files against a fixed size limit. The coroutines copy their arguments into a closure and
 * run the blocking work on the shared pool through onPool, so the awaiting strand stays free.
 * Splitting cuts pieces end to end without overlap. New files go to the given folder, or to the
 * temporary one by default, and are left to the caller to delete.
 */
#include "core/services/speech/AudioUtils.h"

#include "platform/audio/AudioCodec.h"
#include "platform/store/Containers.h"
#include "platform/MainLoop.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include "platform/audio/WAV.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <system_error>

namespace orvale {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using AudioPath = AudioUtils::Path;

namespace {
fs::path folderOr(const AudioUtils::Folder& folder) {
  return folder ? *folder : platform::ContainerPaths::shared().temporary();
}

// An unreadable size becomes nullopt and the callers choose its meaning: the two size checks
// answer false, splitWhenOver treats the file as too large.
std::optional<std::int64_t> sizeOf(const fs::path& url) {
  std::error_code ec;
  auto size = fs::file_size(url, ec);
  if (ec) return std::nullopt;
  return static_cast<std::int64_t>(size);
}

// AAC at the chunk bit rate, with room for the container.
constexpr int kChunkBitRate = 64000;
// 64,000 / 8 × 1.1 gives 8800 bytes per second.
constexpr double kM4ABytesPerSecond = kChunkBitRate / 8.0 * 1.1;

// Runs blocking work on the shared pool. (platform::runBlocking hands co_spawn a temporary
// callable inside its co_await, which GCC 12 destroys twice when it owns anything.)
template <class F>
auto onPool(F fn) -> asio::awaitable<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  auto task = [fn = std::move(fn)]() mutable -> asio::awaitable<R> { co_return fn(); };
  // An exception thrown by fn on the pool is thrown again here, in the awaiting coroutine.
  co_return co_await asio::co_spawn(platform::sharedPool(), std::move(task), asio::use_awaitable);
}

fs::path writeWAVRange(const fs::path& source, const fs::path& dir, const std::string& prefix, double start,
                       std::optional<double> length) {
  // Decoding comes before the file is created, so a source that cannot be decoded leaves no empty
  // file behind. Without a length it reads to the end.
  auto samples = platform::decodePCM16Mono(source, AudioUtils::wavSampleRate, start, length);
  auto file = platform::createUniqueFile(dir, prefix, ".wav");
  platform::writeWAVFile(file, samples, AudioUtils::wavSampleRate);
  return file;
}
}  // namespace

AudioPath AudioUtils::saveAsWAV(const platform::Bytes& pcmData, int sampleRate, const std::string& prefix,
                           const Folder& folder) {
  // Two bytes make a sample, low byte first; an odd byte at the end is ignored.
  std::vector<std::int16_t> samples(pcmData.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(pcmData[2 * i] | (pcmData[2 * i + 1] << 8));
  auto file = platform::createUniqueFile(folderOr(folder), prefix, ".wav");
  platform::writeWAVFile(file, samples, sampleRate);
  return file;
}

bool AudioUtils::shouldCompress(const AudioPath& url) {
  auto size = sizeOf(url);
  return size && *size >= sizeLimitBytes;
}

bool AudioUtils::needsChunking(const AudioPath& url) {
  auto size = sizeOf(url);
  return size && *size > sizeLimitBytes;
}

AudioPath AudioUtils::compressBlocking(const AudioPath& sourceURL, int targetBitrate, const Folder& folder) {
  auto target = platform::createUniqueFile(folderOr(folder), "compressed_", ".m4a");
  try {
    platform::encodeM4A(sourceURL, target, platform::M4AEncoding{targetBitrate, std::nullopt, 0, std::nullopt});
  } catch (...) {
    // The partial file is removed without throwing, so the caller gets the encoder's own
    // exception.
    std::error_code ec;
    fs::remove(target, ec);
    throw;
  }
  return target;
}

AudioPath AudioUtils::convertToWAVBlocking(const AudioPath& sourceURL, const Folder& folder) {
  return writeWAVRange(sourceURL, folderOr(folder), "converted_", 0, std::nullopt);
}

std::vector<AudioPath> AudioUtils::splitBlocking(const AudioPath& sourceURL, std::int64_t maxSize, bool asWAV,
                                            std::optional<double> maxDuration, const Folder& folder) {
  const fs::path dir = folderOr(folder);
  const double duration = platform::audioDurationSeconds(sourceURL);
  const double bytesPerSecond = asWAV ? 2.0 * wavSampleRate : kM4ABytesPerSecond;
  // For WAV this is the size the output would have. For M4A it is the source's present size,
  // because a source that fits is returned as it is.
  const double outputSize = asWAV ? static_cast<double>(platform::wavHeaderSize) + duration * bytesPerSecond : static_cast<double>(sizeOf(sourceURL).value_or(0));
  const bool tooLong = maxDuration && duration > *maxDuration;
  if (outputSize <= static_cast<double>(maxSize) && !tooLong) {
    if (!asWAV) return {sourceURL};
    return {convertToWAVBlocking(sourceURL, dir)};
  }

  // The longest piece that keeps within both limits; WAV sizes are exact, M4A sizes estimated.
  double piece = (static_cast<double>(maxSize) - (asWAV ? static_cast<double>(platform::wavHeaderSize) : 4096.0)) / bytesPerSecond;
  // Rounds down to a whole sample so that a piece cannot outgrow the limit: 100,000 bytes leave
  // 99,956 for audio, which is 49,978 samples or 3.123625 s.
  if (asWAV) piece = std::floor(piece * wavSampleRate) / wavSampleRate;
  if (maxDuration) piece = std::min(piece, *maxDuration);
  // A limit smaller than the header makes the length negative and is caught here too; the loop
  // below needs a positive step to end.
  if (piece <= 0.01) throw std::invalid_argument("chunk size limit too small for any audio");

  std::vector<AudioPath> chunks;
  try {
    // Each start is computed from the index, so rounding errors do not add up over many pieces.
    for (int index = 0; static_cast<double>(index) * piece < duration; ++index) {
      const double start = static_cast<double>(index) * piece;
      const double length = std::min(piece, duration - start);
      // Drops a leftover of a millisecond or less, such as rounding can produce at the end.
      if (length <= 0.001) break;
      std::string prefix = "chunk_" + std::to_string(index) + "_";
      if (asWAV) {
        chunks.push_back(writeWAVRange(sourceURL, dir, prefix, start, length));
      } else {
        auto file = platform::createUniqueFile(dir, prefix, ".m4a");
        // Listed before encoding, so that the cleanup below also removes a piece whose encoding
        // fails.
        chunks.push_back(file);
        platform::encodeM4A(sourceURL, file, platform::M4AEncoding{kChunkBitRate, std::nullopt, start, length});
      }
    }
  } catch (...) {
    cleanupChunks(chunks);  // a partial set is of no use to the caller
    throw;
  }
  return chunks;
}

asio::awaitable<AudioPath> AudioUtils::compressForTranscription(AudioPath sourceURL, int targetBitrate, Folder folder) {
  auto work = [=] { return compressBlocking(sourceURL, targetBitrate, folder); };
  co_return co_await onPool(std::move(work));
}

asio::awaitable<std::vector<AudioPath>> AudioUtils::splitIntoChunks(AudioPath sourceURL, std::int64_t maxSize, bool asWAV,
                                                               std::optional<double> maxDuration, Folder folder) {
  auto work = [=] { return splitBlocking(sourceURL, maxSize, asWAV, maxDuration, folder); };
  co_return co_await onPool(std::move(work));
}

asio::awaitable<std::vector<AudioPath>> AudioUtils::splitWhenOver(AudioPath sourceURL, double maxDuration, std::int64_t maxSize,
                                                             Folder folder) {
  // The return type is spelled out because it cannot be deduced from the braced list.
  auto work = [=]() -> std::vector<AudioPath> {
    // An unreadable size counts as one byte over the limit.
    const bool small = sizeOf(sourceURL).value_or(maxSize + 1) <= maxSize;
    // The duration is read only for files that are small enough. A file within both limits comes
    // back in its own format, any other as WAV.
    if (small && platform::audioDurationSeconds(sourceURL) <= maxDuration) return {sourceURL};
    return splitBlocking(sourceURL, maxSize, true, maxDuration, folder);
  };
  co_return co_await onPool(std::move(work));
}

asio::awaitable<AudioPath> AudioUtils::convertToWAV(AudioPath sourceURL, Folder folder) {
  auto work = [=] { return convertToWAVBlocking(sourceURL, folder); };
  co_return co_await onPool(std::move(work));
}

void AudioUtils::cleanupChunks(const std::vector<AudioPath>& chunks) {
  for (const auto& c : chunks) {
    // Failures are dropped one by one, so one file that cannot be removed does not keep the rest
    // on disk.
    std::error_code ec;
    fs::remove(c, ec);
  }
}

}  // namespace orvale
