/*
 * Draws the dictation card from values the caller supplies, with the state variant deciding the
 * status text, the picture and the blocks below them. The body stacks header, picture and status
 * in every state, then adds the transcript or timer, the result, the error buttons or the
 * finishing controls as the state requires. Taps are passed on to the caller's callbacks, and the
 * one value written here is the flag that unfolds the original text. Edit mode, formatting mode
 * and translation are read by several of the builders, so a change to what one of them means
 * touches the chips and the status text together.
 */
#include "app/screens/home/RecordingCard.h"

#include "core/ui/AppTheme.h"
#include "core/ui/ButtonStyles.h"
#include "core/ui/HapticManager.h"
#include "core/ui/IconText.h"
#include "core/ui/ProviderIcon.h"
#include "core/ui/Waveforms.h"

#include <cmath>
#include <cstdio>

namespace orvale {

using namespace ui;

namespace {

// A chip of the header row: content on a tinted capsule.
Node chip(Node content, Color background) {
  return content.padding("horizontal", 10).padding("vertical", 6).background(ColorView(background)).clipShape("capsule");
}

}  // namespace

const std::vector<WaveformType>& allWaveformTypes() {
  // Built on the first call and shared by later ones, so the returned reference stays valid while
  // the program runs. A new waveform type must be added here by hand as well as to the switch in
  // waveform().
  static const std::vector<WaveformType> all{WaveformType::bars,     WaveformType::circular, WaveformType::linear,
                                             WaveformType::mirrored, WaveformType::blob,     WaveformType::soundBars,
                                             WaveformType::spectrum};
  return all;
}

// Processing, formatting, translating and retrying do not count as recording, so the timer, the
// finish line and the cancel button go as soon as the state moves on.
bool RecordingCard::recording() const { return std::holds_alternative<RecordingState::Recording>(state.value); }

// Gives minutes, two-digit seconds and one tenth: 75.48 has 75 whole seconds and 4 tenths, and
// becomes "1:15.4". Minutes are not folded into hours, so 3600 becomes "60:00.0".
std::string RecordingCard::durationText(double seconds) {
  const auto whole = static_cast<long long>(seconds);
  // The tenths are cut off, not rounded. Rounding 59.96 would give a tenths value of 10 beside 59
  // seconds, while cutting gives "0:59.9".
  const auto tenths = static_cast<long long>((seconds - std::trunc(seconds)) * 10);
  char out[48];
  std::snprintf(out, sizeof out, "%lld:%02lld.%lld", whole / 60, whole % 60, tenths);
  return out;
}

std::string RecordingCard::statusText() const {
  const std::string n(displayName(mode));
  const bool raw = mode == FormattingMode::raw;
  // The branch is picked at compile time for each alternative of the state. The last else takes
  // whatever is not named before it and reads notSaved and providerNotice, so a new state without
  // those members will not compile until it has its own branch.
  return std::visit(
      [&](const auto& s) -> std::string {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, RecordingState::Error>) {
          return s.message;
        } else if constexpr (std::is_same_v<S, RecordingState::Idle>) {
          return isEditMode ? "Describe your changes" : "Click to start";
        } else if constexpr (std::is_same_v<S, RecordingState::Recording>) {
          // Edit mode is tested before translation and formatting mode, so neither is mentioned
          // while the user dictates changes to a text.
          if (isEditMode) return "Describe your changes...";
          // With translation on and a mode other than raw, this gives "Transcribing & Translating"
          // and a second line naming the mode. Raw leaves the second line out.
          const std::string what = isTranslationEnabled ? "Transcribing & Translating" : "Transcribing";
          return raw ? what : what + "\nwith " + n + " mode";
        } else if constexpr (std::is_same_v<S, RecordingState::Processing>) {
          if (isEditMode) return "Transcribing instructions...";
          // The two flags give four texts. Translation on with raw off names both steps, and with
          // both the other way round only the transcription is left.
          if (isTranslationEnabled)
            return raw ? "Processing transcription\n& translation..." : "Processing transcription,\ntranslation & " + n + " mode...";
          return raw ? "Processing transcription..." : "Processing transcription\n& " + n + " mode...";
        } else if constexpr (std::is_same_v<S, RecordingState::Formatting>) {
          return isEditMode ? "Applying your edits..." : "Applying " + n + " mode...";
        } else if constexpr (std::is_same_v<S, RecordingState::Translating>) {
          return "Translating to " + std::string(displayName(targetLanguage)) + "...";
        } else if constexpr (std::is_same_v<S, RecordingState::Retrying>) {
          return "Retrying (" + std::to_string(s.attempt) + "/" + std::to_string(s.maxAttempts) + ")...\n" + s.reason;
        } else {
          // A failed save replaces the success words, in edit mode too, so the card does not say
          // "Done!" over a text that was not stored. A provider notice is added on its own line
          // below whichever text was chosen.
          std::string done = s.notSaved ? RecordingState::notSavedText(*s.notSaved) : isEditMode ? "Text edited!" : "Done!";
          return s.providerNotice ? done + "\n" + *s.providerNotice : done;
        }
      },
      state.value);
}

