// The Whisper engine over whisper.cpp: the only file that includes whisper.h (it builds outside
// the unity batches, with the engine's include folders on its own compile line).
#include "platform/speech/SpeechEngineBinding.h"
#include "platform/Mutex.h"
#include "platform/speech/WhisperEngine.h"

#include "whisper.h"

#include <algorithm>
#include <mutex>

namespace orvale::platform {

namespace {

// The engine's calls under the fixed names that SpeechEngineBinding takes as its template
// argument; they forward without checking results, so null contexts and error codes reach the
// caller as they are.
struct WhisperApi {
  using Context = whisper_context;
  using State = whisper_state;
  using Params = whisper_full_params;
  static constexpr const char* kName = "Whisper";
  static constexpr SpeechModelKind kKind = SpeechModelKind::whisper;
  static whisper_context_params contextParams() { return whisper_context_default_params(); }
  // The context comes without a decoding state, so states must be made with initState; separate
  // states let decodes share one set of weights.
  static Context* initFromFile(const char* path, whisper_context_params p) { return whisper_init_from_file_with_params_no_state(path, p); }
  static void freeContext(Context* c) { whisper_free(c); }
  static State* initState(Context* c) { return whisper_init_state(c); }
  static void freeState(State* s) { whisper_free_state(s); }
  static int full(Context* c, State* s, Params p, const float* samples, int n) { return whisper_full_with_state(c, s, p, samples, n); }
  static int segments(State* s) { return whisper_full_n_segments_from_state(s); }
  static const char* segmentText(State* s, int i) { return whisper_full_get_segment_text_from_state(s, i); }
  // Segment times are in the engine's units of 10 ms: 150 means 1.5 s.
  static std::int64_t segmentStart(State* s, int i) { return whisper_full_get_segment_t0_from_state(s, i); }
  static std::int64_t segmentEnd(State* s, int i) { return whisper_full_get_segment_t1_from_state(s, i); }
  // The log callback is global to the library, not tied to one context.
  static void setLog(ggml_log_callback callback) { whisper_log_set(callback, nullptr); }
};

class WhisperBindingTokenizer final : public WhisperTokenizer {
public:
  explicit WhisperBindingTokenizer(whisper_context* ctx) : ctx_(ctx) {}
  std::vector<int> encode(const std::string& text) const override {
    // A first guess at the size: "hello" gets 13 slots. When the buffer is too small the engine
    // returns the needed count negated, and the second call uses exactly that.
    std::vector<whisper_token> tokens(text.size() + 8);
    int n = whisper_tokenize(ctx_, text.c_str(), tokens.data(), static_cast<int>(tokens.size()));
    if (n < 0) {
      tokens.resize(static_cast<std::size_t>(-n));
      n = whisper_tokenize(ctx_, text.c_str(), tokens.data(), static_cast<int>(tokens.size()));
    }
    // Covers empty text as well as a second call that still fails; the caller can't tell them
    // apart.
    if (n <= 0) return {};
    return std::vector<int>(tokens.begin(), tokens.begin() + n);
  }

private:
  // Borrowed, never freed here: encode must not be called once the context is gone.
  whisper_context* ctx_;
};

// What Whisper adds to the shared binding: the language, the prompt, the tokenizer, and the
// language a decode detected.
class WhisperBindingPipeline final : public SpeechEngineBinding<WhisperApi> {
public:
  explicit WhisperBindingPipeline(whisper_context* ctx) : SpeechEngineBinding(ctx), tokenizer_(ctx) {}

  const WhisperTokenizer* tokenizer() const override { return &tokenizer_; }

  std::optional<std::string> detectedLanguage() const override {
    platform::MutexLock lock(mutex_);
    return detected_;
  }

protected:
  // The returned parameters hold raw pointers into `options.language` and `prompt`, so the caller
  // must keep both alive and unchanged until the decode has ended. That is why the prompt's
  // storage is passed in and not made here.
  whisper_full_params parameters(const WhisperDecodingOptions& options, std::vector<int>& prompt) const override {
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.translate = options.task == "translate";
    params.no_context = true;
    params.no_timestamps = options.withoutTimestamps;
    params.token_timestamps = options.wordTimestamps;
    params.print_special = false;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    // "auto" has the engine detect the language and then transcribe. Setting detect_language to
    // true would make it stop after the detection, with no text.
    params.language = options.language ? options.language->c_str() : "auto";
    params.detect_language = false;
    params.suppress_blank = options.suppressBlank;
    params.temperature = static_cast<float>(options.temperature);
    // The count only switches fallback on or off: a zero increment leaves a single attempt at the
    // starting temperature, and a positive count of any size gives the same steps.
    params.temperature_inc = options.temperatureFallbackCount > 0 ? static_cast<float>(options.temperatureIncrementOnFallback) : 0.0f;
    params.entropy_thold = static_cast<float>(options.compressionRatioThreshold);
    params.logprob_thold = static_cast<float>(options.logProbThreshold);
    params.no_speech_thold = static_cast<float>(options.noSpeechThreshold);
    params.greedy.best_of = std::max(1, options.topK);
    if (options.maxInitialTimestamp) params.max_initial_ts = static_cast<float>(*options.maxInitialTimestamp);
    if (options.promptTokens && !options.promptTokens->empty()) {
      prompt.assign(options.promptTokens->begin(), options.promptTokens->end());
      // The decoder takes at most half its text context as a prompt; the rest would be cut by it.
      const std::size_t limit = static_cast<std::size_t>(std::max(1, whisper_n_text_ctx(context()) / 2));
      // Trims from the front, keeping the newest tokens: with a text context of 448 the limit is
      // 224, and a prompt of 300 tokens loses its first 76.
      if (prompt.size() > limit) prompt.erase(prompt.begin(), prompt.end() - static_cast<std::ptrdiff_t>(limit));
      params.prompt_tokens = prompt.data();
      params.prompt_n_tokens = static_cast<int>(prompt.size());
    }
    return params;
  }

  void finished(whisper_state* state) override {
    // The state also holds an id when the caller named the language, so "en" in the options is
    // reported as "en" afterwards. A negative id leaves the earlier value in place.
    const int language = whisper_full_lang_id_from_state(state);
    if (language < 0) return;
    // Decodes may finish on several threads at once; the last to get here sets the language that
    // detectedLanguage returns.
    platform::MutexLock lock(mutex_);
    detected_ = std::string(whisper_lang_str(language));
  }

private:
  WhisperBindingTokenizer tokenizer_;
  // Mutable so that the const detectedLanguage can lock it.
  mutable platform::Mutex mutex_;
  std::optional<std::string> detected_ ORVALE_GUARDED_BY(mutex_);
};

}  // namespace

std::unique_ptr<WhisperPipeline> loadWhisperModel(const std::filesystem::path& file) {
  // The load runs before the pipeline is constructed, so if it throws, no pipeline exists and the
  // error goes straight to the caller.
  return std::make_unique<WhisperBindingPipeline>(WhisperBindingPipeline::load(file));
}

}  // namespace orvale::platform
