// The Parakeet engine over whisper.cpp's Parakeet support: the only file that includes
// parakeet.h (it builds outside the unity batches, with the engine's include folders).
#include "platform/speech/ParakeetEngine.h"

#include "platform/MainLoop.h"
#include "platform/speech/SpeechEngineBinding.h"

#include "parakeet.h"

namespace orvale::platform {

std::filesystem::path parakeetModelFolder(const std::filesystem::path& appSupport) {
  return appSupport / "Models" / "parakeet";
}
// Only composes the path and doesn't look at the disk; a missing or damaged file shows up when it
// is loaded.
std::filesystem::path parakeetModelFile(const std::filesystem::path& appSupport) {
  return parakeetModelFolder(appSupport) / std::string(kParakeetModelFileName);
}

namespace {

// Never instantiated: SpeechEngineBinding calls these static functions through its template
// parameter, so a signature that doesn't fit fails at compile time.
struct ParakeetApi {
  using Context = parakeet_context;
  using State = parakeet_state;
  using Params = parakeet_full_params;
  static constexpr const char* kName = "Parakeet";
  static constexpr SpeechModelKind kKind = SpeechModelKind::parakeet;
  static parakeet_context_params contextParams() { return parakeet_context_default_params(); }
  // Loads the model without a decoding state. The binding makes a state for each decode running at
  // once, so several decodes can share one context.
  static Context* initFromFile(const char* path, parakeet_context_params p) { return parakeet_init_from_file_with_params_no_state(path, p); }
  static void freeContext(Context* c) { parakeet_free(c); }
  static State* initState(Context* c) { return parakeet_init_state(c); }
  static void freeState(State* s) { parakeet_free_state(s); }
  // Zero means success; the binding turns any other code into an exception unless the run was
  // cancelled.
  static int full(Context* c, State* s, Params p, const float* samples, int n) { return parakeet_full_with_state(c, s, p, samples, n); }
  static int segments(State* s) { return parakeet_full_n_segments_from_state(s); }
  static const char* segmentText(State* s, int i) { return parakeet_full_get_segment_text_from_state(s, i); }
  // Times are in hundredths of a second, so 250 becomes 2.5 s in the binding.
  static std::int64_t segmentStart(State* s, int i) { return parakeet_full_get_segment_t0_from_state(s, i); }
  static std::int64_t segmentEnd(State* s, int i) { return parakeet_full_get_segment_t1_from_state(s, i); }
  // No user data is needed because the binding's log callback ignores that argument.
  static void setLog(ggml_log_callback callback) { parakeet_log_set(callback, nullptr); }
};

// The model picks the language itself and takes no prompt.
class ParakeetEnginePipeline final : public SpeechEngineBinding<ParakeetApi> {
public:
  using SpeechEngineBinding::SpeechEngineBinding;

protected:
  // Both arguments are ignored, so the prompt vector stays empty. decode() sets the thread count
  // and the callbacks on the returned value afterwards, so setting them here would have no effect.
  parakeet_full_params parameters(const WhisperDecodingOptions&, std::vector<int>&) const override {
    parakeet_full_params params = parakeet_full_default_params(PARAKEET_SAMPLING_GREEDY);
    // States return to a pool and serve unrelated recordings, so one decode must not build on the
    // text of the last.
    params.no_context = true;
    return params;
  }
};

}  // namespace

// load() returns a context the new pipeline owns and frees in its destructor; if load() throws, no
// pipeline is made.
std::unique_ptr<WhisperPipeline> loadParakeetModel(const std::filesystem::path& file) {
  return std::make_unique<ParakeetEnginePipeline>(ParakeetEnginePipeline::load(file));
}

ParakeetEngineLoader systemParakeetEngineLoader() {
  return [](std::filesystem::path file) -> boost::asio::awaitable<std::unique_ptr<WhisperPipeline>> {
    // The job holds its own copy of the path because it runs on another thread.
    auto job = [file] { return loadParakeetModel(file); };
    co_return co_await runBlocking(std::move(job));
  };
}

}  // namespace orvale::platform
