/*
 * Checks the texts, flags, icons, equality and exception behaviour of TranscriptionError. The
 * table built by rows() holds the expected results, and the first test walks it and then compares
 * the kinds it met with the full enumeration, so a kind without a row fails. The later tests cover
 * what the table cannot show: the status threshold of server errors, the message matching of
 * network errors, equality across payloads, and catching by the standard base class. The tests
 * share no mutable state, so their order does not matter.
 */
#include "core/models/TranscriptionError.h"

#include <gtest/gtest.h>

#include <set>

using orvale::TranscriptionError;
using K = TranscriptionError::Kind;

namespace {

// One expected outcome. shouldRetry and retryable are separate columns because the two predicates
// disagree: rateLimited has shouldRetry true and isRetryable false, while networkTimeout has both
// true.
struct Row {
  TranscriptionError error;
  const char* description;
  const char* suggestion;  // nullptr: none
  bool userRecoverable;
  bool shouldRetry;
  bool retryable;
  const char* icon;
};

const char* const warn = "exclamationmark.triangle.fill";
// Shared by the missing, invalid and expired key rows, which must all give the same advice.
const char* const keySuggestion = "Open Settings in the app to configure your API key.";

// Errors with payloads come first, made by their factory functions, then the kinds without one,
// made from the bare Kind. The payloads also pin number formatting: 30.5 MB keeps its decimal, the
// limit 25 prints without one, and 612.4 seconds prints as 612. serverError has two rows because
// its text depends on whether a message is present, and shouldRetry on the status.
std::vector<Row> rows() {
  using E = TranscriptionError;
  // Each row follows the field order of Row. The three flags stand next to each other as
  // userRecoverable, shouldRetry, retryable, and swapping two of them still compiles.
  return {
      {E::audioSessionConfigurationFailed("busy"), "Failed to configure audio: busy", nullptr, false, false, false, warn},
      {E::recordingFailed("disk full"), "Recording failed: disk full", nullptr, false, false, false, warn},
      {E::fileTooLarge(30.5, 25), "Audio file is too large (30.5 MB). Maximum size is 25 MB.", nullptr, false, false,
       false, warn},
      {E::audioTooShort(0.3, 0.5), "Recording too short (0.3s). Minimum is 0.5 seconds.", nullptr, false, false, false,
       warn},
      {E::audioTooLong(612.4, 600), "Recording too long (612s). Maximum is 600 seconds.", nullptr, false, false, false,
       warn},
      {E::networkError("offline"), "Network error: offline", nullptr, false, true, false, "wifi.slash"},
      {E::rateLimited(30), "Too many requests. Please wait 30 seconds and try again.",
       "Wait a moment before trying again.", false, true, false, "hourglass"},
      {E::serverError(503, std::nullopt), "Server error (code 503). Please try again.", nullptr, false, true, false, warn},
      {E::serverError(404, "Not Found"), "Server error (404): Not Found", nullptr, false, false, false, warn},
      {E::decodingError("bad JSON"), "Failed to process response: bad JSON", nullptr, false, false, false, warn},
      {E::unexpectedResponse("HTML"), "Unexpected response from server: HTML", nullptr, false, false, false, warn},
      {E::modelNotSupported("whisper-2"), "Model 'whisper-2' is not supported by this provider.", nullptr, false, false,
       false, warn},
      {E::languageNotSupported("tlh"), "Language 'tlh' is not supported.", nullptr, false, false, false, warn},
      {E::privacyModeBlocksCloudProvider("OpenAI"),
       "Privacy Mode is on. OpenAI is blocked because it uses cloud processing.", nullptr, false, false, false,
       "lock.shield.fill"},
      {E::transcriptionFailed("no speech"), "Transcription failed: no speech", nullptr, false, false, false, warn},
      {E(K::microphonePermissionDenied), "Microphone access is required. Please enable it in Settings.",
       "Go to Settings > Orvale > Microphone and enable access.", true, false, false, "mic.slash.fill"},
      {E(K::microphonePermissionNotDetermined), "Microphone permission has not been requested yet.", nullptr, false,
       false, false, "mic.slash.fill"},
      {E(K::speechRecognitionPermissionDenied), "Speech recognition access is required. Please enable it in Settings.",
       "Go to Settings > Orvale > Speech Recognition and enable access.", true, false, false, "waveform.slash"},
      {E(K::speechRecognitionNotAvailable), "Speech recognition is not available on this device or for this language.",
       "Try a different language or use a cloud-based transcription provider.", false, false, false, "waveform.slash"},
      {E(K::recordingInterrupted), "Recording was interrupted by another app.", nullptr, false, false, false, warn},
      {E(K::noAudioRecorded), "No audio was recorded. Please try again.", nullptr, false, false, false, warn},
      {E(K::invalidAudioFile), "The audio file format is not supported.", nullptr, false, false, false, warn},
      {E(K::audioFileNotFound), "The recorded audio file could not be found.", nullptr, false, false, false, warn},
      {E(K::networkUnavailable), "No internet connection. Please check your network settings.",
       "Check your Wi-Fi or cellular connection.", true, false, false, "wifi.slash"},
      {E(K::networkTimeout), "Request timed out. Please try again.", nullptr, false, true, true, "wifi.slash"},
      {E(K::apiKeyMissing), "API key is not configured. Please add it in Settings.", keySuggestion, true, false, false,
       "key.fill"},
      {E(K::apiKeyInvalid), "Your API key is invalid. Please check it in Settings.", keySuggestion, true, false, false,
       "key.fill"},
      {E(K::apiKeyExpired), "Your API key has expired. Please update it in Settings.", keySuggestion, true, false, false,
       "key.fill"},
      {E(K::quotaExceeded), "API quota exceeded. Please check your account limits.",
       "Check your API provider's dashboard for usage limits.", false, false, false, "hourglass"},
      {E(K::serviceUnavailable), "The service is temporarily unavailable. Please try again later.", nullptr, false,
       true, true, warn},
      {E(K::emptyResponse), "No transcription was returned. Please try again.", nullptr, false, false, false, warn},
      {E(K::providerNotConfigured), "No transcription provider is configured. Please set one up in Settings.",
       "Open Settings to add a transcription provider.", true, false, false, warn},
      {E(K::cancelled), "Operation was cancelled.", nullptr, false, false, false, "xmark.circle.fill"},
      {E(K::translationProviderNotConfigured), "No translation provider is configured. Add a provider for translation, or an offline translation language, in Settings \u203A Transcription & AI.",
       "Open Settings \u203A Transcription & AI to add a translation provider.", true, false, false, warn},
  };
}

}  // namespace

