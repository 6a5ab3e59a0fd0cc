#pragma once
// What a dictation owner needs of a file recorder, so that a test double can stand in.

#include "core/models/AudioQualityMode.h"
#include "core/models/TranscriptionError.h"
#include "platform/Published.h"

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <optional>

namespace orvale {

class AudioRecorderProtocol : public platform::ObservableObject {
public:
  virtual bool isRecording() const = 0;
  virtual float currentLevel() const = 0;
  virtual double duration() const = 0;
  virtual std::optional<TranscriptionError> error() const = 0;
  virtual AudioQualityMode audioQuality() const = 0;
  virtual void setAudioQuality(AudioQualityMode mode) = 0;
  // Throws TranscriptionError.
  virtual boost::asio::awaitable<void> startRecording() = 0;
  // The recording's file; throws TranscriptionError (noAudioRecorded).
  virtual std::filesystem::path stopRecording() = 0;
  virtual void cancelRecording() = 0;
  virtual void deleteRecording() = 0;
};

}  // namespace orvale