Node RecordingCard::header() const {
  std::vector<Node> chips;
  // Live only while the dictation runs: a finished or failed one is no longer live.
  const bool ended = std::holds_alternative<RecordingState::Complete>(state.value) ||
                     std::holds_alternative<RecordingState::Error>(state.value);
  if (isStreamingMode && !ended)
    chips.push_back(chip(HStack({Circle().fill(Color::named("red")).frame(6, 6), Text("LIVE").font(Font::caption2().weighted("bold"))}, 4)
                             .foregroundStyle(Color::white(1)),
                         Color::named("red", 0.9))
                        .accessibilityIdentifier("recording.live"));
  if (isEditMode)
    chips.push_back(chip(HStack({Symbol("pencil").font(Font::caption().weighted("semibold")),
                                 Text("Edit").font(Font::caption().weighted("medium"))},
                                4)
                             .foregroundStyle(Color::white(1)),
                         Color::named("green"))
                        .accessibilityIdentifier("recording.edit"));
  // This is the one chip that is wrapped in a button, since a tap on it asks the caller to change
  // the context. Its capsule uses the context's own colour, thinned to 0.15 so the primary text
  // stays readable on it.
  if (activeContext) {
    const Color tint = systemColor(color(activeContext->color));
    Node label = chip(HStack({ui::view(IconText{activeContext->icon, Font::subheadline(), Font::subheadline()}),
                              Text(activeContext->name).font(Font::caption().weighted("medium"))},
                             4)
                          .foregroundStyle(Color::primary()),
                      tint.opacity(0.15));
    chips.push_back(Button(onChangeContext, std::move(label)).accessibilityIdentifier("recording.context"));
  }
  // Edit mode hides the mode badge and the translation chip even when both settings are on, which
  // matches the recording text in statusText().
  if (mode != FormattingMode::raw && !isEditMode)
    chips.push_back(ui::view(ModeBadge{std::string(icon(mode)), std::string(displayName(mode)), AppTheme::accent()}));
  if (isTranslationEnabled && !isEditMode)
    chips.push_back(chip(HStack({Text(flag(targetLanguage)).font(Font::subheadline()),
                                 Text(std::string(displayName(targetLanguage))).font(Font::caption().weighted("medium"))},
                                4)
                             .foregroundStyle(Color::primary()),
                         Color::named("blue", 0.15))
                        .accessibilityIdentifier("recording.translation"));
  // The row is returned even when no chip applies, so the header keeps its place as the first
  // child of the card.
  Node row = HStack(std::move(chips), 8).accessibilityIdentifier("recording.header");
  // The close button sits over the card's top right while recording: the chips keep clear of it.
  if (recording()) row.padding("trailing", 28);
  return row;
}

