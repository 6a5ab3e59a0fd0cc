#pragma once
// Reads a text aloud and lets the caller wait until the speech has finished. One utterance at
// a time: a second call while one is spoken fails at once. A cancelled utterance and a service
// destroyed mid-utterance resume the waiting caller with `speechFailed`. Main-thread object.

#include "platform/audio/SpeechSynthesizer.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvale {

class TextToSpeechService {
public:
  class TTSError : public std::exception {
  public:
    enum class Kind { speechFailed, synthesisInProgress };
    static TTSError speechFailed(std::string text) { return TTSError(Kind::speechFailed, std::move(text)); }
    static TTSError synthesisInProgress() { return TTSError(Kind::synthesisInProgress, ""); }
    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

  private:
    TTSError(Kind kind, std::string text);
    Kind kind_;
    std::string text_;
    std::string description_;
  };

  // Over the sound server's output, resuming callers on the main loop by default.
  explicit TextToSpeechService(std::shared_ptr<platform::SpeechSynthesizer> synthesizer = nullptr,
                               std::optional<boost::asio::any_io_executor> executor = std::nullopt);
  ~TextToSpeechService();
  TextToSpeechService(const TextToSpeechService&) = delete;
  TextToSpeechService& operator=(const TextToSpeechService&) = delete;

  // Throws TTSError.
  boost::asio::awaitable<void> speak(std::string text, std::optional<std::string> voice = std::nullopt,
                                     std::optional<float> rate = std::nullopt);
  // Cancels the utterance being spoken.
  void stopSpeaking();
  bool isSpeaking() const { return isSpeaking_; }

  // The voice an utterance gets: by identifier, else as a language code, else none (the
  // default voice); without `voice`, the voice of the user's locale (LANG).
  static std::optional<platform::SpeechVoice> chooseVoice(const std::optional<std::string>& voice);

  const float rate = platform::SpeechSynthesizer::defaultSpeechRate;
  const float pitchMultiplier = 1.0f;
  const float volume = 1.0f;

private:
  struct Parked;
  void finish(platform::PlaybackEnd end, const std::string& description);

  std::shared_ptr<platform::SpeechSynthesizer> synthesizer_;
  boost::asio::any_io_executor executor_;
  std::shared_ptr<Parked> currentContinuation_;
  bool isSpeaking_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orvale
