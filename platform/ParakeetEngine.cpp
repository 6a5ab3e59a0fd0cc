// The Parakeet engine over whisper.cpp's Parakeet support: the only file that includes
// parakeet.h (it builds outside the unity batches, with the engine's include folders).
#include "platform/ParakeetEngine.h"

#include "platform/AudioCodec.h"
#include "platform/MainLoop.h"
#include "platform/SpeechEngineLog.h"
#include "platform/SpeechModelFile.h"

#include "parakeet.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace orvale::platform {

std::filesystem::path parakeetModelFolder(const std::filesystem::path& appSupport) {
  return appSupport / "Models" / "parakeet";
}
std::filesystem::path parakeetModelFile(const std::filesystem::path& appSupport) {
  return parakeetModelFolder(appSupport) / std::string(kParakeetModelFileName);
}

namespace {

// Installed by loadParakeetModel(). The flag marks error lines; load and decode failures ask
// speechEngineLastError() for a reason to add to their message.
void parakeetEngineLog(ggml_log_level level, const char* text, void*) { noteSpeechEngineLog(level == GGML_LOG_LEVEL_ERROR, text); }

// What the engine's C callbacks get back through their void pointer. It points to locals and
// arguments of decode(), so it is valid only while that call runs. A null control->cancelled means
// the run cannot be cancelled.
struct ParakeetEngineRun {
  const WhisperRunControl* control = nullptr;
  std::vector<WhisperSegment>* segments = nullptr;
  bool cancelled() const { return control->cancelled && control->cancelled->load(); }
};

void parakeetEngineSegments(parakeet_context*, parakeet_state* state, int added, void* data) {
  auto* run = static_cast<ParakeetEngineRun*>(data);
  const int total = parakeet_full_n_segments_from_state(state);
  // The new segments are the last `added` ones: with 5 in total and 2 added, the loop takes 3 and
  // 4. The max keeps the index from going below zero.
  for (int i = std::max(0, total - added); i < total; ++i) {
    WhisperSegment segment;
    segment.text = parakeet_full_get_segment_text_from_state(state, i);
    // The engine counts time in hundredths of a second, so 150 becomes 1.5.
    segment.startSeconds = static_cast<double>(parakeet_full_get_segment_t0_from_state(state, i)) / 100.0;
    segment.endSeconds = static_cast<double>(parakeet_full_get_segment_t1_from_state(state, i)) / 100.0;
    run->segments->push_back(segment);
    // The callback runs inside the engine's call and gets the stored element; a later push_back
    // may move it, so a reference to it must not be kept.
    if (run->control->onSegment) run->control->onSegment(run->segments->back());
  }
}

// The two callbacks have opposite senses: true here stops the run, while true from the encoder
// callback lets it go on.
bool parakeetEngineAbort(void* data) { return static_cast<ParakeetEngineRun*>(data)->cancelled(); }
bool parakeetEngineEncoderBegins(parakeet_context*, parakeet_state*, void* data) {
  return !static_cast<ParakeetEngineRun*>(data)->cancelled();
}

// Owns the model context, which its decodes share, while each decode borrows a state of its own,
// so that concurrent decodes do not write to the same one. The destructor frees the idle states
// and then the context they were made from. A borrowed state is not in idle_, so no decode may
// still be running at that point.
class ParakeetEnginePipeline final : public WhisperPipeline {
public:
  explicit ParakeetEnginePipeline(parakeet_context* ctx) : ctx_(ctx) {}
  ~ParakeetEnginePipeline() override {
    for (auto* state : idle_) parakeet_free_state(state);
    parakeet_free(ctx_);
  }
  ParakeetEnginePipeline(const ParakeetEnginePipeline&) = delete;
  ParakeetEnginePipeline& operator=(const ParakeetEnginePipeline&) = delete;

  const WhisperTokenizer* tokenizer() const override { return nullptr; }

  // Decoding blocks, so it runs as a job through runBlocking(). The job copies the path and
  // options but holds a plain `this`: the pipeline must outlive the awaited call. Segment texts
  // are joined with nothing between them, into a single result.
  boost::asio::awaitable<std::vector<WhisperResult>> transcribe(std::string audioPath, WhisperDecodingOptions options) override {
    auto job = [this, audioPath, options] {
      const auto samples = whisperSamples(decodePCM16Mono(audioPath, 16000));
      std::string text;
      for (const auto& segment : decode(samples, options, WhisperRunControl{})) text += segment.text;
      return std::vector<WhisperResult>{WhisperResult{text}};
    };
    co_return co_await runBlocking(std::move(job));
  }

