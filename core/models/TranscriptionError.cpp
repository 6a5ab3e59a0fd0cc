/*
 * Turns an error case and its payload into the texts, icon and retry advice that callers read. The
 * factory functions go through one private constructor, which stores the payload in shared members
 * and then builds the description from them. The queries switch on the case; shouldRetry also
 * reads the status code, isRetryable the message text, and equality the payload the case uses.
 * Every switch but the one in describe has a default, so a new case takes that default unless it
 * is added.
 */
#include "core/models/TranscriptionError.h"

#include "platform/text/Text.h"

#include <utility>

namespace orvale {

using platform::text::formatFixed;
using K = TranscriptionError::Kind;

namespace {

// Reads the error only through its accessors, so the payload must be stored before this runs. The
// switch has no default, which lets a compiler warn when a new case has no text.
std::string describe(const TranscriptionError& e) {
  switch (e.kind()) {
    case K::audioSessionConfigurationFailed: return "Failed to configure audio: " + e.text();
    case K::recordingFailed: return "Recording failed: " + e.text();
    case K::fileTooLarge:
      // The size keeps one decimal and the limit none: 30.5 and 25 give "(30.5 MB). Maximum size
      // is 25 MB."
      return "Audio file is too large (" + formatFixed(e.sizeMB(), 1) + " MB). Maximum size is " +
             formatFixed(e.maxSizeMB(), 0) + " MB.";
    case K::audioTooShort:
      // Both figures keep a decimal, as whole seconds would hide a gap such as 0.4 against 0.5.
      return "Recording too short (" + formatFixed(e.duration(), 1) + "s). Minimum is " +
             formatFixed(e.minDuration(), 1) + " seconds.";
    case K::audioTooLong:
      return "Recording too long (" + formatFixed(e.duration(), 0) + "s). Maximum is " +
             formatFixed(e.maxDuration(), 0) + " seconds.";
    case K::networkError: return "Network error: " + e.text();
    case K::rateLimited:
      return "Too many requests. Please wait " + std::to_string(e.retryAfterSeconds()) + " seconds and try again.";
    case K::serverError:
      // The server's own message replaces the general advice whenever it is present, even if
      // empty. Status 503 with "Overloaded" gives "Server error (503): Overloaded"; without a
      // message it gives "Server error (code 503). Please try again."
      if (e.serverMessage()) return "Server error (" + std::to_string(e.statusCode()) + "): " + *e.serverMessage();
      return "Server error (code " + std::to_string(e.statusCode()) + "). Please try again.";
    case K::decodingError: return "Failed to process response: " + e.text();
    case K::unexpectedResponse: return "Unexpected response from server: " + e.text();
    case K::modelNotSupported: return "Model '" + e.text() + "' is not supported by this provider.";
    case K::languageNotSupported: return "Language '" + e.text() + "' is not supported.";
    case K::privacyModeBlocksCloudProvider:
      return "Privacy Mode is on. " + e.text() + " is blocked because it uses cloud processing.";
    case K::transcriptionFailed: return "Transcription failed: " + e.text();
    case K::microphonePermissionDenied: return "Microphone access is required. Please enable it in Settings.";
    case K::microphonePermissionNotDetermined: return "Microphone permission has not been requested yet.";
    case K::speechRecognitionPermissionDenied:
      return "Speech recognition access is required. Please enable it in Settings.";
    case K::speechRecognitionNotAvailable:
      return "Speech recognition is not available on this device or for this language.";
    case K::recordingInterrupted: return "Recording was interrupted by another app.";
    case K::noAudioRecorded: return "No audio was recorded. Please try again.";
    case K::invalidAudioFile: return "The audio file format is not supported.";
    case K::audioFileNotFound: return "The recorded audio file could not be found.";
    case K::networkUnavailable: return "No internet connection. Please check your network settings.";
    case K::networkTimeout: return "Request timed out. Please try again.";
    case K::apiKeyMissing: return "API key is not configured. Please add it in Settings.";
    case K::apiKeyInvalid: return "Your API key is invalid. Please check it in Settings.";
    case K::apiKeyExpired: return "Your API key has expired. Please update it in Settings.";
    case K::quotaExceeded: return "API quota exceeded. Please check your account limits.";
    case K::serviceUnavailable: return "The service is temporarily unavailable. Please try again later.";
    case K::emptyResponse: return "No transcription was returned. Please try again.";
    case K::providerNotConfigured: return "No transcription provider is configured. Please set one up in Settings.";
    case K::cancelled: return "Operation was cancelled.";
    case K::translationProviderNotConfigured:
      return "No translation provider is configured. Add a provider for translation, or an offline translation language, in "
             "Settings \u203A Transcription & AI.";
  }
  return "Operation was cancelled.";  // unreachable: every case returns above
}

}  // namespace

// The meaning of the three numbers depends on the case. The first two are a size and its limit in
// MB, or a duration and its limit in seconds; the integer is a wait time or a status code.
TranscriptionError::TranscriptionError(Kind kind, std::string text, std::optional<std::string> serverMessage,
                                       double first, double second, std::int64_t integer)
    : kind_(kind),
      text_(std::move(text)),
      serverMessage_(std::move(serverMessage)),
      first_(first),
      second_(second),
      integer_(integer) {
  // Must come after the members above are set, since describe reads them. The text is built once
  // and stays in step with the payload because the class has no setters.
  description_ = describe(*this);
}

// The description is built here too, from the empty values: a rateLimited error made this way asks
// the user to wait 0 seconds.
TranscriptionError::TranscriptionError(Kind kind) : TranscriptionError(kind, {}, std::nullopt, 0, 0, 0) {}

TranscriptionError TranscriptionError::audioSessionConfigurationFailed(std::string message) {
  return {K::audioSessionConfigurationFailed, std::move(message), std::nullopt, 0, 0, 0};
}
TranscriptionError TranscriptionError::recordingFailed(std::string message) {
  return {K::recordingFailed, std::move(message), std::nullopt, 0, 0, 0};
}
// The limit travels with the error, so the description shows the figure the caller applied and
// this class needs no constant of its own.
TranscriptionError TranscriptionError::fileTooLarge(double sizeMB, double maxSizeMB) {
  return {K::fileTooLarge, {}, std::nullopt, sizeMB, maxSizeMB, 0};
}
TranscriptionError TranscriptionError::audioTooShort(double duration, double minDuration) {
  return {K::audioTooShort, {}, std::nullopt, duration, minDuration, 0};
}
TranscriptionError TranscriptionError::audioTooLong(double duration, double maxDuration) {
  return {K::audioTooLong, {}, std::nullopt, duration, maxDuration, 0};
}
TranscriptionError TranscriptionError::networkError(std::string message) {
  return {K::networkError, std::move(message), std::nullopt, 0, 0, 0};
}
TranscriptionError TranscriptionError::rateLimited(std::int64_t retryAfterSeconds) {
  return {K::rateLimited, {}, std::nullopt, 0, 0, retryAfterSeconds};
}
TranscriptionError TranscriptionError::serverError(std::int64_t statusCode, std::optional<std::string> message) {
  // Copied before the move below, so text() has the message too. An absent message gives an empty
  // text, and only serverMessage() still tells absent from empty.
  std::string text = message.value_or(std::string());
  return {K::serverError, std::move(text), std::move(message), 0, 0, statusCode};
}
TranscriptionError TranscriptionError::decodingError(std::string message) {
  return {K::decodingError, std::move(message), std::nullopt, 0, 0, 0};
}
TranscriptionError TranscriptionError::unexpectedResponse(std::string message) {
  return {K::unexpectedResponse, std::move(message), std::nullopt, 0, 0, 0};
}
TranscriptionError TranscriptionError::modelNotSupported(std::string model) {
  return {K::modelNotSupported, std::move(model), std::nullopt, 0, 0, 0};
}
TranscriptionError TranscriptionError::languageNotSupported(std::string language) {
  return {K::languageNotSupported, std::move(language), std::nullopt, 0, 0, 0};
}
TranscriptionError TranscriptionError::privacyModeBlocksCloudProvider(std::string provider) {
  return {K::privacyModeBlocksCloudProvider, std::move(provider), std::nullopt, 0, 0, 0};
}
TranscriptionError TranscriptionError::transcriptionFailed(std::string message) {
  return {K::transcriptionFailed, std::move(message), std::nullopt, 0, 0, 0};
}

std::optional<std::string> TranscriptionError::errorDescription() const { return description_; }

std::optional<std::string> TranscriptionError::recoverySuggestion() const {
  switch (kind_) {
    case K::rateLimited: return "Wait a moment before trying again.";
    case K::microphonePermissionDenied: return "Go to Settings > Orvale > Microphone and enable access.";
    case K::speechRecognitionPermissionDenied: return "Go to Settings > Orvale > Speech Recognition and enable access.";
    case K::speechRecognitionNotAvailable:
      return "Try a different language or use a cloud-based transcription provider.";
    case K::networkUnavailable: return "Check your Wi-Fi or cellular connection.";
    // The three key cases share one hint because the remedy is on the same settings screen.
    case K::apiKeyMissing:
    case K::apiKeyInvalid:
    case K::apiKeyExpired: return "Open Settings in the app to configure your API key.";
    case K::quotaExceeded: return "Check your API provider's dashboard for usage limits.";
    case K::providerNotConfigured: return "Open Settings to add a transcription provider.";
    case K::translationProviderNotConfigured: return "Open Settings \u203A Transcription & AI to add a translation provider.";
    default: return std::nullopt;
  }
}

// Each case listed here also has a recovery suggestion, but not the reverse: a rate limit, an
// exhausted quota and unavailable speech recognition have a suggestion and still return false.
bool TranscriptionError::isUserRecoverable() const {
  switch (kind_) {
    case K::microphonePermissionDenied:
    case K::speechRecognitionPermissionDenied:
    case K::networkUnavailable:
    case K::apiKeyMissing:
    case K::apiKeyInvalid:
    case K::apiKeyExpired:
    case K::providerNotConfigured:
    case K::translationProviderNotConfigured: return true;
    default: return false;
  }
}

// Broader than isRetryable: each error that passes there passes here, and this one adds rate
// limits, server errors from 500 up and network errors with any message.
bool TranscriptionError::shouldRetry() const {
  switch (kind_) {
    case K::networkError:
    case K::rateLimited:
    case K::networkTimeout:
    case K::serviceUnavailable: return true;
    // In HTTP, codes from 500 up report a failure of the server and the 4xx codes a problem with
    // the request, so 503 gives true and 404 false.
    case K::serverError: return integer_ >= 500;
    default: return false;
  }
}

bool TranscriptionError::isRetryable() const {
  switch (kind_) {
    case K::networkError:
      // Depends on the wording of the message, matched with case: "Upload failed" passes, "upload
      // failed" does not. Rewording a message where the error is created can therefore switch the
      // retry off.
      return text_.find("stalled") != std::string::npos || text_.find("Upload") != std::string::npos;
    case K::networkTimeout:
    case K::serviceUnavailable: return true;
    default: return false;
  }
}

std::string TranscriptionError::iconName() const {
  switch (kind_) {
    case K::networkError:
    case K::networkUnavailable:
    case K::networkTimeout: return "wifi.slash";
    case K::rateLimited:
    case K::quotaExceeded: return "hourglass";
    case K::privacyModeBlocksCloudProvider: return "lock.shield.fill";
    case K::microphonePermissionDenied:
    case K::microphonePermissionNotDetermined: return "mic.slash.fill";
    case K::speechRecognitionPermissionDenied:
    case K::speechRecognitionNotAvailable: return "waveform.slash";
    case K::apiKeyMissing:
    case K::apiKeyInvalid:
    case K::apiKeyExpired: return "key.fill";
    case K::cancelled: return "xmark.circle.fill";
    default: return "exclamationmark.triangle.fill";
  }
}

// The description is not compared, because it follows from the case and its payload.
bool TranscriptionError::operator==(const TranscriptionError& o) const {
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case K::fileTooLarge:
    case K::audioTooShort:
    case K::audioTooLong: return first_ == o.first_ && second_ == o.second_;
    case K::rateLimited: return integer_ == o.integer_;
    // The message is compared as an optional, so a 500 without a message and a 500 with an empty
    // one differ, though text() is empty for both.
    case K::serverError: return integer_ == o.integer_ && serverMessage_ == o.serverMessage_;
    default: return text_ == o.text_;  // the text cases; empty for the cases without payload
  }
}

}  // namespace orvale