// Needs editOriginalText to be set, because the unfolded text reads it directly. The body calls
// this only in edit mode, while recording, and after checking that the text is there.
Node RecordingCard::originalTextBlock() const {
  const bool shown = showingOriginalText.get();
  auto flag = showingOriginalText;
  // The action reads the flag again at the tap instead of using the value drawn, so it flips the
  // state as it is at that moment. It holds a copy of the flag and not the card.
  Node toggle = Button([flag] { flag.set(!flag.get()); },
                       HStack({Text("Original text").font(Font::caption().weighted("medium")).foregroundStyle(Color::secondary()),
                               Symbol(shown ? "chevron.up" : "chevron.down")
                                   .font(Font::caption2().weighted("semibold"))
                                   .foregroundStyle(Color::tertiary())},
                              6))
                    .buttonStyle("plain")
                    .animation(AppTheme::quickSpring().name())
                    .accessibilityIdentifier("recording.originalToggle");
  std::vector<Node> rows{std::move(toggle)};
  if (shown)
    rows.push_back(Text(*editOriginalText)
                       .font(Font::caption())
                       .foregroundStyle(Color::secondary())
                       .lineLimit(4)
                       .multilineTextAlignment("center")
                       .padding("horizontal", 12)
                       .padding("vertical", 8)
                       .background(ColorView(Color::secondary().opacity(0.1)))
                       .clipShape("roundedRectangle", 8)
                       .transition("scale(0.95)+opacity")
                       .accessibilityIdentifier("recording.originalText"));
  return VStack(std::move(rows), 8);
}

Node RecordingCard::waveform(bool isActive) const {
  const AudioLevels levels = audioLevels;
  const Color accent = AppTheme::accent();
  // Several styles fix only their width, or nothing at all. Their height comes from
  // visualisation(), which puts the waveform in a frame 60 high.
  switch (waveformType) {
    case WaveformType::bars: return ui::view(WaveformView{isActive, 12, levels, {}});
    case WaveformType::circular: return ui::view(CircularWaveformView{isActive, levels, 60, 60}).frame(60, 60);
    // The linear wave is the one style that is not told whether it is active. It gets the same
    // arguments when idle as when recording, apart from the levels.
    case WaveformType::linear: return ui::view(LinearWaveView{accent, 3, 10, 4, levels, 200, 60}).frame(200, std::nullopt);
    case WaveformType::mirrored:
      return ui::view(MirroredBarWaveformView{16, accent, isActive, 1.0, levels, 200, 60}).frame(200, std::nullopt);
    case WaveformType::blob: return ui::view(BlobWaveformView{accent, isActive, levels, 80, 60}).frame(80, 60);
    case WaveformType::soundBars:
      return ui::view(SoundBarsWaveformView{7, 4, accent, isActive, levels}).frame(80, std::nullopt);
    case WaveformType::spectrum:
      return ui::view(SpectrumWaveformView{32, accent, isActive, levels, 200, 60}).frame(200, std::nullopt);
  }
  // Reached only when waveformType holds none of the values above. The switch has no default, so a
  // compiler can warn about a type that was added without a case.
  return EmptyView();
}

// Idle and recording share the waveform and differ only in its active flag. Retrying has an orange
// spinner, the two end states have symbols, and the last else gives the remaining working states a
// spinner in the accent colour, as it would a state added later.
Node RecordingCard::visualisation() const {
  Node content = std::visit(
      [&](const auto& s) -> Node {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, RecordingState::Idle> || std::is_same_v<S, RecordingState::Recording>)
          return waveform(std::is_same_v<S, RecordingState::Recording>).frame(std::nullopt, 60);
        else if constexpr (std::is_same_v<S, RecordingState::Retrying>)
          return ProgressView().tint(Color::named("orange")).scaleEffect(1.5);
        else if constexpr (std::is_same_v<S, RecordingState::Complete>)
          return Symbol("checkmark.circle.fill").font(Font::system(50)).foregroundStyle(Color::named("green")).transition("scale+opacity");
        else if constexpr (std::is_same_v<S, RecordingState::Error>)
          return Symbol("xmark.circle.fill").font(Font::system(50)).foregroundStyle(Color::named("red")).transition("scale+opacity");
        else
          return ProgressView().tint(AppTheme::accent()).scaleEffect(1.5);
      },
      state.value);
  // The fixed height of 60 keeps the status text below from moving when a waveform gives way to a
  // spinner or a symbol.
  return ZStack({std::move(content)}).frame(std::nullopt, 60).accessibilityIdentifier("recording.visualisation");
}

