#pragma once
// The URL loading session: HTTP and HTTPS requests over libcurl's multi interface, driven by
// one transfer thread per session. Awaiting coroutines are resumed on their own executor.
// Each request has an idle time-out (the exchange fails when no data moves for that long,
// it does not bound the whole exchange) and is cancelled when the awaiting operation is.
// Only http and https are fetched, redirects are bounded and TLS is always verified. A redirect
// is followed only to the same origin (scheme, host and port): the request's headers carry
// keys and its body the user's audio or text, and neither may reach a host the caller did not
// name. A redirect elsewhere ends the exchange with that 3xx response (its head, no body).

#include "platform/Bytes.h"

#include <boost/asio/awaitable.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvale {

namespace asio = boost::asio;

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

// True when a header name is a plain token and a value holds no CR, LF or NUL (either would
// let a caller's text start a header or a request of its own).
bool isValidHeaderName(std::string_view name);
bool isValidHeaderValue(std::string_view value);

struct URLRequest {
  // The most of a response body `data` and `upload` keep unless a request says otherwise.
  static constexpr std::size_t defaultMaximumResponseBytes = 64 * 1024 * 1024;

  std::string url;
  std::string httpMethod = "GET";
  double timeoutInterval = 60;  // idle time-out in seconds: no byte sent or received for so long
  std::optional<platform::Bytes> httpBody;
  // A whole body larger than this (announced or arriving) fails the exchange with
  // dataLengthExceedsMaximum instead of growing the process. Streams (`bytes`) are not capped.
  std::size_t maximumResponseBytes = defaultMaximumResponseBytes;

  // Sets a header; replaces one of the same name (compared without regard to case).
  // Throws std::invalid_argument for a name or value that fails the checks above.
  void setValue(std::string_view value, std::string_view field);
  std::optional<std::string> value(std::string_view field) const;
  const HeaderFields& allHTTPHeaderFields() const { return headers_; }

private:
  HeaderFields headers_;
};

struct HTTPURLResponse {
  std::string url;  // the URL that answered (after redirects)
  int statusCode = 0;
  HeaderFields headerFields;
  std::optional<std::string> value(std::string_view field) const;
};

// A transport failure.
class URLError : public std::exception {
public:
  enum class Code : int {
    unknown = -1,
    cancelled = -999,
    badURL = -1000,
    timedOut = -1001,
    unsupportedURL = -1002,
    cannotFindHost = -1003,
    cannotConnectToHost = -1004,
    networkConnectionLost = -1005,
    httpTooManyRedirects = -1007,
    notConnectedToInternet = -1009,
    badServerResponse = -1011,
    dataLengthExceedsMaximum = -1103,
    responseCutOff = -1110,  // the connection ended before the whole body came
    secureConnectionFailed = -1200,
  };
  URLError(Code code, std::string localizedDescription);
  Code code() const { return code_; }
  int errorCode() const { return static_cast<int>(code_); }
  const std::string& localizedDescription() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

private:
  Code code_;
  std::string description_;
};

class URLSession;

// A response body read as it arrives, after its head. Dropping it cancels the transfer. What
// arrived and was not read yet is held up to kBufferedBytes: past that the transfer waits
// (nothing more is taken from the connection) until the reader has taken most of it.
class ByteStream {
public:
  static constexpr std::size_t kBufferedBytes = std::size_t{4} << 20;
  struct State;
  explicit ByteStream(std::shared_ptr<State> state);
  ~ByteStream();
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;

  // The next piece of the body, or nothing at its end. Throws URLError when the transfer
  // fails; cancelling the awaiting operation cancels the transfer.
  asio::awaitable<std::optional<std::string>> next();
  // The body's first `limit` bytes or fewer: what an error reply says. A transfer that fails
  // part-way gives what arrived before it; nothing is thrown.
  asio::awaitable<std::string> readPrefix(std::size_t limit);
  // What arrived and waits to be read.
  std::size_t bufferedBytes() const;
  // Whether the transfer waits for the reader (the buffer is full).
  bool isWaitingForReader() const;

private:
  std::shared_ptr<State> state_;
};

class URLSession {
public:
  struct Configuration {
    long maximumRedirects = 10;
    std::string userAgent = "Orvale/0.1";
    // For tests against local TLS peers: a PEM file of the authorities trusted instead of the
    // system's (empty: the system's), and "host:port:address:port" entries that send a named
    // host's connections to another address. Certificates are still checked against the URL's
    // host name.
    std::string caFile;
    std::vector<std::string> connectTo;
  };

  URLSession();
  explicit URLSession(Configuration configuration);
  ~URLSession();  // cancels every transfer still running and stops the transfer thread
  URLSession(const URLSession&) = delete;
  URLSession& operator=(const URLSession&) = delete;

  // The process-wide session, created on first use.
  static URLSession& shared();

  // The whole response, whatever its status. Throws URLError.
  asio::awaitable<std::pair<platform::Bytes, HTTPURLResponse>> data(const URLRequest& request);
  // The same with `body` sent from memory as the request body (the request's own body is
  // ignored); one body can be handed to any number of uploads.
  asio::awaitable<std::pair<platform::Bytes, HTTPURLResponse>> upload(const URLRequest& request,
                                                                      std::shared_ptr<const platform::Bytes> body);
  // The response head as soon as it arrives, and its body as a stream. Throws URLError when
  // the transfer fails before the head.
  asio::awaitable<std::pair<HTTPURLResponse, std::unique_ptr<ByteStream>>> bytes(const URLRequest& request);

  struct Impl;

private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace orvale
