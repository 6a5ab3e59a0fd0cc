#pragma once
// Cuts a live recording into pieces at the speaker's pauses, so that an engine which decodes
// whole buffers can decode each piece while the next is spoken, and the stop leaves only the
// last piece to decode. A piece ends once speech has been followed by a pause, or when it
// reaches the longest piece the engine takes; audio that never rises above the room's noise is
// no piece at all (an engine fed silence invents words).
//
// Speech is told from silence by the level of 30 ms frames against the room's noise, the
// quietest frame of the last three seconds (the pauses between words reach it), so a steady
// fan or hum counts as silence; a loud frame is speech whatever came before it, so words at
// the very start are not lost while the noise is not yet known. A classifier given instead (a
// voice-activity model) decides each frame itself.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace orvale {

class SpeechSegmenter {
public:
  struct Options {
    int sampleRate = 16000;
    double pauseSeconds = 0.6;     // quiet after speech that ends a piece
    double longestSeconds = 25.0;  // a piece is cut here even without a pause
    double leadSeconds = 0.2;      // quiet kept before the first word and after the last
    float speechLevel = 0.008f;    // the least frame level that can be speech (about -42 dBFS)
    float aboveNoise = 3.0f;       // and how many times the noise level it must be
    float loudLevel = 0.05f;       // a frame this loud is speech (about -26 dBFS)
    double noiseWindowSeconds = 3.0;
    double leastSpeechSeconds = 0.09;  // less speech than this in a piece is a click, no piece
    double frameSeconds = 0.03;        // the frames speech is told in
    // A piece this long ends at a shorter pause, the gap between two phrases (0: never), so
    // that a speaker who does not stop does not leave a long piece for the end.
    double longPieceSeconds = 0;
    double shortPauseSeconds = 0.09;
  };
  // Whether a frame of the recording holds speech, frame after frame in order.
  using FrameClassifier = std::function<bool(std::span<const float> frame)>;

  SpeechSegmenter();
  explicit SpeechSegmenter(Options options, FrameClassifier isSpeech = {});

  // Takes the next samples; returns the pieces they complete, in order.
  std::vector<std::vector<float>> push(std::span<const float> samples);
  // The end of the recording: the piece in progress, when it holds speech.
  std::optional<std::vector<float>> finish();

  // Whether the piece in progress has heard speech yet.
  bool hearsSpeech() const { return spoken_ > 0; }

private:
  void takeFrame(std::span<const float> frame, std::vector<std::vector<float>>& done);
  // The level rule: the frame against the room's noise.
  bool levelSaysSpeech(std::span<const float> frame);
  // The piece in progress without the quiet after its lead-out, when it holds enough speech.
  std::optional<std::vector<float>> takePiece();

  Options options_;
  FrameClassifier isSpeech_;
  std::size_t frameSize_;
  std::vector<float> frame_;   // samples of the frame being filled
  std::vector<float> piece_;   // the piece in progress, with its lead-in
  std::size_t spoken_ = 0;     // speech frames in the piece
  std::size_t quietRun_ = 0;   // quiet frames since its last speech frame
  std::vector<float> levels_;  // the last frames' levels, a ring
  std::size_t nextLevel_ = 0;
};

}  // namespace orvale