TEST(TranscriptionError, EveryCaseHasItsTextSuggestionFlagsAndIcon) {
  // A set, so the two serverError rows count once: 34 rows give 33 kinds.
  std::set<K> covered;
  for (const auto& r : rows()) {
    // The loop checks many errors with the same lines, so each expectation prints the kind's raw
    // value to tell which row failed.
    const auto name = std::string(orvale::platform::rawValue(r.error.kind()));
    covered.insert(r.error.kind());
    EXPECT_EQ(r.error.errorDescription(), std::optional<std::string>(r.description)) << name;
    // what() has to carry the same text as errorDescription(), so code that only knows
    // std::exception still shows the full message. EXPECT_STREQ compares characters, not pointers.
    EXPECT_STREQ(r.error.what(), r.description) << name;
    // The null pointer is turned into an empty optional first, because building a std::string from
    // nullptr is undefined behaviour.
    EXPECT_EQ(r.error.recoverySuggestion(),
              r.suggestion ? std::optional<std::string>(r.suggestion) : std::optional<std::string>()) << name;
    EXPECT_EQ(r.error.isUserRecoverable(), r.userRecoverable) << name;
    EXPECT_EQ(r.error.shouldRetry(), r.shouldRetry) << name;
    EXPECT_EQ(r.error.isRetryable(), r.retryable) << name;
    EXPECT_EQ(r.error.iconName(), r.icon) << name;
  }
  // Fails when a kind exists that no row uses.
  EXPECT_EQ(covered.size(), orvale::platform::allCases<K>().size());
  // Pins the number of kinds. Adding one means adding a row above and raising this number.
  EXPECT_EQ(orvale::platform::allCases<K>().size(), 33u);
}