  // The decoding options are ignored. Empty input gives no segments without touching the engine.
  std::vector<WhisperSegment> decode(const std::vector<float>& input, const WhisperDecodingOptions&,
                                     const WhisperRunControl& control) override {
    if (input.empty()) return {};
    std::vector<float> samples = input;
    // Short input is padded with silence to 17600 samples, 1.1 seconds at 16000 per second: 8000
    // samples gain 9600 zeros. The input is const, hence the copy.
    if (samples.size() < kMinimumSamples) samples.resize(kMinimumSamples, 0.0f);
    std::vector<WhisperSegment> segments;
    ParakeetEngineRun run{&control, &segments};
    parakeet_full_params params = parakeet_full_default_params(PARAKEET_SAMPLING_GREEDY);
    params.n_threads = control.threads > 0 ? control.threads : defaultWhisperThreads();
    // States are reused between unrelated recordings, so no earlier context is to be carried over.
    params.no_context = true;
    params.new_segment_callback = parakeetEngineSegments;
    params.new_segment_callback_user_data = &run;
    params.abort_callback = parakeetEngineAbort;
    params.abort_callback_user_data = &run;
    params.encoder_begin_callback = parakeetEngineEncoderBegins;
    params.encoder_begin_callback_user_data = &run;
    parakeet_state* state = takeState();
    const int rc = parakeet_full_with_state(ctx_, state, params, samples.data(), static_cast<int>(samples.size()));
    // Returned before the checks below, so a cancelled or failed run also gives its state back.
    giveBack(state);
    // Tested before rc, because an aborted run can also return an error code and would then be
    // reported as a failure. Segments already collected are dropped.
    if (run.cancelled()) throw WhisperCancelledError();
    if (rc != 0) {
      std::string why = speechEngineLastError();
      throw std::runtime_error("The Parakeet engine could not transcribe the audio (code " + std::to_string(rc) + ")" +
                               (why.empty() ? "" : ": " + why));
    }
    return segments;
  }

private:
  static constexpr std::size_t kMinimumSamples = 16000 + 1600;

  // The lock covers just the list; a new state is set up outside it, so that other decodes need
  // not wait for that.
  parakeet_state* takeState() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        auto* state = idle_.back();
        idle_.pop_back();
        return state;
      }
    }
    parakeet_state* state = parakeet_init_state(ctx_);
    if (state == nullptr) throw std::runtime_error("The Parakeet engine could not set up a transcription (out of memory?)");
    return state;
  }
  void giveBack(parakeet_state* state) {
    std::lock_guard lock(mutex_);
    // At most two idle states are kept for reuse. When three decodes end, the first two states
    // stay and the third is freed.
    if (idle_.size() < 2) idle_.push_back(state);
    else parakeet_free_state(state);
  }

  parakeet_context* ctx_;
  std::mutex mutex_;
  std::vector<parakeet_state*> idle_;
};

}  // namespace

// An unavailable engine or an unsuitable file is refused before the engine reads anything. The log
// callback is set before loading, so that messages about a failed load reach it.
std::unique_ptr<WhisperPipeline> loadParakeetModel(const std::filesystem::path& file) {
  if (auto reason = whisperEngineUnavailableReason()) throw std::runtime_error(*reason);
  checkSpeechModelFile(file, SpeechModelKind::parakeet);
  static std::once_flag quiet;
  std::call_once(quiet, [] { parakeet_log_set(parakeetEngineLog, nullptr); });
  parakeet_context_params params = parakeet_context_default_params();
  params.use_gpu = false;
  parakeet_context* ctx = nullptr;
  try {
    // The context is created without a state, since takeState() makes one when a decode needs it.
    // Failure may come as an exception or as null, and both become a runtime_error.
    ctx = parakeet_init_from_file_with_params_no_state(file.c_str(), params);
  } catch (const std::exception& e) {
    throw std::runtime_error("The Parakeet engine could not load " + file.filename().string() + ": " + e.what());
  }
  if (ctx == nullptr) {
    std::string why = speechEngineLastError();
    throw std::runtime_error("The Parakeet engine could not load " + file.filename().string() + (why.empty() ? "" : ": " + why));
  }
  return std::make_unique<ParakeetEnginePipeline>(ctx);
}

}  // namespace orvale::platform
