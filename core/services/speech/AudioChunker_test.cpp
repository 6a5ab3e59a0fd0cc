/*
 * Exercises the chunker, its error texts and the AudioUtils helpers on real audio files generated
 * for the purpose. Tests that touch the disk work inside a TempHome, mostly on a sine tone from
 * toneWAV, and run the coroutines to completion through await. Expected piece counts and times
 * follow from the small durations and limits passed in, so changing one of those numbers means
 * working out the expectations again.
 */
#include "core/services/speech/AudioChunker.h"
#include "core/services/speech/AudioChunkingError.h"
#include "core/services/speech/AudioUtils.h"
#include "platform/audio/AudioCodec.h"
#include "platform/audio/WAV.h"
#include "platform/audio/M4AWriter.h"
#include "tests/support/TempHome.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <regex>
#include <span>

namespace orvale {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

// Runs a coroutine to its end on a private io_context and returns its result. An exception inside
// the coroutine is stored in the future and thrown again by get(), which is what lets EXPECT_THROW
// and the try block below see it.
template <class T>
T await(asio::awaitable<T> op) {
  asio::io_context ctx;
  auto future = asio::co_spawn(ctx, std::move(op), asio::use_future);
  // Must come before get(): nothing else drives this context, so waiting on the future first would
  // block forever.
  ctx.run();
  return future.get();
}

// Writes a 330 Hz mono tone of 16-bit samples. The file name is fixed, so a second call for the
// same folder would target the same file.
fs::path toneWAV(const fs::path& dir, double seconds, int rate = 16000) {
  std::vector<std::int16_t> s(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<std::int16_t>(6000 * std::sin(2 * std::numbers::pi * 330 * static_cast<double>(i) / rate));
  auto file = dir / "source.wav";
  platform::writeWAVFile(file, s, rate);
  return file;
}

TEST(AudioChunker, SmallFilesAreNotCut) {
  testing::TempHome home;
  auto wav = toneWAV(home.path(), 1.0);  // 32,044 bytes
  // The limit equals the file size exactly (16,000 samples of 2 bytes plus a 44-byte header),
  // which pins the border as inclusive.
  AudioChunker chunker(32044, 3, 1, home.path() / "tmp");
  EXPECT_FALSE(await(chunker.needsChunking(wav)));
  std::vector<double> progress;
  auto chunks = await(chunker.chunkIfNeeded(wav, [&](double p) { progress.push_back(p); }));
  EXPECT_EQ(chunks, std::vector<fs::path>{wav});
  EXPECT_EQ(progress, std::vector<double>{1.0});
  // The size is read inside the coroutine, so the filesystem error has to travel through the
  // awaitable and the future to get here.
  EXPECT_THROW(await(chunker.needsChunking(home.path() / "missing.m4a")), fs::filesystem_error);
}

TEST(AudioChunker, CutsALongFileIntoOverlappingNamedChunks) {
  testing::TempHome home;
  auto wav = toneWAV(home.path(), 10.0);
  auto tmp = home.path() / "tmp";
  // The 10 s source has 320,044 bytes, well above this limit.
  AudioChunker chunker(100000, 3, 1, tmp);
  EXPECT_TRUE(await(chunker.needsChunking(wav)));
  std::vector<double> progress;
  auto chunks = await(chunker.chunkIfNeeded(wav, [&](double p) { progress.push_back(p); }));
  ASSERT_EQ(chunks.size(), 4u);
  // Exact comparison works here because quarters have exact binary forms.
  EXPECT_EQ(progress, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
  const double expected[] = {4, 4, 4, 1};  // [0,4] [3,7] [6,10] [9,10]
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].parent_path(), tmp);
    // Pins the whole name: the chunk's index, then a UUID in upper case.
    std::regex name("meeting_chunk_" + std::to_string(i) + "_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.m4a");
    EXPECT_TRUE(std::regex_match(chunks[i].filename().string(), name)) << chunks[i];
    // Encoded audio comes in whole frames. An AAC frame of 1024 samples lasts 64 ms at 16 kHz, so
    // the tolerance leaves room for one.
    EXPECT_NEAR(platform::audioDurationSeconds(chunks[i]), expected[i], 0.1) << i;
    // Only the owner may read or write a chunk.
    EXPECT_EQ(fs::status(chunks[i]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }
  AudioChunker::cleanupChunks(chunks);
  AudioChunker::cleanupChunks(chunks);  // already gone: no failure
  for (const auto& c : chunks) EXPECT_FALSE(fs::exists(c));
}

// The recorder's AAC is copied frame for frame, not encoded again: each chunk decodes to the
// very samples of its range of the recording (the frame before the range primes the decoder
// and is dropped), at most one frame longer, and at the recording's own bit rate.
TEST(AudioChunker, ARecordingsAACIsCopiedSoEachChunkDecodesToItsRange) {
  testing::TempHome home;
  const auto recording = home.path() / "meeting.m4a";
  {
    // Recorded at 48 kbit/s so that size tells copying from encoding: the 56,000 bit/s bound
    // further down lies between this rate and the 64,000 used for encoded chunks.
    platform::M4AWriter writer(recording, 16000, 48000);
    std::vector<float> sweep(10 * 16000);
    double phase = 0;
    for (std::size_t i = 0; i < sweep.size(); ++i) {
      // The pitch climbs from 200 Hz to about 1700 Hz over the 10 s, so a chunk cut at the wrong
      // place would not match its range, as a steady tone might after a shift by whole periods.
      // Adding up the phase keeps the wave continuous while the frequency changes.
      phase += 2 * std::numbers::pi * (200 + 150 * static_cast<double>(i) / 16000) / 16000;
      sweep[i] = static_cast<float>(0.3 * std::sin(phase));
    }
    writer.append(std::span<const float>(sweep));
    // The file has to be finished before it is decoded and cut below.
    writer.finish();
  }
  // The reference for all comparisons: chunks are checked against the decoded recording and not
  // against the sweep, since AAC is lossy.
  const auto whole = platform::decodePCM16Mono(recording, 16000);
  // Ten seconds at 48 kbit/s come to about 60,000 bytes, so this limit forces a cut.
  AudioChunker chunker(20000, 3, 1, home.path() / "tmp");
  auto chunks = await(chunker.chunkIfNeeded(recording));
  ASSERT_EQ(chunks.size(), 4u);
  // Read back from the file, because encoding in whole frames can make it longer than the 10 s
  // written.
  const double total = platform::audioDurationSeconds(recording);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const double starts[] = {0, 3, 6, 9};
    // The last length is rounded to milliseconds in the same way as the chunker rounds its ranges.
    const double lengths[] = {4, 4, 4, std::round((total - 9) * 1000) / 1000};  // the last one to the end
    EXPECT_NEAR(platform::audioDurationSeconds(chunks[i]), lengths[i], 1e-3) << i;
    EXPECT_EQ(fs::status(chunks[i]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const auto chunk = platform::decodePCM16Mono(chunks[i], 16000);
    const auto range = platform::decodePCM16Mono(recording, 16000, starts[i], lengths[i]);
    const auto first = static_cast<std::ptrdiff_t>(starts[i] * 16000);
    // The end is held to the decoded size, since the rounded last length can point just past it.
    const std::vector<std::int16_t> slice(whole.begin() + first,
                                          whole.begin() + std::min<std::ptrdiff_t>(first + static_cast<std::ptrdiff_t>(lengths[i] * 16000),
                                                                                   static_cast<std::ptrdiff_t>(whole.size())));
    // The chunk must hold its whole range and may run over by less than one 1024-sample frame.
    ASSERT_GE(chunk.size(), slice.size()) << i;
    EXPECT_LT(chunk.size(), slice.size() + 1024) << i;
    EXPECT_TRUE(std::equal(slice.begin(), slice.end(), chunk.begin())) << "chunk " << i << " is not its range";
    // A range decoded from the recording itself starts as exactly (its first frame primed too).
    EXPECT_EQ(range, slice) << i;
    // 48 kbit/s as recorded, not the 64 kbit/s of an export (the last, short one is mostly header).
    if (i < 3) EXPECT_LT(static_cast<double>(fs::file_size(chunks[i])) * 8 / lengths[i], 56000.0) << i;
  }
  AudioChunker::cleanupChunks(chunks);
}

TEST(AudioChunker, UnreadableAudioCannotBeExported) {
  testing::TempHome home;
  auto junk = home.path() / "junk.m4a";
  std::ofstream(junk) << std::string(2000, 'x');
  // The 2000 bytes of junk exceed this limit, so the export is entered. It fails on reading the
  // duration, before any chunk file exists and outside the blocks that turn codec errors into
  // AudioChunkingError.
  AudioChunker chunker(1000, 3, 1, home.path() / "tmp");
  try {
    await(chunker.chunkIfNeeded(junk));
    FAIL();
  } catch (const platform::AudioCodecError&) {
    // the duration cannot be read: the platform's error passes through
  }
  EXPECT_EQ(AudioChunkingError::exportSessionCreationFailed().errorDescription(), "Failed to create audio export session");
  // An empty reason is replaced by a fixed text.
  EXPECT_EQ(AudioChunkingError::exportFailed("").errorDescription(), "Audio export failed: Unknown error");
  // The expected value is a std::string so that the characters are compared and not two pointers.
  EXPECT_EQ(AudioChunkingError::exportFailed("Unexpected export status: 5").what(),
            std::string("Audio export failed: Unexpected export status: 5"));
  EXPECT_EQ(AudioChunkingError::exportCancelled().errorDescription(), "Audio export was cancelled");
}

TEST(AudioChunker, MergesTextsTrimmed) {
  EXPECT_EQ(AudioChunker::mergeTexts({"  one \n", "\ttwo", "three  "}), "one two three");
  EXPECT_EQ(AudioChunker::mergeTexts({}), "");
}

TEST(AudioChunker, MergesTranscriptsAtEachChunksRealStart) {
  // Merging ignores the byte limit. The 2 s overlap puts the cut for later chunks at 1000 ms.
  AudioChunker chunker(1, 900, 2);
  EXPECT_EQ(chunker.mergeTranscripts({}), DiarizedTranscript({}, 0, {}));
  // A count of 7 with a single speaker could not be worked out from the segments, so equality
  // proves that a lone transcript is returned untouched.
  DiarizedTranscript only({{"A", "hi", 0, 10, {}}}, 7, {{"A", "Ann"}});
  EXPECT_EQ(chunker.mergeTranscripts({only}), only);

  // The first chunk's speech ends long before its 900 s are over; the second chunk's times
  // still count from 900 s, its real start.
  DiarizedTranscript first({{"A", "opening", 0, 5000, {}}, {"B", "reply", 6000, 120000, {}}}, std::nullopt,
                           {{"A", "Ann"}});
  DiarizedTranscript second({{"B", "heard twice", 500, 1500, {}},  // inside the first half of the overlap
                             {"C", "later", 1000, 4000, {}},      // at exactly half the overlap: kept
                             {"A", "end", 30000, 31000, {}}},
                            std::nullopt, {{"A", "Other"}, {"C", "Cy"}});
  // An empty transcript still takes up its place: the fourth one is shifted by 3 × 900 s, which
  // moves 2000 ms to 2,702,000 ms.
  DiarizedTranscript third({}, 0, {});
  DiarizedTranscript fourth({{"A", "last", 2000, 3000, {}}});
  auto merged = chunker.mergeTranscripts({first, second, third, fourth});
  std::vector<SpeakerSegment> expected = {{"A", "opening", 0, 5000, {}},
                                          {"B", "reply", 6000, 120000, {}},
                                          {"C", "later", 901000, 904000, {}},
                                          {"A", "end", 930000, 931000, {}},
                                          {"A", "last", 2702000, 2703000, {}}};
  EXPECT_EQ(merged.segments, expected);
  // "Ann" from the first chunk outlasts "Other" from the second, and B stays without a name.
  EXPECT_EQ(merged.speakerNames, (std::map<std::string, std::string>{{"A", "Ann"}, {"C", "Cy"}}));
  // A, B and C are counted although only two of them are named; the counts given to the inputs
  // play no part.
  EXPECT_EQ(merged.speakerCount, 3);
}

TEST(AudioUtils, SizeChecksAndWAVSaving) {
  testing::TempHome home;
  auto file = home.path() / "f.bin";
  // Rewrites the same file at the wanted size, so a later check that uses the file directly sees
  // the size set last.
  auto sized = [&](std::size_t n) {
    std::ofstream(file, std::ios::trunc) << std::string(n, 'a');
    return file;
  };
  // The limit is 5 × 1024 × 1024 = 5,242,880 bytes. Compression starts at that size, chunking one
  // byte above it.
  EXPECT_FALSE(AudioUtils::shouldCompress(sized(5242879)));
  EXPECT_TRUE(AudioUtils::shouldCompress(sized(5242880)));
  // The file still has the 5,242,880 bytes of the check before, so the order of these lines
  // matters.
  EXPECT_FALSE(AudioUtils::needsChunking(file));
  EXPECT_TRUE(AudioUtils::needsChunking(sized(5242881)));
  // A missing file answers false here, whereas AudioChunker::needsChunking throws.
  EXPECT_FALSE(AudioUtils::shouldCompress(home.path() / "none"));
  EXPECT_FALSE(AudioUtils::needsChunking(home.path() / "none"));

  // Two samples with the low byte first: 01 00 is 1 and ff 7f is 0x7fff.
  platform::Bytes pcm = {0x01, 0x00, 0xff, 0x7f};
  auto wav = AudioUtils::saveAsWAV(pcm, 24000, "stream_", home.path() / "tmp");
  EXPECT_EQ(wav.parent_path(), home.path() / "tmp");
  EXPECT_EQ(wav.filename().string().rfind("stream_", 0), 0u);
  EXPECT_EQ(wav.extension(), ".wav");
  // A 44-byte header and 4 bytes of samples.
  EXPECT_EQ(fs::file_size(wav), 48u);
  EXPECT_EQ(platform::decodePCM16Mono(wav, 24000), (std::vector<std::int16_t>{1, 0x7fff}));
}

TEST(AudioUtils, CompressionAndConversionDecodeBackToTheDuration) {
  testing::TempHome home;
  auto tmp = home.path() / "tmp";
  auto wav = toneWAV(home.path(), 6.0, 44100);
  auto m4a = await(AudioUtils::compressForTranscription(wav, 32000, tmp));
  EXPECT_EQ(m4a.parent_path(), tmp);
  // The source has about 529,000 bytes; 6 s at 32 kbit/s need about 24,000.
  EXPECT_LT(fs::file_size(m4a), fs::file_size(wav) / 10);
  EXPECT_NEAR(platform::audioDurationSeconds(m4a), 6.0, 0.1);
  auto back = await(AudioUtils::convertToWAV(m4a, tmp));
  // The conversion sets its own rate, whatever the source had.
  EXPECT_EQ(platform::audioSampleRate(back), 16000);
  EXPECT_NEAR(platform::audioDurationSeconds(back), 6.0, 0.1);
  // 16,000 samples of 2 bytes make 32,000 bytes per second after the 44-byte header.
  EXPECT_NEAR(static_cast<double>(fs::file_size(back) - 44) / 32000, 6.0, 0.1);
}

TEST(AudioUtils, SplitsWithinSizeAndDurationLimits) {
  testing::TempHome home;
  auto tmp = home.path() / "tmp";
  auto wav = toneWAV(home.path(), 10.0);

  // Nothing to cut: the source itself, or one WAV copy.
  EXPECT_EQ(await(AudioUtils::splitIntoChunks(wav, 1'000'000, false, std::nullopt, tmp)), std::vector<fs::path>{wav});
  // Both limits are met, yet a request for WAV output gives a new file and not the source.
  auto copy = await(AudioUtils::splitIntoChunks(wav, 1'000'000, true, 20.0, tmp));
  ASSERT_EQ(copy.size(), 1u);
  EXPECT_NE(copy[0], wav);
  EXPECT_NEAR(platform::audioDurationSeconds(copy[0]), 10.0, 0.01);

  // WAV pieces: 100,000 bytes hold 3.12 s of 16 kHz audio.
  auto pieces = await(AudioUtils::splitIntoChunks(wav, 100'000, true, std::nullopt, tmp));
  // A full piece lasts 3.123625 s, so three of them cover about 9.37 s and a fourth takes the
  // rest.
  ASSERT_EQ(pieces.size(), 4u);
  double total = 0;
  for (const auto& p : pieces) {
    EXPECT_LE(fs::file_size(p), 100'000u);
    // The lengths add up to the source because these pieces, unlike the chunker's, do not overlap.
    total += platform::audioDurationSeconds(p);
  }
  EXPECT_NEAR(total, 10.0, 0.01);

  // A duration limit cuts M4A pieces even when the size would allow one.
  auto timed = await(AudioUtils::splitIntoChunks(wav, 10'000'000, false, 4.0, tmp));
  // Starts at 0, 4 and 8 s, which leaves 2 s for the last piece.
  ASSERT_EQ(timed.size(), 3u);
  EXPECT_NEAR(platform::audioDurationSeconds(timed[0]), 4.0, 0.1);
  EXPECT_NEAR(platform::audioDurationSeconds(timed[2]), 2.0, 0.1);
  AudioUtils::cleanupChunks(timed);
  EXPECT_FALSE(fs::exists(timed[0]));
}

}  // namespace
}  // namespace orvale
