#pragma once
// The card in the middle of the dictation screen: what kind of dictation runs (live, an edit,
// the context, the mode, the translation target), the microphone level while listening, a
// spinner while the text is processed, the status in words, the running time or the live
// transcript, the providers in use and, at the end, a preview of the result. A pure view of
// its inputs: the screen builds a new card on every redraw and decides what its taps do.

#include "core/models/AIProvider.h"
#include "core/models/ConversationContext.h"
#include "core/models/FormattingMode.h"
#include "core/models/Language.h"
#include "core/models/RecordingState.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

// The drawing styles of the microphone visualisation.
enum class WaveformType { bars, circular, linear, mirrored, blob, soundBars, spectrum };
const std::vector<WaveformType>& allWaveformTypes();

struct RecordingCard {
  RecordingState state = RecordingState::idle();
  double duration = 0;  // seconds recorded, finite and not negative
  FormattingMode mode = FormattingMode::raw;
  bool isTranslationEnabled = false;
  Language targetLanguage = Language::spanish;
  AIProvider transcriptionProvider = AIProvider::openAI;
  AIProvider modeProvider = AIProvider::openAI;
  AIProvider translationProvider = AIProvider::openAI;
  WaveformType waveformType = WaveformType::bars;
  std::vector<float> audioLevels;
  ui::ColorScheme colorScheme = ui::ColorScheme::dark;
  std::optional<ConversationContext> activeContext;
  bool isEditMode = false;
  std::optional<std::string> editOriginalText;
  ui::Binding<bool> showingOriginalText;
  bool isStreamingMode = false;
  std::optional<std::string> streamingTranscript;  // present (maybe empty) only while streaming
  // Why a finished dictation that was to be translated was delivered untranslated.
  std::optional<std::string> translationNote;
  std::function<void()> onTap;
  std::function<void()> onCancel;
  std::function<void()> onChangeContext;
  // A failed dictation's ways on, each offered only when given (the screen decides): the
  // kept recording sent again, and closing the screen. Its card tap (`onTap`) is "Try
  // Again", or "Record Again" beside a kept recording.
  std::function<void()> onRetryKept;
  std::function<void()> onClose;

  static constexpr const char* kKeptNote = "The recording is kept under Settings › Power Mode › Retry Settings.";

  // The line under the visualisation.
  std::string statusText() const;
  // "%d:%02d.%d" of minutes, seconds and tenths, each truncated: 600.96 s is "10:00.9".
  static std::string durationText(double seconds);

  ui::Node body(ui::Context& ctx) const;

private:
  bool recording() const;
  ui::Node header() const;
  ui::Node originalTextBlock() const;
  ui::Node visualisation() const;
  ui::Node waveform(bool isActive) const;
  ui::Node resultBlock(const std::string& text) const;
  ui::Node providerLines() const;
  ui::Node errorActions() const;
};

}  // namespace orvale
