/*
 * Splits a stream of samples into spoken pieces. push() gathers samples into whole frames,
 * takeFrame() classifies each one and adds it to the piece in progress, and takePiece() closes,
 * trims and resets that piece. The counters of speech and quiet frames belong to the current
 * piece, while the noise levels carry on across pieces. The state has no lock, so calls must not
 * overlap.
 */
#include "core/services/speech/SpeechSegmenter.h"

#include <algorithm>
#include <cmath>

namespace orvale {

namespace {
// Negative durations count as zero and fractions are cut off: 0.03 s at 16000 Hz is 480 samples.
std::size_t segmenterSamples(double seconds, int rate) {
  return static_cast<std::size_t>(std::max(0.0, seconds) * static_cast<double>(rate));
}
}  // namespace

SpeechSegmenter::SpeechSegmenter() : SpeechSegmenter(Options{}) {}

// The frame holds at least one sample, since with a size of zero push() would never advance.
SpeechSegmenter::SpeechSegmenter(Options options, FrameClassifier isSpeech)
    : options_(options),
      isSpeech_(std::move(isSpeech)),
      frameSize_(std::max<std::size_t>(1, segmenterSamples(options.frameSeconds, options.sampleRate))) {
  frame_.reserve(frameSize_);
}

std::vector<std::vector<float>> SpeechSegmenter::push(std::span<const float> samples) {
  std::vector<std::vector<float>> done;
  while (!samples.empty()) {
    const std::size_t take = std::min(frameSize_ - frame_.size(), samples.size());
    frame_.insert(frame_.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(take));
    samples = samples.subspan(take);
    if (frame_.size() == frameSize_) {
      takeFrame(frame_, done);
      frame_.clear();
    }
  }
  return done;
}

bool SpeechSegmenter::levelSaysSpeech(std::span<const float> frame) {
  double energy = 0;
  for (float s : frame) energy += static_cast<double>(s) * s;
  const auto level = static_cast<float>(std::sqrt(energy / static_cast<double>(frame.size())));
  // With the defaults 48000 / 480 gives a window of 100 frames.
  const std::size_t window = std::max<std::size_t>(1, segmenterSamples(options_.noiseWindowSeconds, options_.sampleRate) / frameSize_);
  if (levels_.size() < window) levels_.push_back(level);
  else levels_[nextLevel_++ % window] = level;
  // The current level is already included, so a first frame is its own noise and can only pass as
  // speech through loudLevel. With noise at 0.004 the bar is 0.012; at 0.002 speechLevel's 0.008
  // decides.
  const float noise = *std::min_element(levels_.begin(), levels_.end());
  return level >= options_.speechLevel && (level >= noise * options_.aboveNoise || level >= options_.loudLevel);
}

void SpeechSegmenter::takeFrame(std::span<const float> frame, std::vector<std::vector<float>>& done) {
  const bool speech = isSpeech_ ? isSpeech_(frame) : levelSaysSpeech(frame);

  piece_.insert(piece_.end(), frame.begin(), frame.end());
  if (spoken_ == 0 && !speech) {
    // Before the first word only the lead-in is kept.
    const std::size_t lead = segmenterSamples(options_.leadSeconds, options_.sampleRate);
    if (piece_.size() > lead) piece_.erase(piece_.begin(), piece_.end() - static_cast<std::ptrdiff_t>(lead));
    return;
  }
  if (speech) {
    ++spoken_;
    quietRun_ = 0;
  } else {
    ++quietRun_;
  }
  // The default pause of 9600 samples is reached after 20 quiet frames.
  const std::size_t quiet = quietRun_ * frameSize_;
  const bool longPiece = options_.longPieceSeconds > 0 && piece_.size() >= segmenterSamples(options_.longPieceSeconds, options_.sampleRate);
  const bool paused = quiet >= segmenterSamples(options_.pauseSeconds, options_.sampleRate) ||
                      (longPiece && quietRun_ > 0 && quiet >= segmenterSamples(options_.shortPauseSeconds, options_.sampleRate));
  // Tested after whole frames only, so a piece may exceed the limit by less than one frame.
  const bool full = piece_.size() >= segmenterSamples(options_.longestSeconds, options_.sampleRate);
  if (paused || full) {
    if (auto piece = takePiece()) done.push_back(std::move(*piece));
  }
}

std::optional<std::vector<float>> SpeechSegmenter::takePiece() {
  std::vector<float> piece = std::move(piece_);
  const std::size_t spoken = spoken_;
  const std::size_t quiet = quietRun_ * frameSize_;
  piece_.clear();
  spoken_ = 0;
  quietRun_ = 0;
  // The default needs 1440 samples, or three speech frames; with two the piece is dropped, its
  // state already reset.
  if (spoken * frameSize_ < segmenterSamples(options_.leastSpeechSeconds, options_.sampleRate)) return std::nullopt;
  const std::size_t lead = segmenterSamples(options_.leadSeconds, options_.sampleRate);
  // After a pause of 9600 samples, 6400 are cut and 3200 stay.
  if (quiet > lead) piece.resize(piece.size() - (quiet - lead));
  return piece;
}

std::optional<std::vector<float>> SpeechSegmenter::finish() {
  // The unfinished frame is added unclassified, so a word's last samples are kept.
  if (spoken_ > 0) piece_.insert(piece_.end(), frame_.begin(), frame_.end());
  frame_.clear();
  return takePiece();
}

}  // namespace orvale
