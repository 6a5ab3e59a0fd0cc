#pragma once
// The one binding of the on-device engines' C APIs. whisper.cpp's Whisper and Parakeet APIs have
// the same shape (a context loaded from a file, a state per decode, a full decode of samples
// with callbacks for new segments, for aborting and before each encoder run), so one template
// over a table of an API's functions serves both: the segment and abort hooks, the pool of idle
// states, the decode of samples and of a file, and the checked load.
//
// Included only by the engine files that include the API's header; an API table provides:
//   Context, State, Params; kName ("Whisper"), kKind (SpeechModelKind)
//   contextParams(), initFromFile(path, contextParams), freeContext(ctx)
//   initState(ctx), freeState(state), full(ctx, state, params, samples, count)
//   segments(state), segmentText(state, i), segmentStart(state, i), segmentEnd(state, i)
//   setLog(callback) with a ggml log callback

#include "platform/audio/AudioCodec.h"
#include "platform/MainLoop.h"
#include "platform/Mutex.h"
#include "platform/speech/SpeechEngineLog.h"
#include "platform/speech/SpeechModelFile.h"
#include "platform/speech/WhisperEngine.h"

#include "ggml.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvale::platform {

template <class Api>
class SpeechEngineBinding : public WhisperPipeline {
public:
  using Context = typename Api::Context;
  using State = typename Api::State;
  using Params = typename Api::Params;

  explicit SpeechEngineBinding(Context* ctx) : ctx_(ctx) {}
  ~SpeechEngineBinding() override {
    for (State* state : idle_) Api::freeState(state);
    Api::freeContext(ctx_);
  }
  SpeechEngineBinding(const SpeechEngineBinding&) = delete;
  SpeechEngineBinding& operator=(const SpeechEngineBinding&) = delete;

  const WhisperTokenizer* tokenizer() const override { return nullptr; }

  boost::asio::awaitable<std::vector<WhisperResult>> transcribe(std::string audioPath, WhisperDecodingOptions options) override {
    auto job = [this, audioPath, options] {
      const auto samples = whisperSamples(decodePCM16Mono(audioPath, 16000));
      std::string text;
      for (const auto& segment : decode(samples, options, WhisperRunControl{})) text += segment.text;
      return std::vector<WhisperResult>{WhisperResult{text}};
    };
    co_return co_await runBlocking(std::move(job));
  }

  std::vector<WhisperSegment> decode(const std::vector<float>& input, const WhisperDecodingOptions& options,
                                     const WhisperRunControl& control) override {
    if (input.empty()) return {};
    // The engines refuse less than a second of audio; silence after it changes nothing.
    std::vector<float> padded;
    const std::vector<float>* samples = &input;
    if (input.size() < kMinimumSamples) {
      padded = input;
      padded.resize(kMinimumSamples, 0.0f);
      samples = &padded;
    }
    std::vector<WhisperSegment> segments;
    Run run{&control, &segments};
    std::vector<int> prompt;  // what the parameters point at lives through the decode
    Params params = parameters(options, prompt);
    params.n_threads = control.threads > 0 ? control.threads : defaultWhisperThreads();
    params.new_segment_callback = &SpeechEngineBinding::onSegments;
    params.new_segment_callback_user_data = &run;
    params.abort_callback = &SpeechEngineBinding::onAbort;
    params.abort_callback_user_data = &run;
    params.encoder_begin_callback = &SpeechEngineBinding::onEncoderBegins;
    params.encoder_begin_callback_user_data = &run;

    State* state = takeState();
    const int rc = Api::full(ctx_, state, params, samples->data(), static_cast<int>(samples->size()));
    if (rc == 0 && !run.cancelled()) finished(state);
    giveBack(state);
    if (run.cancelled()) throw WhisperCancelledError();
    if (rc != 0) {
      std::string why = speechEngineLastError();
      throw std::runtime_error(std::string("The ") + Api::kName + " engine could not transcribe the audio (code " + std::to_string(rc) +
                               ")" + (why.empty() ? "" : ": " + why));
    }
    return segments;
  }

  // Checks the file (SpeechModelFile) and loads it: a file that fails is an error with the
  // reason, never a crash. Blocking; throws std::exception.
  static Context* load(const std::filesystem::path& file) {
    if (auto reason = whisperEngineUnavailableReason()) throw std::runtime_error(*reason);
    checkSpeechModelFile(file, Api::kKind);
    static std::once_flag quiet;
    std::call_once(quiet, [] { Api::setLog(&SpeechEngineBinding::onLog); });
    auto params = Api::contextParams();
    params.use_gpu = false;
    Context* ctx = nullptr;
    const std::string engine = std::string("The ") + Api::kName + " engine could not load " + file.filename().string();
    try {
      ctx = Api::initFromFile(file.c_str(), params);
    } catch (const std::exception& e) {
      throw std::runtime_error(engine + ": " + e.what());
    }
    if (ctx == nullptr) {
      std::string why = speechEngineLastError();
      throw std::runtime_error(engine + (why.empty() ? "" : ": " + why));
    }
    return ctx;
  }

protected:
  // The API's decoding parameters for these options; `prompt` holds tokens they point at.
  virtual Params parameters(const WhisperDecodingOptions& options, std::vector<int>& prompt) const = 0;
  // After a decode that succeeded, on the decoding thread, before its state is given back.
  virtual void finished(State*) {}

  Context* context() const { return ctx_; }

private:
  static constexpr std::size_t kMinimumSamples = 16000 + 1600;  // 1.1 s

  struct Run {
    const WhisperRunControl* control = nullptr;
    std::vector<WhisperSegment>* segments = nullptr;
    bool cancelled() const { return control->cancelled && control->cancelled->load(); }
  };

  static void onSegments(Context*, State* state, int added, void* data) {
    auto* run = static_cast<Run*>(data);
    const int total = Api::segments(state);
    for (int i = std::max(0, total - added); i < total; ++i) {
      WhisperSegment segment;
      segment.text = Api::segmentText(state, i);
      // The engines count in hundredths of a second.
      segment.startSeconds = static_cast<double>(Api::segmentStart(state, i)) / 100.0;
      segment.endSeconds = static_cast<double>(Api::segmentEnd(state, i)) / 100.0;
      run->segments->push_back(segment);
      if (run->control->onSegment) run->control->onSegment(run->segments->back());
    }
  }
  static void onLog(ggml_log_level level, const char* text, void*) { noteSpeechEngineLog(level == GGML_LOG_LEVEL_ERROR, text); }
  static bool onAbort(void* data) { return static_cast<Run*>(data)->cancelled(); }
  static bool onEncoderBegins(Context*, State*, void* data) { return !static_cast<Run*>(data)->cancelled(); }

  // One state per decode running at once; a finished decode leaves its state for the next.
  State* takeState() {
    {
      MutexLock lock(mutex_);
      if (!idle_.empty()) {
        State* state = idle_.back();
        idle_.pop_back();
        return state;
      }
    }
    State* state = Api::initState(ctx_);
    if (state == nullptr)
      throw std::runtime_error(std::string("The ") + Api::kName + " engine could not set up a transcription (out of memory?)");
    return state;
  }
  void giveBack(State* state) {
    MutexLock lock(mutex_);
    if (idle_.size() < 2) idle_.push_back(state);
    else Api::freeState(state);
  }

  Context* ctx_;
  Mutex mutex_;
  std::vector<State*> idle_ ORVALE_GUARDED_BY(mutex_);
};

}  // namespace orvale::platform
