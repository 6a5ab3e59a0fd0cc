#pragma once
// What the cloud batch speech services share: reading the audio file, one mapping from an
// HTTP status to the TranscriptionError the user sees (the provider's own message carried,
// never the request or its key), requests whose headers are checked, and the key check.

#include "core/models/AIProviderConfig.h"
#include "core/models/TranscriptionError.h"
#include "core/networking/HTTPClient.h"
#include "platform/Bytes.h"
#include "platform/json/JSONFwd.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvale::speechservice {

using platform::json::Json;

// Idle time-out of a transcription request: the services answer only once the whole file is
// transcribed, so nothing moves on the connection for a while.
inline constexpr double kTranscriptionTimeout = 300;
// Idle time-out of the key check and of the short job requests.
inline constexpr double kShortRequestTimeout = 60;
// The wait a 429 answer without a usable Retry-After asks for.
inline constexpr std::int64_t kDefaultRetryAfterSeconds = 60;

// The model a configuration names, or the provider's default built-in model when it names
// none (an empty name counts as none).
std::string transcriptionModel(const AIProviderConfig& config);

// The bytes of the audio file. A missing file throws audioFileNotFound; one that cannot be
// read (a folder, no permission) or is empty throws invalidAudioFile.
platform::Bytes readAudioFile(const std::filesystem::path& audioURL);
// The same checks without keeping the bytes, for uploads that read the file themselves.
void checkAudioFile(const std::filesystem::path& audioURL);

// The provider's message in an error body: the shapes of the text services, Deepgram's
// "err_msg" and ElevenLabs' "detail" (text or an object with "message"); nothing otherwise.
std::optional<std::string> providerMessage(std::string_view body);

// The error for a non-2xx answer: 401, 403 and Google's 400 for an unknown key apiKeyInvalid; 429 rateLimited with the
// Retry-After seconds (kDefaultRetryAfterSeconds when absent or not a number of seconds);
// every other status serverError(status, the provider's message or nothing).
TranscriptionError statusError(int status, std::string_view body, std::optional<std::string> retryAfter);

// The error for a serverError the HTTP client's upload raised (it carries the body as its
// message), mapped as statusError does; every other error unchanged.
TranscriptionError remapUploadError(const TranscriptionError& error);

// A request with the given headers. A header that could start a header or a request of its
// own throws networkError("Invalid request header").
URLRequest makeRequest(std::string method, std::string url, const HTTPHeaders& headers,
                       std::optional<platform::Bytes> body, double timeout);

// Sends the request and parses a 2xx answer as JSON. A non-2xx answer throws statusError; a
// 2xx body that is not a JSON object throws unexpectedResponse("Failed to parse <providerName>
// response"). Transport failures are the HTTP client's TranscriptionErrors.
asio::awaitable<Json> sendForJSON(HTTPClient& client, URLRequest request, std::string providerName);

// A GET for a key check, or nothing when a header is refused (the key holds a line break).
std::optional<URLRequest> keyCheckRequest(std::string url, const HTTPHeaders& headers);

// The key check every client shares: an empty key throws apiKeyMissing and sends nothing, a
// request that could not be built (a header refused) throws networkError("Invalid request
// header"); a 2xx answer accepts the key, any other throws statusError (401/403 apiKeyInvalid,
// else the provider's own message); transport failures are the HTTP client's errors.
asio::awaitable<void> checkKey(HTTPClient& client, std::string_view key, std::optional<URLRequest> request);

// True when the request is answered with a 2xx status; false for any other answer and for
// every failure. Never throws.
asio::awaitable<bool> answersSuccess(HTTPClient& client, URLRequest request);

// The bool form of a key check: true exactly when it accepted the key. Never throws.
asio::awaitable<bool> accepts(asio::awaitable<void> check);

// The error of a 2xx body that does not hold what the provider documents.
TranscriptionError unparsable(std::string_view providerName);

// True when the text holds something besides whitespace and newlines.
bool hasText(std::string_view text);

}  // namespace orvale::speechservice
