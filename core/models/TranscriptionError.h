/*
 * Carries one error case with its payload as an exception that can also be compared and shown as a
 * value. Objects come from a factory per payload case or from the Kind constructor; both fill the
 * same few private members and build the description at once. The accessors then read those
 * members under case-specific names, so a caller should look at kind() first and ask only for the
 * payload of that case.
 */
#pragma once
// The one error of recording, transcription and provider calls, shared by the app and the
// keyboard. Its description is what the screens and logs show; `isRetryable` is the test the
// HTTP client's upload retry uses.

#include "platform/RawEnum.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace orvale {

class TranscriptionError : public std::exception {
public:
  // Scoped, so a case and its factory function can have the same name. The cases with a payload
  // come first, in the order of the factories below. A new case also needs a text in describe and
  // an entry in the raw name table at the end.
  enum class Kind {
    audioSessionConfigurationFailed,
    recordingFailed,
    fileTooLarge,
    audioTooShort,
    audioTooLong,
    networkError,
    rateLimited,
    serverError,
    decodingError,
    unexpectedResponse,
    modelNotSupported,
    languageNotSupported,
    privacyModeBlocksCloudProvider,
    transcriptionFailed,
    microphonePermissionDenied,
    microphonePermissionNotDetermined,
    speechRecognitionPermissionDenied,
    speechRecognitionNotAvailable,
    recordingInterrupted,
    noAudioRecorded,
    invalidAudioFile,
    audioFileNotFound,
    networkUnavailable,
    networkTimeout,
    apiKeyMissing,
    apiKeyInvalid,
    apiKeyExpired,
    quotaExceeded,
    serviceUnavailable,
    emptyResponse,
    providerNotConfigured,
    cancelled,
    translationProviderNotConfigured,
  };

  // Cases with a payload.
  static TranscriptionError audioSessionConfigurationFailed(std::string message);
  static TranscriptionError recordingFailed(std::string message);
  // Both values are only stored: nothing here checks that the size exceeds the limit.
  static TranscriptionError fileTooLarge(double sizeMB, double maxSizeMB);
  static TranscriptionError audioTooShort(double duration, double minDuration);
  static TranscriptionError audioTooLong(double duration, double maxDuration);
  static TranscriptionError networkError(std::string message);
  static TranscriptionError rateLimited(std::int64_t retryAfterSeconds);
  // Pass no message when the server sent none; the description then uses a general sentence with
  // the code.
  static TranscriptionError serverError(std::int64_t statusCode, std::optional<std::string> message);
  static TranscriptionError decodingError(std::string message);
  static TranscriptionError unexpectedResponse(std::string message);
  static TranscriptionError modelNotSupported(std::string model);
  static TranscriptionError languageNotSupported(std::string language);
  static TranscriptionError privacyModeBlocksCloudProvider(std::string provider);
  static TranscriptionError transcriptionFailed(std::string message);

  // Any case; a payload case made this way carries empty or zero payloads.
  explicit TranscriptionError(Kind kind);

  Kind kind() const { return kind_; }

  // Payloads. `text()` is the message, model name, language or provider name of the cases
  // that carry one text, and the optional message of serverError when present.
  const std::string& text() const { return text_; }
  const std::optional<std::string>& serverMessage() const { return serverMessage_; }
  // The numeric accessors from here on share three members. Asking for another case's payload does
  // not fail: on an audioTooShort error, sizeMB() returns the duration.
  double sizeMB() const { return first_; }
  double maxSizeMB() const { return second_; }
  double duration() const { return first_; }
  double minDuration() const { return second_; }
  double maxDuration() const { return second_; }
  std::int64_t retryAfterSeconds() const { return integer_; }
  std::int64_t statusCode() const { return integer_; }

  // Present for every case.
  std::optional<std::string> errorDescription() const;
  std::optional<std::string> recoverySuggestion() const;
  // True where the user can act on the cause, such as a permission, a key, a provider or the
  // connection.
  bool isUserRecoverable() const;
  // Judges by the case, and for serverError by the status code as well.
  bool shouldRetry() const;
  // Narrower than shouldRetry: a network error passes only if its message contains certain words,
  // and rate limits and server errors do not pass.
  bool isRetryable() const;
  std::string iconName() const;

