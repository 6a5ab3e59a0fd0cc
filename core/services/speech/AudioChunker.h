#pragma once
// Cuts long meeting recordings into overlapping M4A chunks and merges the chunks'
// transcripts back into one. Operations run one at a time on the chunker's own strand.

#include "core/models/DiarizedTranscript.h"
#include "platform/Actor.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

class AudioChunker : public platform::Actor {
public:
  // Chunks are written to `temporaryFolder` (the private temporary folder by default).
  AudioChunker(std::int64_t maxChunkSizeBytes, double chunkDurationSeconds, double overlapSeconds,
               std::optional<std::filesystem::path> temporaryFolder = std::nullopt,
               std::optional<boost::asio::any_io_executor> executor = std::nullopt);

  std::int64_t maxChunkSizeBytes() const { return maxChunkSizeBytes_; }
  double chunkDurationSeconds() const { return chunkDurationSeconds_; }
  double overlapSeconds() const { return overlapSeconds_; }

  // True when the file is larger than the limit. Throws std::filesystem::filesystem_error
  // when its size cannot be read.
  boost::asio::awaitable<bool> needsChunking(std::filesystem::path audioURL);

  // The file itself when it is small enough; else the chunk files in playing order, named
  // "meeting_chunk_<index>_<UUID>.m4a", each overlapping the next by the overlap (AAC audio
  // copied frame for frame, so a chunk decodes to its range's very samples; other audio
  // encoded as AAC). Progress
  // (0...1) is reported on the chunker's strand. Throws AudioChunkingError; chunks already
  // written stay on disk.
  boost::asio::awaitable<std::vector<std::filesystem::path>> chunkIfNeeded(
      std::filesystem::path audioURL, std::function<void(double)> progressHandler = {});

  // Trimmed texts joined with one space.
  static std::string mergeTexts(const std::vector<std::string>& texts);

  // One transcript of the chunks' transcripts, given in chunk order. Chunk k starts at
  // k × the chunk duration in the recording, so its times are shifted by that much; the
  // segments that open a later chunk inside the first half of the overlap were already
  // heard at the end of the chunk before and are left out.
  DiarizedTranscript mergeTranscripts(const std::vector<DiarizedTranscript>& transcripts) const;

  // Deletes the files; failures are ignored.
  static void cleanupChunks(const std::vector<std::filesystem::path>& chunks);

private:
  std::vector<std::filesystem::path> exportChunks(const std::filesystem::path& audioURL,
                                                  const std::function<void(double)>& progress);

  std::int64_t maxChunkSizeBytes_;
  double chunkDurationSeconds_;
  double overlapSeconds_;
  std::filesystem::path temporaryFolder_;
};

}  // namespace orvale
