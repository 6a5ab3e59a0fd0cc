#pragma once
// The on-device recogniser here is PocketSphinx (platform/speech/SpeechRecognizer.h).
// Live transcription on the device: audio is fed to the on-device recogniser as it comes, on
// the service's own serial queue (a strand on the shared pool), and the recogniser's current
// hypothesis is published as a partial that replaces the previous one. Each pause of the
// speaker ends an utterance there and then, so finishing the audio ends only the last one:
// the text of them all is published once as the final transcript, added to fullTranscript,
// and the session ends. No key or configuration is needed.
//
// Signals and the delegate are notified on the executor given at construction (the main loop
// by default); the service is used and destroyed there. sendAudio may be called from any
// thread, such as the audio thread of a recorder.

#include "core/protocols/StreamingTranscriptionProvider.h"
#include "core/services/speech/SpeechRecognizerPool.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/strand.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

// Custom vocabulary for the on-device recogniser: phrases to expect, phrases with a weight,
// pronunciations of unusual words and sentence templates, and whether recognition must stay on
// the device. The recogniser used here always runs on the device and takes none of the lists.
struct SpeechVocabularyConfig {
  struct WeightedPhrase {
    std::string phrase;
    double weight = 1;
    bool operator==(const WeightedPhrase&) const = default;
  };
  struct Pronunciation {
    std::string word;
    std::string phonemes;
    bool operator==(const Pronunciation&) const = default;
  };

  std::vector<std::string> phrases;
  std::vector<WeightedPhrase> weightedPhrases;
  std::vector<Pronunciation> pronunciations;
  std::vector<std::string> templates;
  bool requireOnDevice = true;

  bool operator==(const SpeechVocabularyConfig&) const = default;
};

class AppleSpeechStreamingService : public StreamingTranscriptionProvider {
public:
  static constexpr const char* queueLabel = "com.orvale.applespeech.streaming";

  // The serial executor that runs the recogniser, one job at a time, off the caller's loop.
  struct WorkQueue {
    std::string label;
    boost::asio::strand<boost::asio::any_io_executor> executor;
  };

  // Notifies on the main loop and uses the process's recognisers.
  AppleSpeechStreamingService();
  explicit AppleSpeechStreamingService(boost::asio::any_io_executor callbackExecutor,
                                       SpeechRecognizerPool& recognizers = SpeechRecognizerPool::shared());
  // Ends any session at once; nothing is published afterwards.
  ~AppleSpeechStreamingService() override;

  AIProvider providerId() const override { return AIProvider::appleSpeech; }
  bool isConfigured() const override { return true; }
  StreamingConnectionState connectionState() const override;

  platform::Signal<std::string>& partialTranscriptPublisher() override;
  platform::Signal<std::string>& finalTranscriptPublisher() override;
  platform::Signal<>& sessionEndedPublisher() override;
  bool partialsAreDelta() const override { return false; }

  // Loads the recogniser for the language (the user's locale when none is given) on the work
  // queue and opens the session; audio is expected at `sampleRate` and converted to the
  // recogniser's 16 kHz. A new session replaces the one before and starts an empty
  // fullTranscript. The prompt and instructions are not used by this recogniser.
  // Throws TranscriptionError: speechRecognitionNotAvailable for a language without a model,
  // transcriptionFailed when the model cannot be loaded or the rate is impossible, cancelled
  // when the session was disconnected while it was opening.
  asio::awaitable<void> connect(std::optional<Language> language, int sampleRate,
                                std::optional<std::string> transcriptionPrompt,
                                std::optional<std::string> instructions) override;
  using StreamingTranscriptionProvider::connect;

  // 16-bit little-endian mono PCM; ignored unless connected and not yet finishing.
  void sendAudio(const platform::Bytes& pcm) override;
  // Ends the utterance after the audio already sent: the final transcript is published once
  // (unless nothing was recognised), then sessionEnded once, and the state becomes
  // disconnected. A disconnect after this call does not discard that final transcript.
  void finishAudio() override;
  // Stops at once: audio not yet recognised is dropped and no partial or final transcript of
  // the open utterance is published. fullTranscript is kept.
  void disconnect() override;
  std::string fullTranscript() const override;

  // The language of the current session; absent before the first connect and for automatic.
  std::optional<Language> currentLanguage() const;
  const WorkQueue& queue() const { return queue_; }

  // Kept for callers that set a custom vocabulary; see SpeechVocabularyConfig.
  SpeechVocabularyConfig vocabularyConfig;

private:
  struct Session;
  struct Core;

  std::shared_ptr<Core> core_;
  WorkQueue queue_;
  SpeechRecognizerPool& recognizers_;
};

}  // namespace orvale