Node RecordingCard::resultBlock(const std::string& text) const {
  // The text is on the desktop's clipboard; there is no status bar to go back through here.
  Node hint = Text("Text copied & ready to paste")
                  .font(Font::caption())
                  .foregroundStyle(Color::secondary())
                  .padding("horizontal", 16)
                  .padding("vertical", 12)
                  .background(ColorView(Color::secondary().opacity(0.15)))
                  .clipShape("roundedRectangle", 12)
                  .accessibilityIdentifier("recording.copiedHint");
  // Copied into the action so that the button does not depend on this card still existing when it
  // is pressed. The callback may be empty, and calling an empty function would throw, so it is
  // tested before the call.
  auto tap = onTap;
  Node stay = Button(
                  [tap] {
                    HapticManager::lightTap();
                    if (tap) tap();
                  },
                  Text("Stay in Orvale").font(Font::caption().weighted("medium")).foregroundStyle(Color::secondary()))
                  .accessibilityIdentifier("recording.stay");
  // A long result scrolls inside the card: all of it can be read before it is pasted.
  std::vector<Node> parts{ScrollView(Text(text)
                                         .font(Font::subheadline())
                                         .foregroundStyle(Color::secondary())
                                         .multilineTextAlignment("center")
                                         .padding("horizontal", 16)
                                         .accessibilityIdentifier("recording.result"),
                                     "vertical", 120)
                              .set(prop::showsIndicators, true)
                              .accessibilityIdentifier("recording.resultScroll")};
  // The result above is still shown when the translation is missing, and this note gives the
  // reason right below it.
  if (translationNote)
    parts.push_back(Label("Not translated. " + *translationNote, "exclamationmark.triangle.fill")
                        .font(Font::caption())
                        .foregroundStyle(Color::named("orange"))
                        .multilineTextAlignment("center")
                        .padding("horizontal", 8)
                        .accessibilityIdentifier("recording.translationNote"));
  parts.push_back(VStack({std::move(hint), std::move(stay)}, 16).padding("top", 8));
  return Group(std::move(parts));
}

// Whether onRetryKept is set decides the layout. With it, a note and a prominent retry button come
// first and the tap action becomes a plainer "Record Again". Without it, the same tap action is
// the prominent "Try Again". Either way one button stands out.
Node RecordingCard::errorActions() const {
  auto wide = [](Node label) { return label.font(Font::subheadline().weighted("semibold")).maxWidthInfinity().padding("vertical", 6); };
  std::vector<Node> rows;
  if (onRetryKept) {
    rows.push_back(Text(kKeptNote)
                       .font(Font::caption())
                       .foregroundStyle(Color::secondary())
                       .multilineTextAlignment("center")
                       .accessibilityIdentifier("recording.keptNote"));
    rows.push_back(Button(onRetryKept, wide(Label("Retry Transcription", "arrow.clockwise")))
                       .buttonStyle("borderedProminent")
                       .tint(AppTheme::accent())
                       .accessibilityIdentifier("recording.retryKept"));
  }
  auto tap = onTap;
  rows.push_back(Button([tap] { if (tap) tap(); }, wide(onRetryKept ? Label("Record Again", "mic.fill") : Label("Try Again", "arrow.clockwise")))
                     .buttonStyle(onRetryKept ? "bordered" : "borderedProminent")
                     .tint(AppTheme::accent())
                     .accessibilityIdentifier("recording.tryAgain"));
  // A missing onClose removes the button altogether, while the tap button above stays and does
  // nothing when its callback is empty.
  if (onClose)
    rows.push_back(Button(onClose, Text("Close").font(Font::subheadline().weighted("medium")).foregroundStyle(Color::secondary()))
                       .buttonStyle("plain")
                       .accessibilityIdentifier("recording.close"));
  return VStack(std::move(rows), 12).accessibilityIdentifier("recording.errorActions");
}

// The transcription line is always there, the mode line goes with raw mode, and the translation
// line appears only when translation is on. Edit mode is not considered here, so these lines can
// name a provider whose chip the header has hidden.
Node RecordingCard::providerLines() const {
  auto line = [](std::string text) { return Text(std::move(text)).font(Font::caption2()).foregroundStyle(Color::tertiary()); };
  std::vector<Node> lines{line("Transcription: " + std::string(shortName(transcriptionProvider)))};
  if (mode != FormattingMode::raw) lines.push_back(line("Mode: " + std::string(shortName(modeProvider))));
  if (isTranslationEnabled)
    lines.push_back(line("Translation: " + std::string(translationProvider == AIProvider::local ? translationDisplayName(translationProvider)
                                                                                                 : shortName(translationProvider))));
  return VStack(std::move(lines), 2).padding("top", 4).accessibilityIdentifier("recording.providers");
}

