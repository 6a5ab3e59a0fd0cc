/*
 * Cuts an audio file over a byte limit into overlapping M4A chunks and joins what was transcribed
 * from them. chunkIfNeeded compares the file size with the limit and hands larger files to
 * exportChunks, which starts a chunk at each multiple of the chunk duration and lets it run on by
 * the overlap. mergeTranscripts derives its time shifts from that same duration, so it must be
 * called with the settings that made the chunks. The chunk files are left to the caller, who
 * removes them with cleanupChunks once they are transcribed.
 */
#include "core/services/speech/AudioChunker.h"

#include "core/services/speech/AudioChunkingError.h"
#include "platform/audio/AudioCodec.h"
#include "platform/store/Containers.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace orvale {

namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {
// Works to the nearest millisecond, so 3.00049 becomes 3.0 and the tiny errors of repeated
// addition vanish.
double roundedToMilliseconds(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }

// For "  one \n" the first kept index is 2 and the last is 4, so three characters are copied. A
// text of nothing but white space becomes empty.
std::string trimmedChunk(const std::string& s) {
  const char* ws = " \t\n\r\v\f";
  auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}
}  // namespace

// The chunk duration must be above zero, because exportChunks both divides by it and advances by
// it.
AudioChunker::AudioChunker(std::int64_t maxChunkSizeBytes, double chunkDurationSeconds, double overlapSeconds,
                           std::optional<fs::path> temporaryFolder, std::optional<asio::any_io_executor> executor)
    : platform::Actor(executor ? *executor : asio::any_io_executor(platform::sharedPool().get_executor())),
      maxChunkSizeBytes_(maxChunkSizeBytes),
      chunkDurationSeconds_(chunkDurationSeconds),
      overlapSeconds_(overlapSeconds),
      temporaryFolder_(temporaryFolder ? *temporaryFolder : platform::ContainerPaths::shared().temporary()) {}

asio::awaitable<bool> AudioChunker::needsChunking(fs::path audioURL) {
  return isolated([this, audioURL]() -> asio::awaitable<bool> {
    assertOnStrand();
    auto size = static_cast<std::int64_t>(fs::file_size(audioURL));  // throws for a missing file
    // A file of exactly the limit is not cut; chunkIfNeeded draws the same border with its <=
    // test.
    co_return size > maxChunkSizeBytes_;
  });
}

asio::awaitable<std::vector<fs::path>> AudioChunker::chunkIfNeeded(fs::path audioURL,
                                                                   std::function<void(double)> progressHandler) {
  return isolated([this, audioURL, progressHandler]() -> asio::awaitable<std::vector<fs::path>> {
    assertOnStrand();
    auto size = static_cast<std::int64_t>(fs::file_size(audioURL));
    if (size <= maxChunkSizeBytes_) {
      // An uncut file still reports completion, once.
      if (progressHandler) progressHandler(1.0);
      // This is the caller's own file and not a copy, so giving this result to cleanupChunks would
      // delete the recording.
      co_return std::vector<fs::path>{audioURL};
    }
    // The export runs without suspending, so it holds the strand until the last chunk is written.
    co_return exportChunks(audioURL, progressHandler);
  });
}

