/*
 * Reads audio, builds header-checked requests, sends them and turns each kind of failure into a
 * TranscriptionError, so the speech clients need no error mapping of their own. An exchange runs
 * from makeRequest through the HTTP client to a status test; a non-2xx answer goes to statusError,
 * which asks providerMessage for the text to show. Bodies are parsed without letting a parse
 * exception out, because an error page may well not be JSON. The functions hold no state between
 * calls.
 */
#include "core/services/speech/SpeechServiceSupport.h"

#include "core/services/text/TextServiceSupport.h"
#include "platform/store/Containers.h"
#include "platform/json/JSONCoding.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <exception>
#include <fstream>
#include <system_error>

namespace orvale::speechservice {

using Kind = TranscriptionError::Kind;

namespace {

std::optional<Json> tryParse(std::string_view text) {
  try {
    return platform::json::parseJSON(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A value that is not an object, an absent key and a member of another type all give nothing, so
// callers can try one shape after another without checking types first.
std::optional<std::string> textMember(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Whole seconds from a Retry-After value; an HTTP date or anything else is not used.
std::optional<std::int64_t> retryAfterSeconds(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  std::int64_t seconds = 0;
  // from_chars reports overflow through ec and stops at the first character it cannot use.
  // Comparing end with the end of the value refuses a partial number: "17s" stops at the "s" and
  // gives nothing, while " 5 ", trimmed above, gives 5.
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  if (ec != std::errc() || end != value.data() + value.size() || seconds < 0) return std::nullopt;
  return seconds;
}

// The view points into the given bytes, so they must outlive it.
std::string_view bodyText(const platform::Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

platform::Bytes readAudioFile(const std::filesystem::path& audioURL) {
  std::error_code ec;
  // The error_code form reports a failed lookup through the status instead of throwing a
  // filesystem_error, so callers only meet TranscriptionError here.
  auto status = std::filesystem::status(audioURL, ec);
  if (!std::filesystem::exists(status)) throw TranscriptionError(Kind::audioFileNotFound);
  if (!std::filesystem::is_regular_file(status)) throw TranscriptionError(Kind::invalidAudioFile);
  auto bytes = platform::readFileBytes(audioURL);
  if (!bytes || bytes->empty()) throw TranscriptionError(Kind::invalidAudioFile);
  return std::move(*bytes);
}

void checkAudioFile(const std::filesystem::path& audioURL) {
  std::error_code ec;
  auto status = std::filesystem::status(audioURL, ec);
  if (!std::filesystem::exists(status)) throw TranscriptionError(Kind::audioFileNotFound);
  if (!std::filesystem::is_regular_file(status)) throw TranscriptionError(Kind::invalidAudioFile);
  std::ifstream file(audioURL, std::ios::binary);
  // peek reads one character without loading the recording: end of file at once means an empty
  // file, and a stream that failed to open means an unreadable one.
  if (!file || file.peek() == std::ifstream::traits_type::eof()) throw TranscriptionError(Kind::invalidAudioFile);
}

std::optional<std::string> providerMessage(std::string_view body) {
  // The shapes shared with the text services go first; the speech-only ones below are tried only
  // when those give nothing.
  if (auto message = textservice::providerErrorMessage(body)) return message;
  auto parsed = tryParse(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  if (auto message = textMember(*parsed, "err_msg")) return message;
  if (auto detail = parsed->find("detail"); detail != parsed->end()) {
    if (detail->is_string()) return detail->get<std::string>();
    if (auto message = textMember(*detail, "message")) return message;
  }
  return std::nullopt;
}

TranscriptionError statusError(int status, std::string_view body, std::optional<std::string> retryAfter) {
  // The key check comes before the others because Google reports a bad key with a status that
  // would otherwise end as a plain serverError.
  if (status == 401 || status == 403 || textservice::isGoogleInvalidKey(status, body))
    return TranscriptionError(Kind::apiKeyInvalid);
  if (status == 429) {
    std::optional<std::int64_t> seconds;
    if (retryAfter) seconds = retryAfterSeconds(*retryAfter);
    return TranscriptionError::rateLimited(seconds.value_or(kDefaultRetryAfterSeconds));
  }
  return TranscriptionError::serverError(status, providerMessage(body));
}

TranscriptionError remapUploadError(const TranscriptionError& error) {
  if (error.kind() != Kind::serverError) return error;
  // An error without a message is mapped as an empty body. There is no Retry-After to pass on, so
  // an upload refused with 429 gets the default wait.
  return statusError(static_cast<int>(error.statusCode()), error.serverMessage().value_or(std::string()),
                     std::nullopt);
}

URLRequest makeRequest(std::string method, std::string url, const HTTPHeaders& headers,
                       std::optional<platform::Bytes> body, double timeout) {
  URLRequest request;
  request.url = std::move(url);
  request.httpMethod = std::move(method);
  request.timeoutInterval = timeout;
  for (auto& [name, value] : headers) {
    // One bad header refuses the whole request. The error text names neither the header nor its
    // value, which may be the API key.
    if (!isValidHeaderName(name) || !isValidHeaderValue(value))
      throw TranscriptionError::networkError("Invalid request header");
    request.setValue(value, name);
  }
  request.httpBody = std::move(body);
  return request;
}

asio::awaitable<Json> sendForJSON(HTTPClient& client, URLRequest request, std::string providerName) {
  auto [bytes, response] = co_await client.data(request);
  const std::string_view text = bodyText(bytes);
  // text still views bytes here; both live in the coroutine frame until it ends.
  if (response.statusCode < 200 || response.statusCode > 299)
    throw statusError(response.statusCode, text, response.value("Retry-After"));
  auto parsed = tryParse(text);
  if (!parsed || !parsed->is_object()) throw unparsable(providerName);
  co_return std::move(*parsed);
}

std::optional<URLRequest> keyCheckRequest(std::string url, const HTTPHeaders& headers) {
  try {
    return makeRequest("GET", std::move(url), headers, std::nullopt, kShortRequestTimeout);
  } catch (const TranscriptionError&) {
    return std::nullopt;
  }
}

asio::awaitable<void> checkKey(HTTPClient& client, std::string_view key, std::optional<URLRequest> request) {
  // The empty key is tested before the request, so a user without a key is told that it is missing
  // and not that a header is invalid.
  if (key.empty()) throw TranscriptionError(Kind::apiKeyMissing);
  if (!request) throw TranscriptionError::networkError("Invalid request header");
  auto [bytes, response] = co_await client.data(*request);
  if (response.statusCode < 200 || response.statusCode > 299)
    throw statusError(response.statusCode, bodyText(bytes), response.value("Retry-After"));
}

asio::awaitable<bool> accepts(asio::awaitable<void> check) {
  bool accepted = false;
  try {
    // An asio awaitable starts only when awaited, so the check runs inside this try and its
    // exceptions end here as false.
    co_await std::move(check);
    accepted = true;
  } catch (...) {
    accepted = false;
  }
  co_return accepted;
}

asio::awaitable<bool> answersSuccess(HTTPClient& client, URLRequest request) {
  bool accepted = false;
  try {
    auto [bytes, response] = co_await client.data(request);
    accepted = response.statusCode >= 200 && response.statusCode <= 299;
  } catch (...) {
    accepted = false;
  }
  co_return accepted;
}

std::string transcriptionModel(const AIProviderConfig& config) {
  if (config.transcriptionModel && !config.transcriptionModel->empty()) return *config.transcriptionModel;
  return defaultSTTModel(config.provider).value_or(std::string());
}

TranscriptionError unparsable(std::string_view providerName) {
  return TranscriptionError::unexpectedResponse("Failed to parse " + std::string(providerName) + " response");
}

bool hasText(std::string_view text) {
  // The unsigned char matters: isspace is undefined for negative values, which the bytes of
  // non-ASCII UTF-8 text would be where char is signed.
  for (unsigned char c : text)
    if (!std::isspace(c)) return true;
  return false;
}

}  // namespace orvale::speechservice