// The boundary lies between 499 and 500, and a server message does not change the outcome.
TEST(TranscriptionError, ServerErrorRetriesFromStatus500) {
  EXPECT_FALSE(TranscriptionError::serverError(499, std::nullopt).shouldRetry());
  EXPECT_TRUE(TranscriptionError::serverError(500, std::nullopt).shouldRetry());
  EXPECT_TRUE(TranscriptionError::serverError(500, "boom").shouldRetry());
  // isRetryable() is the narrower predicate: it stays false for 503, although shouldRetry() is
  // true for that status.
  EXPECT_FALSE(TranscriptionError::serverError(503, std::nullopt).isRetryable());
  // An empty message is still a message.
  EXPECT_EQ(TranscriptionError::serverError(500, "").errorDescription(), "Server error (500): ");
}

// The message text decides isRetryable(), and the match is case-sensitive: "Upload failed" counts
// while "upload failed" does not. The word "stalled" may stand anywhere, as in "connection stalled
// after 30s".
TEST(TranscriptionError, NetworkErrorIsRetryableOnlyForStalledOrUpload) {
  struct Case {
    const char* message;
    bool retryable;
  };
  const Case cases[] = {
      {"Upload stalled", true}, {"connection stalled after 30s", true}, {"Upload failed", true},
      {"upload failed", false}, {"STALLED", false},                    {"reset by peer", false},
  };
  for (const auto& c : cases) {
    auto e = TranscriptionError::networkError(c.message);
    EXPECT_EQ(e.isRetryable(), c.retryable) << c.message;
    // shouldRetry() ignores the message, so it holds even for the rows where isRetryable() is
    // false.
    EXPECT_TRUE(e.shouldRetry()) << c.message;
  }
}

TEST(TranscriptionError, EqualityComparesCaseAndPayloads) {
  using E = TranscriptionError;
  EXPECT_EQ(E::serverError(500, "x"), E::serverError(500, "x"));
  EXPECT_NE(E::serverError(500, "x"), E::serverError(500, std::nullopt));
  // An empty message and an absent one are different payloads, just as they give different
  // descriptions.
  EXPECT_NE(E::serverError(500, ""), E::serverError(500, std::nullopt));
  EXPECT_NE(E::serverError(500, std::nullopt), E::serverError(502, std::nullopt));
  EXPECT_EQ(E::fileTooLarge(30, 25), E::fileTooLarge(30.0, 25.0));
  EXPECT_NE(E::fileTooLarge(30, 25), E::fileTooLarge(30, 26));
  // Both errors carry the same two numbers, so only the kind can tell them apart.
  EXPECT_NE(E::audioTooShort(0.3, 0.5), E::audioTooLong(0.3, 0.5));
  // 0.0 and -0.0 have different bits but compare equal as numbers, so payloads must be compared by
  // value and not by their bytes.
  EXPECT_EQ(E::audioTooLong(0.0, 600), E::audioTooLong(-0.0, 600));
  EXPECT_NE(E::networkError("a"), E::networkError("b"));
  // The same text under another kind is another error.
  EXPECT_NE(E::networkError("a"), E::recordingFailed("a"));
  EXPECT_EQ(E::rateLimited(30), E::rateLimited(30));
  EXPECT_NE(E::rateLimited(30), E::rateLimited(31));
  EXPECT_EQ(E(K::cancelled), E(K::cancelled));
  EXPECT_NE(E(K::apiKeyInvalid), E(K::apiKeyMissing));
}

TEST(TranscriptionError, ThrowsAndCatchesAsStdException) {
  try {
    // Thrown as the concrete type and caught by reference to the base, so what() is reached
    // through the virtual call. Without public inheritance from std::exception the handler would
    // not match and the test would fail.
    throw TranscriptionError::audioTooShort(0.2, 0.5);
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Recording too short (0.2s). Minimum is 0.5 seconds.");
  }
}
