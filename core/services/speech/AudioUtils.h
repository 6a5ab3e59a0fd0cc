#pragma once
// File-level audio helpers for transcription: WAV copies, compression, size checks and cutting
// long recordings into pieces that a service accepts. New files go to the private temporary
// folder (or the folder given), created exclusively; callers delete them.

#include "platform/Bytes.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

class AudioUtils {
public:
  using Path = std::filesystem::path;
  using Folder = std::optional<std::filesystem::path>;

  // Files of this size or more are worth compressing; larger ones need cutting.
  static constexpr std::int64_t sizeLimitBytes = 5'242'880;
  // The rate of the WAV files made here.
  static constexpr int wavSampleRate = 16000;

  // Writes 16-bit little-endian mono samples as a WAV file named prefix + UUID + ".wav".
  static Path saveAsWAV(const platform::Bytes& pcmData, int sampleRate, const std::string& prefix,
                        const Folder& folder = std::nullopt);

  // Size checks; false when the size cannot be read.
  static bool shouldCompress(const Path& url);
  static bool needsChunking(const Path& url);

  // Re-encodes as mono AAC at `targetBitrate` bits a second into a new M4A file.
  // Throws platform::AudioCodecError.
  static boost::asio::awaitable<Path> compressForTranscription(Path sourceURL, int targetBitrate,
                                                               Folder folder = std::nullopt);

  // The chunk files in playing order, each at most `maxSize` bytes and, when given,
  // `maxDuration` seconds long; WAV chunks with `asWAV`, else M4A. When nothing needs cutting:
  // the source itself, or one WAV copy with `asWAV`. Throws platform::AudioCodecError.
  static boost::asio::awaitable<std::vector<Path>> splitIntoChunks(Path sourceURL, std::int64_t maxSize, bool asWAV,
                                                                   std::optional<double> maxDuration,
                                                                   Folder folder = std::nullopt);

  // The source itself when it is at most `maxDuration` seconds long and `maxSize` bytes big;
  // else WAV pieces within both limits, in playing order (for services that take a short
  // request only). Throws platform::AudioCodecError.
  static boost::asio::awaitable<std::vector<Path>> splitWhenOver(Path sourceURL, double maxDuration,
                                                                 std::int64_t maxSize, Folder folder = std::nullopt);

  // A 16 kHz mono WAV copy. Throws platform::AudioCodecError.
  static boost::asio::awaitable<Path> convertToWAV(Path sourceURL, Folder folder = std::nullopt);

  // Deletes each file; failures are ignored.
  static void cleanupChunks(const std::vector<Path>& chunks);

  // The blocking forms of the operations above, for callers already on a worker thread.
  static Path compressBlocking(const Path& sourceURL, int targetBitrate, const Folder& folder = std::nullopt);
  static std::vector<Path> splitBlocking(const Path& sourceURL, std::int64_t maxSize, bool asWAV,
                                         std::optional<double> maxDuration, const Folder& folder = std::nullopt);
  static Path convertToWAVBlocking(const Path& sourceURL, const Folder& folder = std::nullopt);
};

}  // namespace orvale
