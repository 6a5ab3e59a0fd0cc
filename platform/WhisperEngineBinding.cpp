// The Whisper engine over whisper.cpp: the only file that includes whisper.h (it builds outside
// the unity batches, with the engine's include folders on its own compile line).
#include "platform/AudioCodec.h"
#include "platform/MainLoop.h"
#include "platform/SpeechEngineLog.h"
#include "platform/SpeechModelFile.h"
#include "platform/WhisperEngine.h"

#include "whisper.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace orvale::platform {

namespace {

// Only the error level is flagged; lines of other levels are passed on with false.
void whisperBindingLog(ggml_log_level level, const char* text, void*) {
  noteSpeechEngineLog(level == GGML_LOG_LEVEL_ERROR, text);
}

class WhisperBindingTokenizer final : public WhisperTokenizer {
public:
  // The context is borrowed: the pipeline that holds this tokenizer frees it.
  explicit WhisperBindingTokenizer(whisper_context* ctx) : ctx_(ctx) {}
  std::vector<int> encode(const std::string& text) const override {
    // A first guess at the size, with one slot for each byte and a few spare.
    std::vector<whisper_token> tokens(text.size() + 8);
    int n = whisper_tokenize(ctx_, text.c_str(), tokens.data(), static_cast<int>(tokens.size()));
    // A negative result is the number of slots needed: -20 means the buffer is grown to 20 and the
    // call repeated.
    if (n < 0) {
      tokens.resize(static_cast<std::size_t>(-n));
      n = whisper_tokenize(ctx_, text.c_str(), tokens.data(), static_cast<int>(tokens.size()));
    }
    if (n <= 0) return {};
    return std::vector<int>(tokens.begin(), tokens.begin() + n);
  }

private:
  whisper_context* ctx_;
};

// What the C callbacks get through their untyped pointer. It points at the arguments and locals of
// one decode() call and must not be used after that call.
struct WhisperBindingRun {
  const WhisperRunControl* control = nullptr;
  std::vector<WhisperSegment>* segments = nullptr;
  // Without a cancel flag the run cannot be cancelled.
  bool cancelled() const { return control->cancelled && control->cancelled->load(); }
};

// Called during the decode, whenever segments have been added. The new ones are the last in the
// state: with 7 in total and 2 added, indexes 5 and 6 are copied.
void whisperBindingSegments(whisper_context*, whisper_state* state, int added, void* data) {
  auto* run = static_cast<WhisperBindingRun*>(data);
  const int total = whisper_full_n_segments_from_state(state);
  for (int i = std::max(0, total - added); i < total; ++i) {
    WhisperSegment segment;
    segment.text = whisper_full_get_segment_text_from_state(state, i);
    // The engine counts in hundredths of a second.
    segment.startSeconds = static_cast<double>(whisper_full_get_segment_t0_from_state(state, i)) / 100.0;
    // A time of 150 from the engine becomes 1.5 seconds.
    segment.endSeconds = static_cast<double>(whisper_full_get_segment_t1_from_state(state, i)) / 100.0;
    run->segments->push_back(segment);
    if (run->control->onSegment) run->control->onSegment(run->segments->back());
  }
}

// Returning true stops the computation; the encoder callback below has the opposite sense, where
// false stops it.
bool whisperBindingAbort(void* data) { return static_cast<WhisperBindingRun*>(data)->cancelled(); }

bool whisperBindingEncoderBegins(whisper_context*, whisper_state*, void* data) {
  return !static_cast<WhisperBindingRun*>(data)->cancelled();
}

// Owns one loaded model and runs decodes on it. Each decode borrows a state of its own, and the
// mutex guards only the list of idle states and the detected language. It is not held during a
// decode, so several can run at once.
class WhisperBindingPipeline final : public WhisperPipeline {
public:
  explicit WhisperBindingPipeline(whisper_context* ctx) : ctx_(ctx), tokenizer_(ctx) {}
  // States go before the context they were made from. A state in use is not in the idle list, so
  // no decode may still be running here.
  ~WhisperBindingPipeline() override {
    for (auto* state : idleStates_) whisper_free_state(state);
    whisper_free(ctx_);
  }
  WhisperBindingPipeline(const WhisperBindingPipeline&) = delete;
  WhisperBindingPipeline& operator=(const WhisperBindingPipeline&) = delete;