  // Returns a pointer into this object, valid only while the object lives and is not assigned to.
  // The text is already built, so nothing here can throw, as noexcept demands.
  const char* what() const noexcept override { return description_.c_str(); }

  // Same case and equal payloads (doubles by numeric equality).
  bool operator==(const TranscriptionError& other) const;

private:
  // Not explicit, so the factories can return a plain braced list of its arguments.
  TranscriptionError(Kind kind, std::string text, std::optional<std::string> serverMessage, double first,
                     double second, std::int64_t integer);

  Kind kind_;
  // Empty for cases without a text; for serverError, a copy of the message.
  std::string text_;
  // Set only by the serverError factory, and kept apart from text_ because an empty and an absent
  // message are different payloads.
  std::optional<std::string> serverMessage_;
  // The measured value, a size or a duration; second_ holds the limit it is reported against.
  double first_ = 0;
  double second_ = 0;
  // The wait in seconds for rateLimited, the status code for serverError, otherwise 0.
  std::int64_t integer_ = 0;
  std::string description_;
};

using TranscriptionErrorKind = TranscriptionError::Kind;

// Each name repeats the enumerator's spelling, so renaming a case means changing both.
ORVALE_RAW_ENUM(TranscriptionError::Kind,
                {TranscriptionError::Kind::audioSessionConfigurationFailed, "audioSessionConfigurationFailed"},
                {TranscriptionError::Kind::recordingFailed, "recordingFailed"},
                {TranscriptionError::Kind::fileTooLarge, "fileTooLarge"},
                {TranscriptionError::Kind::audioTooShort, "audioTooShort"},
                {TranscriptionError::Kind::audioTooLong, "audioTooLong"},
                {TranscriptionError::Kind::networkError, "networkError"},
                {TranscriptionError::Kind::rateLimited, "rateLimited"},
                {TranscriptionError::Kind::serverError, "serverError"},
                {TranscriptionError::Kind::decodingError, "decodingError"},
                {TranscriptionError::Kind::unexpectedResponse, "unexpectedResponse"},
                {TranscriptionError::Kind::modelNotSupported, "modelNotSupported"},
                {TranscriptionError::Kind::languageNotSupported, "languageNotSupported"},
                {TranscriptionError::Kind::privacyModeBlocksCloudProvider, "privacyModeBlocksCloudProvider"},
                {TranscriptionError::Kind::transcriptionFailed, "transcriptionFailed"},
                {TranscriptionError::Kind::microphonePermissionDenied, "microphonePermissionDenied"},
                {TranscriptionError::Kind::microphonePermissionNotDetermined, "microphonePermissionNotDetermined"},
                {TranscriptionError::Kind::speechRecognitionPermissionDenied, "speechRecognitionPermissionDenied"},
                {TranscriptionError::Kind::speechRecognitionNotAvailable, "speechRecognitionNotAvailable"},
                {TranscriptionError::Kind::recordingInterrupted, "recordingInterrupted"},
                {TranscriptionError::Kind::noAudioRecorded, "noAudioRecorded"},
                {TranscriptionError::Kind::invalidAudioFile, "invalidAudioFile"},
                {TranscriptionError::Kind::audioFileNotFound, "audioFileNotFound"},
                {TranscriptionError::Kind::networkUnavailable, "networkUnavailable"},
                {TranscriptionError::Kind::networkTimeout, "networkTimeout"},
                {TranscriptionError::Kind::apiKeyMissing, "apiKeyMissing"},
                {TranscriptionError::Kind::apiKeyInvalid, "apiKeyInvalid"},
                {TranscriptionError::Kind::apiKeyExpired, "apiKeyExpired"},
                {TranscriptionError::Kind::quotaExceeded, "quotaExceeded"},
                {TranscriptionError::Kind::serviceUnavailable, "serviceUnavailable"},
                {TranscriptionError::Kind::emptyResponse, "emptyResponse"},
                {TranscriptionError::Kind::providerNotConfigured, "providerNotConfigured"},
                {TranscriptionError::Kind::cancelled, "cancelled"},
                {TranscriptionError::Kind::translationProviderNotConfigured, "translationProviderNotConfigured"})

}  // namespace orvale