std::vector<fs::path> AudioChunker::exportChunks(const fs::path& audioURL, const std::function<void(double)>& progress) {
  const double total = platform::audioDurationSeconds(audioURL);
  std::vector<fs::path> chunks;
  // Audio without length gives an empty list and no progress call.
  if (total <= 0) return chunks;
  // Used for progress alone; the loop finds its own end. 10 s in 3 s chunks gives 4.
  const double expected = std::ceil(total / chunkDurationSeconds_);
  double start = 0;
  for (int index = 0;; ++index) {
    const double from = roundedToMilliseconds(start);
    // The overlap lengthens the end and leaves the starts alone: 10 s with 3 s chunks and 1 s
    // overlap gives 0-4, 3-7, 6-10 and 9-10.
    const double to = roundedToMilliseconds(std::min(total, start + chunkDurationSeconds_ + overlapSeconds_));
    fs::path chunk;
    try {
      chunk = platform::createUniqueFile(temporaryFolder_, "meeting_chunk_" + std::to_string(index) + "_", ".m4a");
    } catch (const std::system_error&) {
      throw AudioChunkingError::exportSessionCreationFailed();
    }
    try {
      // The recorder's AAC is copied frame for frame (a 15-minute chunk in well under a second,
      // where encoding it again takes tens of seconds and loses quality); other audio is encoded.
      if (!platform::copyAACRange(audioURL, chunk, from, to - from))
        platform::encodeM4A(audioURL, chunk, platform::M4AEncoding{64000, std::nullopt, from, to - from});
    } catch (const platform::AudioCodecError& e) {
      // The error_code form keeps a failed removal from replacing the codec error being handled.
      std::error_code ec;
      fs::remove(chunk, ec);  // a half-written chunk is of no use
      // A source that cannot be opened or holds no audio counts as a failure to start; other codec
      // errors keep their own text as the reason.
      if (e.kind() == platform::AudioCodecError::Kind::openFailed ||
          e.kind() == platform::AudioCodecError::Kind::noAudioStream)
        throw AudioChunkingError::exportSessionCreationFailed();
      throw AudioChunkingError::exportFailed(e.what());
    }
    chunks.push_back(chunk);
    if (progress) progress(std::min(static_cast<double>(chunks.size()) / expected, 1.0));
    // The overlap is left out of this test, so the 9-10 chunk is made although 6-10 already
    // reached the end. This keeps the count equal to the expected one.
    if (total <= start + chunkDurationSeconds_) break;
    start += chunkDurationSeconds_;
  }
  return chunks;
}

std::string AudioChunker::mergeTexts(const std::vector<std::string>& texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The space goes in before each text but the first, even when the trimmed text is empty.
    if (i > 0) out += ' ';
    out += trimmedChunk(texts[i]);
  }
  return out;
}

DiarizedTranscript AudioChunker::mergeTranscripts(const std::vector<DiarizedTranscript>& transcripts) const {
  if (transcripts.empty()) return DiarizedTranscript({}, 0, {});
  // A single transcript keeps its own speaker count, which the merge below would not carry over.
  if (transcripts.size() == 1) return transcripts.front();
  const double halfOverlapMs = overlapSeconds_ * 1000.0 / 2.0;
  std::vector<SpeakerSegment> merged;
  // Labels are taken to mean the same speaker in all chunks, so their names share one map.
  std::map<std::string, std::string> names;
  for (std::size_t k = 0; k < transcripts.size(); ++k) {
    const auto& t = transcripts[k];
    for (const auto& [label, name] : t.speakerNames) names.emplace(label, name);  // the first name wins
    // Multiplying by the index, empty transcripts included, keeps later chunks in place: with 900
    // s chunks, k = 3 gives 2,700,000 ms.
    const auto offset = static_cast<std::int64_t>(std::llround(static_cast<double>(k) * chunkDurationSeconds_ * 1000.0));
    for (const auto& s : t.segments) {
      // Compared before the shift, while times still count from the chunk's start. With a 2 s
      // overlap, a start of 999 ms is dropped and 1000 ms is kept.
      if (k > 0 && static_cast<double>(s.startMs) < halfOverlapMs) continue;
      SpeakerSegment shifted = s;
      shifted.startMs += offset;
      shifted.endMs += offset;
      merged.push_back(std::move(shifted));
    }
  }
  // The per-chunk speaker counts are not added up, since one speaker may talk in several chunks;
  // no count is passed on.
  return DiarizedTranscript(std::move(merged), std::nullopt, std::move(names));
}

void AudioChunker::cleanupChunks(const std::vector<fs::path>& chunks) {
  for (const auto& c : chunks) {
    std::error_code ec;
    fs::remove(c, ec);
  }
}

}  // namespace orvale