  const WhisperTokenizer* tokenizer() const override { return &tokenizer_; }

  boost::asio::awaitable<std::vector<WhisperResult>> transcribe(std::string audioPath, WhisperDecodingOptions options) override {
    // The job copies the path and options but keeps a plain pointer to this pipeline, which must
    // stay alive until the await completes.
    auto job = [this, audioPath, options] {
      const auto samples = whisperSamples(decodePCM16Mono(audioPath, 16000));
      std::string text;
      // Segment texts are joined as they come, without a separator, into a single result.
      for (const auto& segment : decode(samples, options, WhisperRunControl{})) text += segment.text;
      return std::vector<WhisperResult>{WhisperResult{text}};
    };
    co_return co_await runBlocking(std::move(job));
  }

  std::vector<WhisperSegment> decode(const std::vector<float>& input, const WhisperDecodingOptions& options,
                                     const WhisperRunControl& control) override {
    if (input.empty()) return {};
    // The engine refuses less than a second of audio; silence after it changes nothing.
    std::vector<float> padded;
    // Points at the input, or at the padded copy if there is one, so longer audio is not copied.
    // An input of 16000 samples is extended with zeros to 17600.
    const std::vector<float>* samples = &input;
    if (input.size() < kMinimumSamples) {
      padded = input;
      padded.resize(kMinimumSamples, 0.0f);
      samples = &padded;
    }

    std::vector<WhisperSegment> segments;
    WhisperBindingRun run{&control, &segments};
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.n_threads = control.threads > 0 ? control.threads : defaultWhisperThreads();
    params.translate = options.task == "translate";
    // States are reused, so text left from an earlier decode must not serve as a prompt for this
    // one.
    params.no_context = true;
    params.no_timestamps = options.withoutTimestamps;
    params.token_timestamps = options.wordTimestamps;
    params.print_special = false;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    // The engine keeps only a pointer to this text, which lives in the caller's options for the
    // whole call.
    params.language = options.language ? options.language->c_str() : "auto";
    // Setting this would make the engine stop after detecting the language; "auto" above detects
    // it and then transcribes.
    params.detect_language = false;
    params.suppress_blank = options.suppressBlank;
    params.temperature = static_cast<float>(options.temperature);
    // An increment of zero switches off retries at higher temperatures. Beyond being positive or
    // not, the fallback count has no effect here.
    params.temperature_inc = options.temperatureFallbackCount > 0 ? static_cast<float>(options.temperatureIncrementOnFallback) : 0.0f;
    params.entropy_thold = static_cast<float>(options.compressionRatioThreshold);
    params.logprob_thold = static_cast<float>(options.logProbThreshold);
    params.no_speech_thold = static_cast<float>(options.noSpeechThreshold);
    // At least one candidate is asked for, even if topK is zero or negative.
    params.greedy.best_of = std::max(1, options.topK);
    if (options.maxInitialTimestamp) params.max_initial_ts = static_cast<float>(*options.maxInitialTimestamp);
    // Declared outside the block because the parameters point into it until the engine call
    // returns.
    std::vector<whisper_token> prompt;
    if (options.promptTokens && !options.promptTokens->empty()) {
      prompt.assign(options.promptTokens->begin(), options.promptTokens->end());
      // The decoder takes at most half its text context as a prompt; the rest would be cut by it.
      const std::size_t limit = static_cast<std::size_t>(std::max(1, whisper_n_text_ctx(ctx_) / 2));
      // Drops the oldest tokens and keeps the end, which is nearest to the audio: with a limit of
      // 224, a prompt of 300 loses its first 76.
      if (prompt.size() > limit) prompt.erase(prompt.begin(), prompt.end() - static_cast<std::ptrdiff_t>(limit));
      params.prompt_tokens = prompt.data();
      params.prompt_n_tokens = static_cast<int>(prompt.size());
    }
    params.new_segment_callback = whisperBindingSegments;
    params.new_segment_callback_user_data = &run;
    params.abort_callback = whisperBindingAbort;
    params.abort_callback_user_data = &run;
    params.encoder_begin_callback = whisperBindingEncoderBegins;
    params.encoder_begin_callback_user_data = &run;

    whisper_state* state = takeState();
    const int rc = whisper_full_with_state(ctx_, state, params, samples->data(), static_cast<int>(samples->size()));
    // Must be read before the state is given back, since another decode may then take it or it may
    // be freed.
    const int language = whisper_full_lang_id_from_state(state);
    giveBackState(state);
    // Tested before the return code, because an aborted run also returns an error code. A cancel
    // that arrives just as the run finishes discards its segments as well.
    if (run.cancelled()) throw WhisperCancelledError();
    if (rc != 0) {
      std::string why = speechEngineLastError();
      throw std::runtime_error("The Whisper engine could not transcribe the audio (code " + std::to_string(rc) + ")" +
                               (why.empty() ? "" : ": " + why));
    }
    // A negative id means no language is known, and the earlier value stays. With several decodes
    // at once, the last to get here sets it.
    if (language >= 0) {
      std::lock_guard lock(mutex_);
      detected_ = std::string(whisper_lang_str(language));
    }
    return segments;
  }

