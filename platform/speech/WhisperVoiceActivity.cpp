// The voice-activity detector over whisper.cpp (whisper.h's whisper_vad_* functions; built with
// the engine's include folders, outside the unity batches).
#include "platform/speech/WhisperVoiceActivity.h"

#include "platform/speech/SpeechEngineLog.h"
#include "platform/speech/SpeechModelFile.h"
#include "platform/speech/WhisperEngine.h"

#include "whisper.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvale::platform {

struct WhisperVoiceActivity::Context {
  whisper_vad_context* vad = nullptr;
};

namespace {
// The detector logs every window it hears; those lines go where the engines' do.
void voiceActivityLog(ggml_log_level level, const char* text, void*) { noteSpeechEngineLog(level == GGML_LOG_LEVEL_ERROR, text); }
}  // namespace

std::filesystem::path whisperVoiceActivityModelFile(const std::filesystem::path& appSupport) {
  return appSupport / "Models" / "vad" / "ggml-silero-v5.1.2.bin";
}

std::unique_ptr<WhisperVoiceActivity> WhisperVoiceActivity::load(const std::filesystem::path& file) {
  if (auto reason = whisperEngineUnavailableReason()) throw std::runtime_error(*reason);
  checkSpeechModelFile(file, SpeechModelKind::voiceActivity);
  static std::once_flag quiet;
  std::call_once(quiet, [] { whisper_log_set(voiceActivityLog, nullptr); });
  whisper_vad_context_params params = whisper_vad_default_context_params();
  params.n_threads = 1;  // a window is a few thousand operations: more threads only wait
  params.use_gpu = false;
  whisper_vad_context* vad = whisper_vad_init_from_file_with_params(file.c_str(), params);
  if (vad == nullptr) {
    const std::string why = speechEngineLastError();
    throw std::runtime_error("The voice-activity model " + file.filename().string() + " could not be loaded" + (why.empty() ? "" : ": " + why));
  }
  // The detector's state is allocated, not cleared: without this the first window after a load
  // is heard through whatever that memory held (a tone came out as quiet about one load in 30).
  whisper_vad_reset_state(vad);
  return std::unique_ptr<WhisperVoiceActivity>(new WhisperVoiceActivity(new Context{vad}));
}

WhisperVoiceActivity::WhisperVoiceActivity(Context* context) : context_(context) {}

WhisperVoiceActivity::~WhisperVoiceActivity() {
  whisper_vad_free(context_->vad);
  delete context_;
}

float WhisperVoiceActivity::probability(std::span<const float> window) {
  std::vector<float> samples(kWindowSamples, 0.0f);
  std::copy_n(window.begin(), std::min(window.size(), kWindowSamples), samples.begin());
  if (!whisper_vad_detect_speech_no_reset(context_->vad, samples.data(), static_cast<int>(samples.size())) ||
      whisper_vad_n_probs(context_->vad) < 1) {
    const std::string why = speechEngineLastError();
    throw std::runtime_error("The voice-activity detector failed" + (why.empty() ? "" : ": " + why));
  }
  return whisper_vad_probs(context_->vad)[0];
}

void WhisperVoiceActivity::reset() { whisper_vad_reset_state(context_->vad); }

}  // namespace orvale::platform
