#pragma once
// A small WebSocket client for the live speech services: ws:// and wss:// (TLS with the peer's
// certificate and host name verified, SNI sent), extra upgrade headers, text and binary
// messages sent in the order they were queued, a receive loop that hands every message and
// the end of the connection to its owner, and closing with a chosen code.
//
// Everything runs on the executor the client is made with (serialised through a strand), so
// the caller's loop is never blocked. `sendText`, `sendBinary` and `close` may be called from
// any thread; the events are delivered on that executor. Headers are never logged.

#include "platform/Bytes.h"
#include "platform/Clock.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace orvale {

namespace asio = boost::asio;

// Why opening a WebSocket failed.
class WebSocketError : public std::exception {
public:
  enum class Kind {
    invalidRequest,   // the URL or a header cannot be sent
    connectionFailed, // name resolution, TCP, TLS or the connection dropped during the upgrade
    timedOut,         // the upgrade did not complete within the time-out
    upgradeRejected,  // the server answered the upgrade with an HTTP status other than 101
  };

  WebSocketError(Kind kind, std::string message, int statusCode = 0, std::string body = {});

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  // For upgradeRejected: the HTTP status and the response body as received.
  int statusCode() const { return statusCode_; }
  const std::string& body() const { return body_; }

  const char* what() const noexcept override { return message_.c_str(); }

private:
  Kind kind_;
  std::string message_;
  int statusCode_;
  std::string body_;
};

class WebSocketClient : public std::enable_shared_from_this<WebSocketClient> {
public:
  using Headers = std::map<std::string, std::string>;

  // What the owner hears once the connection is open. Exactly one of `onClose` and `onDrop`
  // ends the connection.
  struct Events {
    std::function<void(std::string text)> onText;
    std::function<void(platform::Bytes data)> onBinary;
    // The closing handshake finished: the peer's close code and reason, or (when this side
    // closed first) the code this side sent.
    std::function<void(int code, std::string reason)> onClose;
    // The connection ended without a closing handshake (reset, end of stream, protocol error).
    std::function<void(std::string message)> onDrop;
  };

  // The time-out used by `open` unless another is given.
  static constexpr double defaultOpenTimeout = 10.0;

  static std::shared_ptr<WebSocketClient> make(asio::any_io_executor executor,
                                               platform::Clock& clock = platform::Clock::system());
  ~WebSocketClient();
  WebSocketClient(const WebSocketClient&) = delete;
  WebSocketClient& operator=(const WebSocketClient&) = delete;

  // Connects and performs the upgrade within `timeout` of the client's clock. Throws
  // WebSocketError. A client is opened once.
  asio::awaitable<void> open(std::string url, Headers headers, Events events,
                             platform::Clock::Duration timeout = platform::seconds(defaultOpenTimeout));

  // Queued behind everything sent before; dropped once a close is queued or the connection ended.
  void sendText(std::string text);
  void sendBinary(platform::Bytes data);
  // Starts the closing handshake after the queued messages with this code and reason.
  void close(int code, std::string reason = {});
  // Ends the connection at once without a closing handshake, and no further events arrive.
  void abort();

  // True from a successful `open` until the connection ends or a close is queued.
  bool isOpen() const;

  struct Impl;

private:
  explicit WebSocketClient(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace orvale