  std::optional<std::string> detectedLanguage() const override {
    // The copy is made under the lock, as a decode on another thread may be replacing the text.
    std::lock_guard lock(mutex_);
    return detected_;
  }

private:
  static constexpr std::size_t kMinimumSamples = 16000 + 1600;  // 1.1 s

  // One state per decode running at once; a finished decode leaves its state for the next.
  whisper_state* takeState() {
    {
      std::lock_guard lock(mutex_);
      if (!idleStates_.empty()) {
        whisper_state* state = idleStates_.back();
        idleStates_.pop_back();
        return state;
      }
    }
    // Created after the lock is released, so a slow allocation does not hold up other decodes.
    whisper_state* state = whisper_init_state(ctx_);
    if (state == nullptr) throw std::runtime_error("The Whisper engine could not set up a transcription (out of memory?)");
    return state;
  }
  void giveBackState(whisper_state* state) {
    std::lock_guard lock(mutex_);
    // At most two idle states are kept, which bounds the memory held between decodes. If three
    // decodes end together, the third state is freed.
    if (idleStates_.size() < 2) idleStates_.push_back(state);
    else whisper_free_state(state);
  }

  whisper_context* ctx_;
  WhisperBindingTokenizer tokenizer_;
  mutable std::mutex mutex_;
  std::vector<whisper_state*> idleStates_;
  std::optional<std::string> detected_;
};

}  // namespace

// Checks that the engine is available and that the file is acceptable before the engine opens it;
// each failure reported here is an exception.
std::unique_ptr<WhisperPipeline> loadWhisperModel(const std::filesystem::path& file) {
  if (auto reason = whisperEngineUnavailableReason()) throw std::runtime_error(*reason);
  checkSpeechModelFile(file, SpeechModelKind::whisper);
  static std::once_flag quiet;
  // The log hook is global to the engine, so it is set once, before the first model is loaded.
  std::call_once(quiet, [] { whisper_log_set(whisperBindingLog, nullptr); });
  whisper_context_params params = whisper_context_default_params();
  params.use_gpu = false;
  whisper_context* ctx = nullptr;
  try {
    // Loads the model without a decoding state; takeState() makes those when a decode needs one.
    ctx = whisper_init_from_file_with_params_no_state(file.c_str(), params);
  } catch (const std::exception& e) {
    throw std::runtime_error("The Whisper engine could not load " + file.filename().string() + ": " + e.what());
  }
  // The engine reports most load failures with a null context and not with an exception, so both
  // are handled.
  if (ctx == nullptr) {
    std::string why = speechEngineLastError();
    throw std::runtime_error("The Whisper engine could not load " + file.filename().string() + (why.empty() ? "" : ": " + why));
  }
  // From here the pipeline owns the context and frees it in its destructor.
  auto pipeline = std::make_unique<WhisperBindingPipeline>(ctx);
  return pipeline;
}

}  // namespace orvale::platform
