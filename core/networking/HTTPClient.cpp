/*
 * Builds and sends HTTP requests over a URLSession and turns what goes wrong into
 * TranscriptionError. JSON calls go through jsonRequest, which checks headers and converts keys,
 * then data(), and the answer's keys are converted back. Uploads build the multipart body once and
 * share it between attempts: uploadAttempt classifies one attempt's outcome, uploadForText decides
 * whether to pause and go again. Streaming calls hand back a stream whose producer coroutine reads
 * the reply and feeds it events; there, transport errors are left untranslated.
 */
#include "core/networking/HTTPClient.h"

#include "core/LogSanitizer.h"
#include "core/networking/KeyConversion.h"
#include "core/networking/SSEParser.h"
#include "platform/store/Containers.h"
#include "platform/UUID.h"
#include "platform/json/JSONCoding.h"

#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <system_error>

namespace orvale {

using platform::Bytes;
using Kind = TranscriptionError::Kind;

namespace {

// The first bad name or value refuses the whole request. The error text repeats neither, so a
// header's content does not travel with it.
void checkHeaders(const HTTPHeaders& headers) {
  for (auto& [name, value] : headers)
    if (!isValidHeaderName(name) || !isValidHeaderValue(value))
      throw TranscriptionError::networkError("Invalid request header");
}

// The length 3 is needed: a view made from the bare literal would end at the NUL and look only for
// CR and LF. A CR or LF would end the part's header line early.
bool isSafeMultipartName(std::string_view name) {
  return name.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// A quoted Content-Disposition parameter: quotation marks and backslashes are escaped.
std::string quotedParameter(std::string_view text) {
  // For example, the three characters a"b come out as "a\"b". CR, LF and NUL pass through
  // unchanged here; uploadForText refuses them before the body is built.
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// Only text that is not valid UTF-8 is replaced; an empty body stays an empty string.
std::string textOrUnknown(const Bytes& body) {
  std::string text(body.begin(), body.end());
  return isValidUTF8(text) ? text : std::string("Unknown error");
}

// An error reply's text with the credentials the request carried masked: a provider may echo a
// key it refuses ("Incorrect API key provided: ..."), and a short key is not among the secrets
// the log masks by itself.
std::string withoutRequestCredentials(std::string text, const HeaderFields& headers) {
  for (const auto& [name, value] : headers) {
    // Header names are case-insensitive, so they are compared in lower case. The cast to unsigned
    // char matters because std::tolower is undefined for negative values.
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view credential = value;
    if (lower == "authorization") {
      // "Bearer x", "Token x", "DeepL-Auth-Key x": the credential is what follows the scheme.
      if (const auto space = credential.find(' '); space != std::string_view::npos) credential.remove_prefix(space + 1);
    } else if (!lower.ends_with("key") && !lower.ends_with("token")) {
      // Names such as x-goog-api-key and xi-api-key pass the suffix test; Content-Type does not,
      // so its value stays readable where a reply quotes it.
      continue;
    }
    // The masked text is the input of the next round, so a request with several credentials has
    // each of them masked.
    text = LogSanitizer::maskCredential(text, credential);
  }
  return text;
}

// The UTF-8 check comes first, so masking works on valid text. The request is passed in only for
// its headers.
TranscriptionError statusError(int status, const Bytes& body, const URLRequest& request) {
  return TranscriptionError::serverError(status, withoutRequestCredentials(textOrUnknown(body), request.allHTTPHeaderFields()));
}

bool isSuccess(int status) { return status >= 200 && status <= 299; }

// Asio reports a cancelled operation with this code, which callers must tell apart from a real
// failure.
bool isAbort(const boost::system::system_error& e) {
  return e.code() == boost::asio::error::operation_aborted;
}

}  // namespace

// The kind chosen here is what uploadForText later asks about when it decides on a retry. Codes
// without a case of their own keep only their description, as networkError.
TranscriptionError translateTransportError(const URLError& error) {
  switch (error.code()) {
    case URLError::Code::notConnectedToInternet:
    case URLError::Code::networkConnectionLost:
      return TranscriptionError(Kind::networkUnavailable);
    case URLError::Code::timedOut:
      return TranscriptionError(Kind::networkTimeout);
    case URLError::Code::cancelled:
      return TranscriptionError(Kind::cancelled);
    default:
      return TranscriptionError::networkError(error.localizedDescription());
  }
}

HTTPClient::HTTPClient(URLSession& session, platform::Clock& clock, Console console)
    : session_(session), clock_(clock), console_(std::move(console)) {
  // Calling an empty std::function throws, so a missing console is replaced once here and log()
  // need not test for it.
  if (!console_) console_ = [](const std::string& line) { std::cout << line << std::endl; };
}

HTTPClient& HTTPClient::shared() {
  // Created on the first call, with the default clock and console; the language guarantees a
  // single initialisation even when threads race to it.
  static HTTPClient client(URLSession::shared());
  return client;
}

// The client's diagnostics go through this method, so no line reaches the console without the
// sanitizer.
void HTTPClient::log(const std::string& line) const { console_(LogSanitizer::sanitize(line)); }

URLRequest HTTPClient::jsonRequest(const std::string& url, const Json& body, const HTTPHeaders& headers,
                                   double timeout, bool eventStream) const {
  checkHeaders(headers);
  URLRequest request;
  request.url = url;
  request.httpMethod = "POST";
  request.setValue("application/json", "Content-Type");
  if (eventStream) request.setValue("text/event-stream", "Accept");
  request.timeoutInterval = timeout;
  request.maximumResponseBytes = maxJSONResponseBytes;
  // Set after the defaults, so a caller's header replaces the client's Content-Type or Accept.
  for (auto& [name, value] : headers) request.setValue(value, name);
  // Conversion and encoding can throw. Nothing has been sent at this point, so such an error
  // concerns the body alone.
  request.httpBody = platform::bytesFromString(platform::json::dumpJSON(KeyConversion::toSnakeCaseKeys(body)));
  return request;
}

asio::awaitable<std::pair<Bytes, HTTPURLResponse>> HTTPClient::data(const URLRequest& request) {
  try {
    co_return co_await session_.data(request);
  } catch (const URLError& e) {
    throw translateTransportError(e);
  } catch (const TranscriptionError&) {
    // Already the right type, so it passes unchanged ahead of the general handlers below.
    throw;
  } catch (const boost::system::system_error& e) {
    // Kept apart from networkError so that callers can recognise their own cancellation.
    if (isAbort(e)) throw TranscriptionError(Kind::cancelled);
    throw TranscriptionError::networkError(e.what());
  } catch (const std::exception& e) {
    throw TranscriptionError::networkError(e.what());
  }
}

asio::awaitable<HTTPClient::Json> HTTPClient::postJSON(const std::string& url, const Json& body,
                                                      const HTTPHeaders& headers, double timeout) {
  URLRequest request = jsonRequest(url, body, headers, timeout, false);
  auto [bytes, response] = co_await data(request);
  // The status is checked before parsing: a 502 with an HTML page must become a serverError, not a
  // decoding error.
  if (!isSuccess(response.statusCode)) throw statusError(response.statusCode, bytes, request);
  // Parses the bytes in place through a view, which is valid because they live in this coroutine's
  // frame. An empty 2xx body is not JSON and fails here.
  auto parsed = platform::json::parseJSON(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  co_return KeyConversion::fromSnakeCaseKeys(parsed);
}

std::string HTTPClient::mimeType(const std::filesystem::path& fileURL) {
  std::string ext = fileURL.extension().string();
  // Drops the leading dot: "clip.M4A" gives ".M4A", then "M4A", then "m4a". A name without an
  // extension stays empty and ends as application/octet-stream.
  if (!ext.empty()) ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == "m4a") return "audio/m4a";
  if (ext == "mp3") return "audio/mpeg";
  if (ext == "wav") return "audio/wav";
  if (ext == "webm") return "audio/webm";
  if (ext == "mp4") return "audio/mp4";
  if (ext == "ogg") return "audio/ogg";
  if (ext == "flac") return "audio/flac";
  return "application/octet-stream";
}

HTTPClient::MultipartBody HTTPClient::multipartBody(const std::string& boundary, const std::filesystem::path& fileURL,
                                                    const Bytes& file, const std::string& fileFieldName,
                                                    const std::map<std::string, std::string>& fields) {
  const std::string crlf = "\r\n";
  std::string text;
  // A std::map iterates in key order, so fields are sent sorted by name: "language" before
  // "model".
  for (auto& [name, value] : fields) {
    text += "--" + boundary + crlf;
    text += "Content-Disposition: form-data; name=" + quotedParameter(name) + crlf + crlf;
    text += value + crlf;
  }
  text += "--" + boundary + crlf;
  // Only the last path component is sent, never the directories above it.
  text += "Content-Disposition: form-data; name=" + quotedParameter(fileFieldName) +
          "; filename=" + quotedParameter(fileURL.filename().string()) + crlf;
  text += "Content-Type: " + mimeType(fileURL) + crlf + crlf;
  MultipartBody out;
  out.contentType = "multipart/form-data; boundary=" + boundary;
  // The 8 covers the closing line beyond its boundary: CRLF, two hyphens, two hyphens and CRLF,
  // two bytes each. The vector therefore allocates once.
  out.bytes.reserve(text.size() + file.size() + boundary.size() + 8);
  out.bytes.insert(out.bytes.end(), text.begin(), text.end());
  out.bytes.insert(out.bytes.end(), file.begin(), file.end());
  // The first CRLF belongs to the delimiter, not to the file's content; the hyphens after the
  // boundary mark the end of the whole body.
  std::string closing = crlf + "--" + boundary + "--" + crlf;
  out.bytes.insert(out.bytes.end(), closing.begin(), closing.end());
  return out;
}

asio::awaitable<std::string> HTTPClient::uploadForText(const std::string& url, const std::filesystem::path& fileURL,
                                                       const std::string& fileFieldName,
                                                       const std::map<std::string, std::string>& fields,
                                                       const HTTPHeaders& headers, double timeout,
                                                       double /*initialTimeout*/, double /*processingTimeout*/,
                                                       int maxRetries) {
  checkHeaders(headers);
  // Covers the names that are written into a part's header line. The check runs before the file is
  // read.
  bool namesSafe = isSafeMultipartName(fileFieldName) && isSafeMultipartName(fileURL.filename().string());
  for (auto& [name, value] : fields) namesSafe = namesSafe && isSafeMultipartName(name);
  if (!namesSafe) throw TranscriptionError::networkError("Invalid form field or file name");

  // One boundary serves every attempt, because the header and the shared body must agree on it.
  const std::string boundary = platform::UUID::random().uuidString();
  URLRequest request;
  request.url = url;
  request.httpMethod = "POST";
  request.setValue("multipart/form-data; boundary=" + boundary, "Content-Type");
  request.timeoutInterval = timeout;
  request.maximumResponseBytes = maxTranscriptResponseBytes;
  for (auto& [name, value] : headers) request.setValue(value, name);

  auto file = platform::readFileBytes(fileURL);
  if (!file) {
    // The read reports no reason, so one is derived: a file that exists counts as unreadable,
    // otherwise as missing.
    std::error_code ec = std::filesystem::exists(fileURL) ? std::make_error_code(std::errc::permission_denied)
                                                          : std::make_error_code(std::errc::no_such_file_or_directory);
    throw std::filesystem::filesystem_error("cannot read the file to upload", fileURL, ec);
  }
  // Shared and constant, so retries send identical bytes without copying them or reading the file
  // again.
  auto body = std::make_shared<const Bytes>(multipartBody(boundary, fileURL, *file, fileFieldName, fields).bytes);

  // A negative count is treated as 0, so there is always a first attempt. With maxRetries 2 the
  // attempts are 0, 1 and 2.
  const int lastAttempt = std::max(maxRetries, 0);
  for (int attempt = 0;; ++attempt) {
    if (attempt > 0) log("📤 Upload retry attempt " + std::to_string(attempt) + "/" + std::to_string(maxRetries));
    // A task cancelled during the pause: this attempt fails as cancelled (asio would
    // otherwise refuse the next co_await with an error of its own).
    auto cancellation = co_await asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != asio::cancellation_type::none) throw TranscriptionError(Kind::cancelled);
    // Kept outside the handler because co_await is not allowed inside a catch block, and the pause
    // needs one.
    std::optional<TranscriptionError> failure;
    try {
      co_return co_await uploadAttempt(request, body);
    } catch (const TranscriptionError& e) {
      // Failures that a retry cannot help leave at once, without a pause.
      if (!e.isRetryable()) throw;
      failure = e;
    }
    try {
      co_await clock_.sleepFor(platform::seconds(uploadRetryPause));
    } catch (const boost::system::system_error&) {
      // Cancelled: the pause ends at once and the next attempt reports the cancellation.
    }
    // Tested after the pause, so the last failure waits too: maxRetries 0 means one attempt, one
    // pause, then the throw.
    if (attempt >= lastAttempt) throw *failure;
  }
}

asio::awaitable<std::string> HTTPClient::uploadAttempt(const URLRequest& request,
                                                       std::shared_ptr<const Bytes> body) {
  auto cancellation = co_await asio::this_coro::cancellation_state;
  if (cancellation.cancelled() != asio::cancellation_type::none) throw TranscriptionError(Kind::cancelled);

  log("📤 HTTPClient: Starting upload (" + std::to_string(body->size()) + " bytes)...");
  std::pair<Bytes, HTTPURLResponse> result;
  // The handlers only record the failure; it is thrown once, after the try block.
  std::optional<TranscriptionError> failure;
  try {
    result = co_await session_.upload(request, body);
  } catch (const URLError& e) {
    log("❌ HTTPClient: Upload failed with URLError: " + std::to_string(e.errorCode()) + " - " +
        e.localizedDescription());
    failure = translateTransportError(e);
  } catch (const boost::system::system_error& e) {
    // A cancellation is recorded without a log line, unlike the other failures.
    if (!isAbort(e)) {
      log(std::string("❌ HTTPClient: Upload failed with error: ") + e.what());
      failure = TranscriptionError::networkError(e.what());
    } else {
      failure = TranscriptionError(Kind::cancelled);
    }
  } catch (const std::exception& e) {
    log(std::string("❌ HTTPClient: Upload failed with error: ") + e.what());
    failure = TranscriptionError::networkError(e.what());
  }
  if (failure) throw *failure;
  auto& [bytes, response] = result;
  log("📥 HTTPClient: Upload complete, received " + std::to_string(bytes.size()) + " bytes");
  if (!isSuccess(response.statusCode)) throw statusError(response.statusCode, bytes, request);
  std::string text(bytes.begin(), bytes.end());
  // Bytes that are not UTF-8 count as no transcript. A body that is really empty is valid and is
  // returned as empty text.
  if (!isValidUTF8(text)) throw TranscriptionError(Kind::emptyResponse);
  co_return text;
}

// Exists for streamPost, which is not a coroutine and so cannot await the executor that a stream
// needs.
asio::awaitable<SSEStream> HTTPClient::failedStream(StreamFailure failure) {
  co_return SSEStream::failed(co_await asio::this_coro::executor, std::move(failure));
}

// An empty StreamFailure means success. On failure `out` keeps its previous value, so callers must
// test the result first.
StreamFailure HTTPClient::tryJSONRequest(URLRequest& out, const std::string& url, const Json& body,
                                         const HTTPHeaders& headers, double timeout, bool eventStream) const {
  try {
    out = jsonRequest(url, body, headers, timeout, eventStream);
    return {};
  } catch (...) {
    return StreamFailure::current();
  }
}

// Body and headers are taken by value because the coroutine starts only when awaited, after
// streamPost's temporary JSON is gone. The url is a reference and must live until then.
asio::awaitable<SSEStream> HTTPClient::streamPostJSON(const std::string& url, Json body, HTTPHeaders headers,
                                                      double timeout, ErrorMessageReader errorMessage) {
  auto executor = co_await asio::this_coro::executor;
  URLRequest request;
  StreamFailure requestError = tryJSONRequest(request, url, body, headers, timeout, true);
  if (requestError) co_return SSEStream::failed(executor, std::move(requestError));

  // The producer captures the session, not the client, so the session is what must outlive the
  // stream.
  URLSession* session = &session_;
  co_return SSEStream::start(executor, [session, request, errorMessage = std::move(errorMessage)](
                                            SSEStream::Continuation out) -> asio::awaitable<void> {
    // No translation here, unlike data(): a transport error leaves the producer as the session
    // threw it.
    auto [head, body] = co_await session->bytes(request);
    if (!isSuccess(head.statusCode)) {
      std::optional<std::string> message;
      if (errorMessage) {
        // The error body is read only when there is a reader for it, and only up to the limit.
        std::string text = co_await body->readPrefix(maxErrorBodyBytes);
        message = errorMessage(text);
        if (message) message = withoutRequestCredentials(std::move(*message), request.allHTTPHeaderFields());
      }
      // Recorded rather than thrown here: GCC 12 can free an exception thrown inside a
      // coroutine while it is still referenced.
      out.fail(TranscriptionError::serverError(head.statusCode, message.value_or("Streaming request failed")));
      co_return;
    }
    // One parser for the whole stream, since an event may be split across pieces.
    SSEParser parser;
    while (auto piece = co_await body->next()) {
      auto parsed = parser.append(*piece);
      // Events are delivered before the two end conditions are looked at, so those that share a
      // piece with the end marker still arrive. A false yield ends the producer.
      for (auto& event : parsed.events)
        if (!co_await out.yield(std::move(event))) co_return;
      if (parsed.done) co_return;
      if (parsed.lineTooLong) {
        out.fail(URLError(URLError::Code::dataLengthExceedsMaximum,
                          "An event of the stream is larger than this client accepts."));
        co_return;
      }
    }
  });
}

}  // namespace orvale
