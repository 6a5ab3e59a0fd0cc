#pragma once
// The shared HTTP path of the cloud formatting, translation and embedding services and of the
// batch transcription upload: JSON POST, multipart upload with retries, raw requests and
// server-sent-event streams. Every failure the client itself detects is a
// TranscriptionError; JSON keys are converted camel case <-> snake case on the way.
//
// Caller headers and multipart names are checked: a CR, LF or NUL in a header or in a form
// field or file name is refused before anything is sent. Headers, keys and bodies are never
// written to any log.

#include "core/models/TranscriptionError.h"
#include "core/networking/AsyncStream.h"
#include "core/networking/SSEEvent.h"
#include "core/networking/URLSession.h"
#include "platform/Clock.h"
#include "platform/json/JSONFwd.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace orvale {

using HTTPHeaders = std::map<std::string, std::string>;
using SSEStream = AsyncStream<SSEEvent>;

class HTTPClient {
public:
  using Json = platform::json::Json;
  // Where the client's network diagnostics go (the process's standard output by default,
  // never the shared log).
  using Console = std::function<void(const std::string&)>;

  // The pause before each new upload attempt after a retryable failure.
  static constexpr double uploadRetryPause = 0.5;

  explicit HTTPClient(URLSession& session, platform::Clock& clock = platform::Clock::system(), Console console = {});
  static HTTPClient& shared();
  // The session the client's requests go through, for a service that speaks over it itself.
  URLSession& session() const { return session_; }

  // JSON POST: `body.toJSON()` with keys in snake case; a 2xx answer is decoded with keys in
  // camel case into `Response::fromJSON`. Throws TranscriptionError (transport, status) or
  // json::DecodingError (a 2xx body that does not decode); the body's own encoding error is
  // thrown before anything is sent.
  template <class Response, class Body>
  asio::awaitable<Response> post(const std::string& url, const Body& body, const HTTPHeaders& headers, double timeout) {
    auto encoded = body.toJSON();
    auto decoded = co_await postJSON(url, encoded, headers, timeout);
    co_return Response::fromJSON(decoded);
  }
  // The same over JSON values (keys converted both ways).
  asio::awaitable<Json> postJSON(const std::string& url, const Json& body, const HTTPHeaders& headers, double timeout);

  // Multipart upload of one file and text fields with up to `maxRetries` retries; the answer
  // as text. `initialTimeout` and `processingTimeout` are accepted and have no effect: the
  // only time-out is `timeout`. Throws TranscriptionError, or std::filesystem::filesystem_error
  // when the file cannot be read (nothing is sent then).
  asio::awaitable<std::string> uploadForText(const std::string& url, const std::filesystem::path& fileURL,
                                             const std::string& fileFieldName,
                                             const std::map<std::string, std::string>& fields,
                                             const HTTPHeaders& headers, double timeout, double initialTimeout,
                                             double processingTimeout, int maxRetries);

  // Sends a prepared request; body and response whatever the status. Throws TranscriptionError.
  asio::awaitable<std::pair<platform::Bytes, HTTPURLResponse>> data(const URLRequest& request);

  // Finds the provider's own message in an error reply's body; nothing when it holds none.
  using ErrorMessageReader = std::function<std::optional<std::string>(std::string_view body)>;

  // JSON POST whose answer is a server-sent-event stream. Returns at once; the request
  // starts right away. The stream ends normally at the end of the body or at "[DONE]"; with
  // TranscriptionError serverError (status, the message `errorMessage` finds in the reply's
  // body, else "Streaming request failed") for a non-2xx head;
  // with the transport's URLError unchanged when the transfer fails (dataLengthExceedsMaximum
  // when one line grows beyond SSEParser::maxLineBytes); with the body's encoding
  // error (nothing sent). Dropping the stream cancels the transfer.
  template <class Body>
  asio::awaitable<SSEStream> streamPost(const std::string& url, const Body& body, const HTTPHeaders& headers,
                                        double timeout, ErrorMessageReader errorMessage = {}) {
    // Not a coroutine: the encoding error is caught in plain code and handed to the stream.
    try {
      return streamPostJSON(url, body.toJSON(), headers, timeout, std::move(errorMessage));
    } catch (...) {
      return failedStream(StreamFailure::current());
    }
  }
  asio::awaitable<SSEStream> streamPostJSON(const std::string& url, Json body, HTTPHeaders headers, double timeout,
                                            ErrorMessageReader errorMessage = {});

  // The most of an error reply's body that is read for its message.
  static constexpr std::size_t maxErrorBodyBytes = 64 * 1024;
  // The most of a whole answer each kind of request accepts (far above any real one; a larger
  // body fails the request instead of growing the process): JSON answers, chat completions
  // and model lists among them, and the text of an uploaded recording's transcript, which for
  // hours of audio with word timings runs to megabytes.
  static constexpr std::size_t maxJSONResponseBytes = 32 * 1024 * 1024;
  static constexpr std::size_t maxTranscriptResponseBytes = 64 * 1024 * 1024;

  // The multipart body and its Content-Type as the upload sends them (exposed for tests).
  struct MultipartBody {
    std::string contentType;
    platform::Bytes bytes;
  };
  static MultipartBody multipartBody(const std::string& boundary, const std::filesystem::path& fileURL,
                                     const platform::Bytes& file, const std::string& fileFieldName,
                                     const std::map<std::string, std::string>& fields);
  // Media type of an upload by file extension (compared in lower case).
  static std::string mimeType(const std::filesystem::path& fileURL);

private:
  static asio::awaitable<SSEStream> failedStream(StreamFailure failure);
  // The request, or the error that refused it (never thrown from inside a coroutine).
  StreamFailure tryJSONRequest(URLRequest& out, const std::string& url, const Json& body,
                                    const HTTPHeaders& headers, double timeout, bool eventStream) const;
  URLRequest jsonRequest(const std::string& url, const Json& body, const HTTPHeaders& headers, double timeout,
                         bool eventStream) const;
  asio::awaitable<std::string> uploadAttempt(const URLRequest& request, std::shared_ptr<const platform::Bytes> body);
  void log(const std::string& line) const;

  URLSession& session_;
  platform::Clock& clock_;
  Console console_;
};

// The TranscriptionError a transport failure is reported as.
TranscriptionError translateTransportError(const URLError& error);

}  // namespace orvale
