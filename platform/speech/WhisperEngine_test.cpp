#include "platform/speech/ParakeetEngine.h"
#include "platform/speech/SpeechModelFile.h"
#include "platform/speech/WhisperEngine.h"
#include "platform/speech/WhisperVoiceActivity.h"

#include "tests/support/PeakMemory.h"
#include "tests/support/SpeechTestModels.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

namespace orvale::platform {
namespace {

namespace fs = std::filesystem;

std::string engineTestBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path writeEngineTestFile(const fs::path& dir, const std::string& name, const std::string& bytes) {
  auto file = dir / name;
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

void putInt32(std::string& bytes, std::size_t offset, std::int32_t value) { std::memcpy(bytes.data() + offset, &value, 4); }

// A second and a half of a warbling tone: not speech, but audio the engine decodes.
std::vector<float> engineTestTone(double seconds = 1.5) {
  std::vector<float> out(static_cast<std::size_t>(seconds * 16000));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = 0.3f * static_cast<float>(std::sin(static_cast<double>(i) * (0.05 + 0.00001 * static_cast<double>(i % 4000))));
  return out;
}

// Greedy at temperature zero: random weights give the same nonsense every run (a fallback to a
// higher temperature samples, and its generator carries on from the previous decode).
WhisperDecodingOptions engineTestOptions() {
  WhisperDecodingOptions options;
  options.language = "en";
  options.temperatureFallbackCount = 0;
  return options;
}

// One thread: the test models' graphs are so small that threads waiting on each other cost more
// than the work, many times over on a loaded machine.
WhisperRunControl engineTestControl() {
  WhisperRunControl control;
  control.threads = 1;
  return control;
}

std::string joinedText(const std::vector<WhisperSegment>& segments) {
  std::string text;
  for (const auto& s : segments) text += s.text;
  return text;
}

class SpeechModelFileTest : public ::testing::Test {
protected:
  testing::TempHome home;
  fs::path whisper = testing::speechTestModel("whisper-test.bin");
  fs::path parakeet = testing::speechTestModel("parakeet-test.bin");
};

TEST_F(SpeechModelFileTest, TheGeneratedModelsPassWithTheirDimensions) {
  auto info = checkSpeechModelFile(whisper, SpeechModelKind::whisper);
  EXPECT_EQ(info.vocabularySize, 51865);
  EXPECT_TRUE(info.multilingual);
  EXPECT_EQ(info.audioLayers, 1);
  EXPECT_EQ(info.state, 4);
  EXPECT_EQ(info.bytes, static_cast<std::int64_t>(fs::file_size(whisper)));
  auto p = checkSpeechModelFile(parakeet, SpeechModelKind::parakeet);
  EXPECT_EQ(p.vocabularySize, 10);
  // Each kind's file is not the other's.
  EXPECT_THROW(checkSpeechModelFile(parakeet, SpeechModelKind::whisper), SpeechModelFileError);
  EXPECT_THROW(checkSpeechModelFile(whisper, SpeechModelKind::parakeet), SpeechModelFileError);
}

// Each of these would end the process inside the engine's loader or its first decode (an
// assertion, a division by a zero block size, an exception through C) or load a model that
// decodes garbage from uninitialised weights; the check turns each into a reason.
TEST_F(SpeechModelFileTest, DamagedFilesAreReasonsNotCrashes) {
  const std::string good = engineTestBytes(whisper);
  struct Case {
    const char* name;
    std::function<std::string(std::string)> damage;
    const char* reason;  // part of the message
  };
  const std::vector<Case> cases = {
      {"empty", [](std::string) { return std::string(); }, "cut short"},
      {"cut in the header", [](std::string b) { return b.substr(0, 20); }, "cut short"},
      {"cut in the vocabulary", [](std::string b) { return b.substr(0, 100000); }, "cut short"},
      {"cut in the weights", [](std::string b) { return b.substr(0, b.size() - 1000); }, "cut short"},
      {"one byte short", [](std::string b) { return b.substr(0, b.size() - 1); }, "cut short"},
      {"trailing bytes", [](std::string b) { return b + std::string(7, '\0'); }, "cut short"},
      {"not a model", [](std::string b) { return "<html>" + b.substr(6); }, "not a Whisper model"},
      {"unknown weight format", [](std::string b) { putInt32(b, 44, 5); return b; }, "weight format"},
      {"all 32-bit floats", [](std::string b) { putInt32(b, 44, 0); return b; }, "32-bit floats"},
      {"encoder and decoder widths differ", [](std::string b) { putInt32(b, 28, 8); return b; }, "widths differ"},
      {"a small vocabulary", [](std::string b) { putInt32(b, 4, 1000); return b; }, "vocabulary"},
      {"odd mel bands", [](std::string b) { putInt32(b, 40, 7); return b; }, "mel bands"},
  };
  for (const auto& c : cases) {
    auto file = writeEngineTestFile(home.path(), "damaged.bin", c.damage(good));
    try {
      checkSpeechModelFile(file, SpeechModelKind::whisper);
      ADD_FAILURE() << c.name << ": passed the check";
    } catch (const SpeechModelFileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.name << ": " << e.what();
    }
    // The loader refuses it the same way, with the reason.
    EXPECT_THROW(loadWhisperModel(file), std::exception) << c.name;
  }
  // A tensor of another name: a file of some other model.
  std::string renamed = good;
  auto at = renamed.find("decoder.ln.bias");
  ASSERT_NE(at, std::string::npos);
  renamed.replace(at, 15, "decoder.xx.bias");
  EXPECT_THROW(checkSpeechModelFile(writeEngineTestFile(home.path(), "renamed.bin", renamed), SpeechModelKind::whisper),
               SpeechModelFileError);

  const std::string p = engineTestBytes(parakeet);
  for (std::size_t cut : {std::size_t{10}, p.size() / 2, p.size() - 3}) {
    auto file = writeEngineTestFile(home.path(), "parakeet-cut.bin", p.substr(0, cut));
    EXPECT_THROW(checkSpeechModelFile(file, SpeechModelKind::parakeet), SpeechModelFileError) << cut;
    EXPECT_THROW(loadParakeetModel(file), std::exception) << cut;
  }
}

// The test-model script's lying files (scripts/make-speech-test-models --all-lies): each is a
// valid model with one thing changed. Loaded as they stand, these overran the engine's FFT
// buffers, aborted it on an allocation of hundreds of megabytes, or decoded without end. Each
// is refused by the check with its reason, and a load and decode of it (what a dictation does)
// fails with that reason, never a crash, within a few megabytes.
TEST(SpeechModelFile, LyingFilesAreRefusedBeforeTheEngineSeesThem) {
  struct Lie {
    const char* name;
    SpeechModelKind kind;
    const char* reason;  // part of the message
  };
  const std::vector<Lie> lies = {
      {"whisper-filters-80x4096", SpeechModelKind::whisper, "mel filters are 80×4096, not the model's 80×201"},
      {"whisper-filters-256x201", SpeechModelKind::whisper, "mel filters are 256×201"},
      {"whisper-filters-80x200", SpeechModelKind::whisper, "mel filters are 80×200"},
      {"parakeet-filters-16x4096", SpeechModelKind::parakeet, "mel filters are 16×4096, not the model's 16×33"},
      {"parakeet-filters-256x33", SpeechModelKind::parakeet, "mel filters are 256×33"},
      {"parakeet-window-65536", SpeechModelKind::parakeet, "window has 65536 samples, more than its FFT size of 64"},
      {"parakeet-window-65", SpeechModelKind::parakeet, "window has 65 samples"},
      {"parakeet-subsampling-65537", SpeechModelKind::parakeet, "subsampling factor is 65537"},
      {"parakeet-subsampling-4", SpeechModelKind::parakeet, "subsampling factor is 4"},
      {"parakeet-sub-channels-65537", SpeechModelKind::parakeet, "subsampling channel count is 65537"},
      {"parakeet-conv-kernel-65537", SpeechModelKind::parakeet, "conv kernel is 65537"},
      {"parakeet-conv-kernel-65537-tensors", SpeechModelKind::parakeet, "conv kernel is 65537"},
      {"parakeet-conv-kernel-4", SpeechModelKind::parakeet, "not an odd number"},
      {"parakeet-pred-dim-65537", SpeechModelKind::parakeet, "prediction network width is 65537"},
      {"parakeet-pred-layers-65537", SpeechModelKind::parakeet, "prediction layer count is 65537"},
      {"parakeet-pred-layers-3", SpeechModelKind::parakeet, "prediction layer count is 3"},
      {"parakeet-max-tokens-65537", SpeechModelKind::parakeet, "tokens-per-frame limit is 65537"},
      {"parakeet-audio-ctx-16777216", SpeechModelKind::parakeet, "audio context is 16777216"},
      {"parakeet-audio-ctx-2147483647", SpeechModelKind::parakeet, "audio context is 2147483647"},
      {"parakeet-mels-20", SpeechModelKind::parakeet, "20 mel bands"},
      {"parakeet-duration-4294967295", SpeechModelKind::parakeet, "a duration is 4294967295 frames"},
      {"parakeet-vocabulary-short", SpeechModelKind::parakeet, "vocabulary lists 5 tokens, not 10"},
      {"parakeet-vocabulary-65537", SpeechModelKind::parakeet, "vocabulary size is 65537"},
  };
  const auto tone = engineTestTone(1.0);
  testing::resetPeakResidentBytes();
  const std::int64_t before = testing::residentBytes();
  for (const auto& lie : lies) {
    const auto file = testing::speechTestModel(std::string("lies/") + lie.name + ".bin");
    try {
      checkSpeechModelFile(file, lie.kind);
      ADD_FAILURE() << lie.name << ": passed the check";
    } catch (const SpeechModelFileError& e) {
      EXPECT_NE(std::string(e.what()).find(lie.reason), std::string::npos) << lie.name << ": " << e.what();
    }
    // Decoded once, as a dictation would: the load refuses it with the same reason.
    try {
      auto pipeline = lie.kind == SpeechModelKind::whisper ? loadWhisperModel(file) : loadParakeetModel(file);
      pipeline->decode(tone, engineTestOptions(), engineTestControl());
      ADD_FAILURE() << lie.name << ": loaded and decoded";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(lie.reason), std::string::npos) << lie.name << ": " << e.what();
    }
  }
  // Refusing every one reads no more than headers: nothing the files state is allocated.
  EXPECT_LT(testing::peakResidentBytes() - before, 32LL * 1024 * 1024);
}

TEST(WhisperEngine, TheGeneratedModelRunsTheWholePipeline) {
  ASSERT_FALSE(whisperEngineUnavailableReason().has_value());
  auto pipeline = loadWhisperModel(testing::speechTestModel("whisper-test.bin"));
  ASSERT_NE(pipeline, nullptr);
  ASSERT_NE(pipeline->tokenizer(), nullptr);
  EXPECT_FALSE(pipeline->tokenizer()->encode("hello world").empty());

  auto options = engineTestOptions();
  std::vector<WhisperSegment> streamed;
  auto control = engineTestControl();
  control.onSegment = [&](const WhisperSegment& s) { streamed.push_back(s); };
  auto segments = pipeline->decode(engineTestTone(), options, control);
  ASSERT_FALSE(segments.empty());
  // Segments arrive as they are decoded, the same ones the decode returns.
  ASSERT_EQ(streamed.size(), segments.size());
  EXPECT_EQ(streamed.front().text, segments.front().text);
  EXPECT_GE(segments.back().endSeconds, segments.front().startSeconds);
  EXPECT_EQ(joinedText(pipeline->decode(engineTestTone(), options, engineTestControl())), joinedText(segments));
  EXPECT_EQ(pipeline->detectedLanguage().value_or(""), "en");
  EXPECT_TRUE(pipeline->decode({}, options, control).empty());
}

TEST(WhisperEngine, CancellationEndsTheDecode) {
  auto pipeline = loadWhisperModel(testing::speechTestModel("whisper-test.bin"));
  auto control = engineTestControl();
  control.cancelled = std::make_shared<std::atomic<bool>>(true);
  EXPECT_THROW(pipeline->decode(engineTestTone(), engineTestOptions(), control), WhisperCancelledError);
  // Cancelled while it runs (at its first segment): it stops there and says so.
  control.cancelled->store(false);
  int seen = 0;
  control.onSegment = [&](const WhisperSegment&) {
    ++seen;
    control.cancelled->store(true);
  };
  EXPECT_THROW(pipeline->decode(engineTestTone(8.0), engineTestOptions(), control), WhisperCancelledError);
  EXPECT_LE(seen, 1);
  // The pipeline is still good for the next decode.
  EXPECT_NO_THROW(pipeline->decode(engineTestTone(), engineTestOptions(), engineTestControl()));
}

TEST(WhisperEngine, DecodesRunSideBySide) {
  auto pipeline = loadWhisperModel(testing::speechTestModel("whisper-test.bin"));
  const auto options = engineTestOptions();
  const std::string alone = joinedText(pipeline->decode(engineTestTone(), options, engineTestControl()));
  std::string first, second;
  std::thread a([&] { first = joinedText(pipeline->decode(engineTestTone(), options, engineTestControl())); });
  std::thread b([&] { second = joinedText(pipeline->decode(engineTestTone(), options, engineTestControl())); });
  a.join();
  b.join();
  EXPECT_EQ(first, alone);
  EXPECT_EQ(second, alone);
}

TEST(ParakeetEngine, TheGeneratedModelRunsAndCancels) {
  auto pipeline = loadParakeetModel(testing::speechTestModel("parakeet-test.bin"));
  ASSERT_NE(pipeline, nullptr);
  EXPECT_EQ(pipeline->tokenizer(), nullptr);
  std::vector<WhisperSegment> streamed;
  auto control = engineTestControl();
  control.onSegment = [&](const WhisperSegment& s) { streamed.push_back(s); };
  auto segments = pipeline->decode(engineTestTone(), WhisperDecodingOptions{}, control);
  ASSERT_FALSE(segments.empty());
  EXPECT_EQ(streamed.size(), segments.size());
  EXPECT_EQ(joinedText(pipeline->decode(engineTestTone(), WhisperDecodingOptions{}, engineTestControl())), joinedText(segments));
  control.cancelled = std::make_shared<std::atomic<bool>>(true);
  EXPECT_THROW(pipeline->decode(engineTestTone(), WhisperDecodingOptions{}, control), WhisperCancelledError);
}

// The generated detector acts on the level of the speech band: a tone in it is speech, silence
// and faint noise are not, and what it heard last does not linger. A file that is not such a
// model, or is cut, is an error, never a crash.
TEST(WhisperVoiceActivity, TheGeneratedModelTellsSpeechFromQuiet) {
  auto vad = WhisperVoiceActivity::load(testing::speechTestModel("vad-test.bin"));
  ASSERT_NE(vad, nullptr);
  std::vector<float> silence(WhisperVoiceActivity::kWindowSamples, 0.0f), tone(silence.size()), faint(silence.size());
  for (std::size_t i = 0; i < tone.size(); ++i) {
    tone[i] = 0.2f * static_cast<float>(std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 16000.0));
    faint[i] = 0.001f * static_cast<float>(std::sin(static_cast<double>(i * i) * 0.37));
  }
  EXPECT_LT(vad->probability(silence), 0.1f);
  EXPECT_GT(vad->probability(tone), 0.9f);
  EXPECT_LT(vad->probability(faint), 0.1f);
  EXPECT_GT(vad->probability(std::span<const float>(tone).first(400)), 0.5f);  // a short window is padded
  vad->reset();
  EXPECT_LT(vad->probability(silence), 0.1f);

  testing::TempHome home;
  const std::string bytes = engineTestBytes(testing::speechTestModel("vad-test.bin"));
  for (std::size_t cut : {std::size_t{8}, std::size_t{60}, bytes.size() / 2, bytes.size() - 1}) {
    auto file = writeEngineTestFile(home.path(), "vad-cut.bin", bytes.substr(0, cut));
    EXPECT_THROW(WhisperVoiceActivity::load(file), std::runtime_error) << cut;
  }
  EXPECT_THROW(WhisperVoiceActivity::load(testing::speechTestModel("whisper-test.bin")), SpeechModelFileError);
  std::string layers = bytes;
  putInt32(layers, 4 + 4 + 10 + 12 + 8, 1000000);  // an encoder-layer count the loader would allocate for
  EXPECT_THROW(WhisperVoiceActivity::load(writeEngineTestFile(home.path(), "vad-layers.bin", layers)), SpeechModelFileError);
}

}  // namespace
}  // namespace orvale::platform