Node RecordingCard::body(Context&) const {
  const bool isRecording = recording();
  // Light or dark comes from the card's own field, not from the context, which this body does not
  // use. The caller therefore decides how the card looks.
  const bool dark = colorScheme == ColorScheme::dark;
  std::vector<Node> children{header()};
  if (isEditMode && editOriginalText && isRecording) children.push_back(originalTextBlock());
  children.push_back(visualisation());
  children.push_back(Text(statusText())
                         .font(Font::headline())
                         .foregroundStyle(Color::primary())
                         .multilineTextAlignment("center")
                         .accessibilityIdentifier("recording.status"));
  // The transcript and the timer never appear together. No transcript at all means the timer below
  // is drawn, an empty one means that neither is drawn while the first words are awaited, and one
  // with text is shown in a scroll area 80 high.
  if (isRecording && streamingTranscript && !streamingTranscript->empty())
    children.push_back(ScrollView(Text(*streamingTranscript)
                                      .font(Font::subheadline())
                                      .foregroundStyle(Color::secondary())
                                      .multilineTextAlignment("center")
                                      .padding("horizontal", 16),
                                  "vertical", 80)
                           .set(prop::showsIndicators, true)
                           .transition("opacity+move(bottom)")
                           .accessibilityIdentifier("recording.transcript"));
  if (isRecording && !streamingTranscript)
    children.push_back(Text(durationText(duration))
                           .font(Font::subheadline().designed("monospaced"))
                           .foregroundStyle(Color::secondary())
                           .accessibilityIdentifier("recording.duration"));
  // The state holds one alternative at a time, so the result, the error buttons and the recording
  // controls below exclude one another.
  if (const auto* done = std::get_if<RecordingState::Complete>(&state.value)) children.push_back(resultBlock(done->text));
  if (std::holds_alternative<RecordingState::Error>(state.value)) children.push_back(errorActions());
  if (isRecording) {
    // A click anywhere on the card finishes; the line that says so is the button that does it,
    // for the keyboard and a screen reader.
    auto tap = onTap;
    children.push_back(Button([tap] { if (tap) tap(); }, Text("Click to finish").font(Font::subheadline()).foregroundStyle(Color::secondary()))
                           .buttonStyle("plain")
                           .accessibilityIdentifier("recording.finish"));
    children.push_back(providerLines());
  }

  // The width is fixed at 280 while the height follows the children. In dark mode the shadow is
  // dropped and a faint white outline sets the card apart. The tap gesture is attached in every
  // state, not just while recording, so the caller's onTap has to act according to the current
  // state. An empty onTap is replaced by a function that does nothing, so the gesture always has
  // something to call.
  Node card = VStack(std::move(children), 24)
                  .padding("vertical", 32)
                  .padding("horizontal", 24)
                  .frame(280, std::nullopt)
                  .background(ColorView(dark ? Color::white(1, 0.08) : Color::white(1)))
                  .clipShape("roundedRectangle", 24)
                  .shadow(dark ? Color::clear() : Color::rgb(0, 0, 0, 0.15), 20, 0, 10)
                  .overlay(RoundedRectangle(24).stroke(dark ? Color::white(1, 0.1) : Color::rgb(0, 0, 0, 0.05), 1))
                  .onTapGesture(onTap ? onTap : std::function<void()>([] {}))
                  .accessibilityIdentifier("recording.card");
  // Added after the card is complete so that the button lies on top of it. It depends on the same
  // condition as the trailing space that header() leaves, and the two must change together or the
  // chips will run under the button.
  if (isRecording)
    card.overlay(Button(onCancel, Symbol("xmark")
                                      .font(Font::subheadline().weighted("medium"))
                                      .foregroundStyle(Color::secondary())
                                      .padding(8)
                                      .background(ColorView(Color::primary().opacity(0.1)))
                                      .clipShape("circle"))
                     .padding("top", 12)
                     .padding("trailing", 12)
                     .accessibilityIdentifier("recording.cancel"),
                 "topTrailing");
  return card;
}

}  // namespace orvale
