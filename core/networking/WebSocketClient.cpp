/*
 * Carries one WebSocket connection over plain TCP or TLS, from URL parsing to the closing
 * handshake. Public calls only post closures to a strand, and the connection's state is changed
 * there, so it needs no lock; the atomic open flag is the exception. Opening races name lookup,
 * connect, TLS and the HTTP upgrade against a time-out, then starts a read loop and flushes what
 * was queued meanwhile. Sends pass through one queue drained by a single write loop, while the
 * read loop delivers messages and reports how the connection ended. Coroutines and closures share
 * ownership of the state, so it can outlive the client object.
 */
#include "core/networking/WebSocketClient.h"

#include "core/networking/URLSession.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <atomic>
#include <deque>
#include <type_traits>

namespace orvale {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using WebSocketKind = WebSocketError::Kind;

WebSocketError::WebSocketError(WebSocketKind kind, std::string message, int statusCode, std::string body)
    : kind_(kind), message_(std::move(message)), statusCode_(statusCode), body_(std::move(body)) {}

namespace {

using Strand = asio::strand<asio::any_io_executor>;
using PlainSocket = websocket::stream<beast::tcp_stream>;
using TLSSocket = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;
// Errors come back as the first tuple element instead of being thrown, so each step can turn them
// into its own WebSocketError or end its loop.
constexpr auto asTuple = asio::as_tuple(asio::use_awaitable);

struct ParsedURL {
  bool secure = false;
  std::string host;        // without brackets
  std::string port;
  std::string hostHeader;  // host, with the port when it is not the scheme's default
  std::string target;      // path and query, at least "/"
};

ParsedURL parseURL(const std::string& url) {
  auto bad = [&] { return WebSocketError(WebSocketKind::invalidRequest, "Invalid WebSocket URL"); };
  ParsedURL out;
  std::string_view rest(url);
  if (rest.starts_with("wss://")) {
    out.secure = true;
    rest.remove_prefix(6);
  } else if (rest.starts_with("ws://")) {
    rest.remove_prefix(5);
  } else {
    throw bad();
  }
  // A query may follow the host without a path, so '?' ends the authority as well as '/'.
  auto slash = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, slash);
  std::string_view target = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  if (authority.empty() || authority.find('@') != std::string_view::npos) throw bad();
  std::string_view host = authority;
  std::string_view port;
  // The colons inside a bracketed IPv6 address must not be taken for the port separator, so the
  // port is looked for only after the ']'.
  if (authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) throw bad();
    host = authority.substr(1, close - 1);
    auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') throw bad();
      port = after.substr(1);
    }
  } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) throw bad();
  for (char c : port)
    if (c < '0' || c > '9') throw bad();
  // Nothing that could end the request line or start a header of its own.
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) throw bad();
  out.host = std::string(host);
  std::string defaultPort = out.secure ? "443" : "80";
  out.port = port.empty() ? defaultPort : std::string(port);
  std::string bracketed = host.find(':') != std::string_view::npos ? "[" + out.host + "]" : out.host;
  out.hostHeader = out.port == defaultPort ? bracketed : bracketed + ":" + out.port;
  out.target = target.empty() ? "/" : std::string(target);
  if (out.target.front() == '?') out.target = "/" + out.target;
  return out;
}

constexpr int closeTimeoutSeconds = 5;

// For a close, `payload` is the reason and `code` the status sent; for messages `code` is not
// used.
struct Outgoing {
  enum class Type { text, binary, close } type = Type::text;
  std::string payload;
  int code = 1000;
};

}  // namespace

struct WebSocketClient::Impl : std::enable_shared_from_this<Impl> {
  Impl(asio::any_io_executor executor, platform::Clock& c) : strand(asio::make_strand(executor)), clock(c) {}

  Strand strand;
  // Held by reference, so the clock must outlive any open attempt, even one whose client is
  // already gone.
  platform::Clock& clock;
  // Declared before `tls`, so the stream built on it is destroyed first.
  std::optional<ssl::context> tlsContext;
  // openOnStrand creates either this or `tls`, by scheme; until then both are null.
  std::unique_ptr<PlainSocket> plain;
  std::unique_ptr<TLSSocket> tls;
  std::optional<tcp::resolver> resolver;
  // Handlers run on the strand, so one that blocks holds up reads, writes and closing. Emptying
  // this is how abort and the destructor silence the connection.
  Events events;

  std::deque<Outgoing> queue;
  // True from the start of a write loop to its end; it keeps a second loop from starting, as Beast
  // allows one message write at a time.
  bool writing = false;
  bool closeQueued = false;
  // Zero until this side starts its close; the read loop uses it to tell a close asked for here
  // from a dropped connection.
  int sentCloseCode = 0;
  bool opened = false;  // open() was called
  bool ended = false;
  bool aborted = false;
  bool opening = false;
  bool timedOut = false;
  std::atomic<bool> isOpen{false};

  beast::tcp_stream& lowest() {
    if (tls) return beast::get_lowest_layer(*tls);
    return beast::get_lowest_layer(*plain);
  }

  // Closes the TCP socket under every layer: pending operations finish with an error.
  void abortTransport() {
    // During name lookup no socket is connected yet, so closing the socket alone would not stop
    // that step.
    if (resolver) resolver->cancel();
    if (tls || plain) {
      boost::system::error_code ec;
      // This can run more than once for a connection; the error-code overload keeps a repeated
      // close from throwing.
      lowest().socket().close(ec);
    }
  }

  // Each step needs the one before it: addresses, TCP, TLS, then the HTTP upgrade. None has a time
  // limit of its own; watchOpen bounds them together by closing the socket.
  template <class Socket>
  asio::awaitable<void> upgrade(Socket& ws, const ParsedURL& url, const Headers& headers) {
    auto [rec, results] = co_await resolver->async_resolve(url.host, url.port, asTuple);
    if (rec) throw WebSocketError(WebSocketKind::connectionFailed, "Could not resolve " + url.host + ": " + rec.message());
    auto& socket = beast::get_lowest_layer(ws);
    auto [cec, endpoint] = co_await socket.async_connect(results, asTuple);
    (void)endpoint;
    if (cec) throw WebSocketError(WebSocketKind::connectionFailed, "Could not connect to " + url.host + ": " + cec.message());
    if constexpr (std::is_same_v<Socket, TLSSocket>) {
      auto& stream = ws.next_layer();
      // The name goes out in the first TLS message, so it must be set before the handshake; a
      // server with several hosts picks its certificate by it.
      if (!SSL_set_tlsext_host_name(stream.native_handle(), url.host.c_str()))
        throw WebSocketError(WebSocketKind::connectionFailed, "Could not set the TLS server name");
      stream.set_verify_mode(ssl::verify_peer);
      // verify_peer alone checks the certificate chain. Without this check a valid certificate for
      // some other host would be accepted.
      stream.set_verify_callback(ssl::host_name_verification(url.host));
      auto [tec] = co_await stream.async_handshake(ssl::stream_base::client, asTuple);
      if (tec) throw WebSocketError(WebSocketKind::connectionFailed, "TLS handshake failed: " + tec.message());
    }
    // The stream keeps the decorator, so the headers are captured by copy. `set` replaces a field
    // of the same name: of two entries with one name, the last is sent.
    ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& request) {
      for (auto& [name, value] : headers) request.set(name, value);
    }));
    websocket::response_type response;
    auto [hec] = co_await ws.async_handshake(response, url.hostHeader, url.target, asTuple);
    if (hec == websocket::error::upgrade_declined)
      throw WebSocketError(WebSocketKind::upgradeRejected, "WebSocket upgrade refused with status " +
                                                      std::to_string(response.result_int()),
                           static_cast<int>(response.result_int()), response.body());
    if (hec) throw WebSocketError(WebSocketKind::connectionFailed, "WebSocket upgrade failed: " + hec.message());
  }

  asio::awaitable<void> openOnStrand(std::string url, Headers headers, platform::Clock::Duration timeout) {
    auto self = shared_from_this();
    // The URL and headers are checked before any resolver or stream exists, so bad input costs no
    // network traffic.
    auto parsed = parseURL(url);
    for (auto& [name, value] : headers)
      if (!isValidHeaderName(name) || !isValidHeaderValue(value))
        throw WebSocketError(WebSocketKind::invalidRequest, "Invalid request header");
    resolver.emplace(strand);
    if (parsed.secure) {
      tlsContext.emplace(ssl::context::tls_client);
      tlsContext->set_default_verify_paths();
      tlsContext->set_verify_mode(ssl::verify_peer);
      tls = std::make_unique<TLSSocket>(strand, *tlsContext);
    } else {
      plain = std::make_unique<PlainSocket>(strand);
    }
    opening = true;
    using namespace asio::experimental::awaitable_operators;
    // Index 0 means the upgrade finished first, well or badly, and the sleep was cancelled; index
    // 1 means the time-out won.
    auto result = co_await (attemptUpgrade(parsed, headers) || watchOpen(self, timeout));
    std::exception_ptr failure = result.index() == 0 ? std::get<0>(result) : nullptr;
    opening = false;
    // Closing the socket also makes the pending step fail with an incidental error, so the two
    // flags are checked before `failure` to report the real cause.
    if (aborted) {
      abortTransport();
      throw WebSocketError(WebSocketKind::connectionFailed, "The connection was closed while opening");
    }
    if (timedOut) {
      abortTransport();
      throw WebSocketError(WebSocketKind::timedOut, "The WebSocket upgrade timed out");
    }
    if (failure) {
      abortTransport();
      std::rethrow_exception(failure);
    }
    // Set before the read loop starts, because that loop clears it when the connection ends.
    isOpen = true;
    // Only the closing handshake is timed by the stream itself: a peer that never answers a
    // close does not keep the connection forever.
    websocket::stream_base::timeout timeouts{std::chrono::seconds(closeTimeoutSeconds), websocket::stream_base::none(),
                                            false};
    if (tls)
      tls->set_option(timeouts);
    else
      plain->set_option(timeouts);
    if (tls)
      asio::co_spawn(strand, readLoop(self, *tls), asio::detached);
    else
      asio::co_spawn(strand, readLoop(self, *plain), asio::detached);
    // Sends accepted during the upgrade were only queued; this gets them moving.
    startWriting();
  }

  // The upgrade, with its failure as a value: the race with the time-out below ends as soon
  // as either side is done.
  asio::awaitable<std::exception_ptr> attemptUpgrade(ParsedURL url, Headers headers) {
    try {
      if (tls)
        co_await upgrade(*tls, url, headers);
      else
        co_await upgrade(*plain, url, headers);
    } catch (...) {
      // `||` waits for a side that succeeds, so an exception thrown from here would leave the race
      // waiting for the whole time-out.
      co_return std::current_exception();
    }
    co_return nullptr;
  }

  // Ends an upgrade that takes too long by closing its socket, which makes every pending step
  // fail at once. Cancelled (the sleep throws) when the upgrade finishes first.
  static asio::awaitable<void> watchOpen(std::shared_ptr<Impl> self, platform::Clock::Duration timeout) {
    co_await self->clock.sleepFor(timeout);
    self->timedOut = true;
    self->abortTransport();
  }

  // Runs until a read fails, then calls onClose or onDrop, or neither after an abort. Beast
  // handles control frames while a read is pending, so this loop also keeps pings and the peer's
  // close answered.
  template <class Socket>
  static asio::awaitable<void> readLoop(std::shared_ptr<Impl> self, Socket& ws) {
    beast::flat_buffer buffer;
    for (;;) {
      auto [ec, n] = co_await ws.async_read(buffer, asTuple);
      (void)n;
      // Checked before `ec`: an abort makes the read fail too, and must not be reported as a drop.
      if (self->aborted) co_return;
      if (ec) {
        self->isOpen = false;
        self->ended = true;
        self->queue.clear();
        if (ec == websocket::error::closed) {
          int code = ws.reason().code;
          std::string reason(ws.reason().reason.c_str());
          // A close frame without a status reads as 0. If this side sent 1000 and the peer answers
          // with an empty close, onClose gets 1000.
          if (code == 0 && self->sentCloseCode) code = self->sentCloseCode;
          if (auto f = self->events.onClose) f(code, std::move(reason));
        } else if (self->sentCloseCode) {
          // This side closed and the peer went away without answering: the close still stands.
          if (auto f = self->events.onClose) f(self->sentCloseCode, {});
        } else {
          if (auto f = self->events.onDrop) f(ec.message());
        }
        self->abortTransport();
        co_return;
      }
      std::string data = beast::buffers_to_string(buffer.data());
      // Without this the next message would be appended to the one just delivered.
      buffer.consume(buffer.size());
      if (ws.got_text()) {
        if (auto f = self->events.onText) f(std::move(data));
      } else {
        if (auto f = self->events.onBinary) f(platform::Bytes(data.begin(), data.end()));
      }
    }
  }

  template <class Socket>
  static asio::awaitable<void> writeLoop(std::shared_ptr<Impl> self, Socket& ws) {
    // Checked again after each write, since an abort or the end of the connection can come while
    // the write is suspended.
    while (!self->queue.empty() && !self->aborted && !self->ended) {
      // Moved out of the queue because the buffer must stay valid during the write, while other
      // code may clear the queue.
      Outgoing item = std::move(self->queue.front());
      self->queue.pop_front();
      if (item.type == Outgoing::Type::close) {
        // Set before waiting, as the read loop may see the end of the connection before
        // async_close returns.
        self->sentCloseCode = item.code;
        websocket::close_reason reason(static_cast<websocket::close_code>(item.code), item.payload);
        auto [ec] = co_await ws.async_close(reason, asTuple);
        (void)ec;
        self->queue.clear();
        break;
      }
      ws.text(item.type == Outgoing::Type::text);
      auto [ec, n] = co_await ws.async_write(asio::buffer(item.payload), asTuple);
      (void)n;
      if (ec) {
        self->queue.clear();
        break;  // the read loop reports how the connection ended
      }
    }
    // Nothing suspends between finding the queue empty and this line, so no item can slip in on
    // the strand and be left without a writer.
    self->writing = false;
  }

  void startWriting() {
    // The stream check covers a send that arrives after open() has claimed the connection but
    // before its stream exists; the item stays queued until the upgrade is done.
    if (writing || queue.empty() || (!tls && !plain)) return;
    writing = true;
    if (tls)
      asio::co_spawn(strand, writeLoop(shared_from_this(), *tls), asio::detached);
    else
      asio::co_spawn(strand, writeLoop(shared_from_this(), *plain), asio::detached);
  }

  // On the strand.
  void enqueue(Outgoing item) {
    // Items sent before open(), after a close or after the end are dropped silently; the sender
    // gets no error.
    if (aborted || ended || closeQueued || !opened) return;
    if (item.type == Outgoing::Type::close) {
      closeQueued = true;
      if (opening) {
        // Closing before the upgrade finished: nothing was exchanged, so just stop.
        aborted = true;
        // The caller of open() learns of this from the exception openOnStrand throws, so no close
        // event follows.
        events = {};
        abortTransport();
        return;
      }
    }
    queue.push_back(std::move(item));
    if (!opening) startWriting();
    // Reads as closed from here on, although messages queued ahead of the close are still written
    // first.
    if (closeQueued) isOpen = false;
  }
};

std::shared_ptr<WebSocketClient> WebSocketClient::make(asio::any_io_executor executor, platform::Clock& clock) {
  return std::shared_ptr<WebSocketClient>(new WebSocketClient(std::make_shared<Impl>(std::move(executor), clock)));
}

WebSocketClient::WebSocketClient(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebSocketClient::~WebSocketClient() {
  // A close already queued still completes its handshake (bounded by the close time-out);
  // anything else ends at once. No event reaches the owner either way.
  impl_->isOpen = false;
  asio::post(impl_->strand, [impl = impl_] {
    impl->events = {};
    // The strand runs posted work in order, so a close() called just before destruction has
    // already set `closeQueued` here.
    if (impl->closeQueued && !impl->ended) return;
    impl->aborted = true;
    impl->queue.clear();
    impl->abortTransport();
  });
}

asio::awaitable<void> WebSocketClient::open(std::string url, Headers headers, Events events,
                                            platform::Clock::Duration timeout) {
  auto impl = impl_;
  // The upgrade runs on the strand, where every other operation of the connection runs.
  auto start = [impl, events = std::move(events)]() mutable -> asio::awaitable<void> {
    // The flag is never cleared, so a client whose open failed cannot be opened again; a new one
    // is needed.
    if (impl->opened) throw WebSocketError(WebSocketKind::invalidRequest, "The WebSocket was already opened");
    impl->opened = true;
    impl->events = std::move(events);
    co_return;
  };
  // Awaited first, so the events are in place before the upgrade begins. `start` must stay alive
  // meanwhile, because its coroutine reads the captures through the lambda object.
  co_await asio::co_spawn(impl->strand, start(), asio::use_awaitable);
  co_await asio::co_spawn(impl->strand, impl->openOnStrand(std::move(url), std::move(headers), timeout),
                          asio::use_awaitable);
}

// Returns at once; calls made one after another from one thread are queued in that order.
void WebSocketClient::sendText(std::string text) {
  asio::post(impl_->strand, [impl = impl_, text = std::move(text)]() mutable {
    impl->enqueue({Outgoing::Type::text, std::move(text), 0});
  });
}

void WebSocketClient::sendBinary(platform::Bytes data) {
  asio::post(impl_->strand, [impl = impl_, data = std::move(data)]() mutable {
    impl->enqueue({Outgoing::Type::binary, std::string(data.begin(), data.end()), 0});
  });
}

void WebSocketClient::close(int code, std::string reason) {
  asio::post(impl_->strand, [impl = impl_, code, reason = std::move(reason)]() mutable {
    impl->enqueue({Outgoing::Type::close, std::move(reason), code});
  });
}

// Unlike close(), this discards queued messages, sends no close frame and raises no event.
void WebSocketClient::abort() {
  impl_->isOpen = false;
  asio::post(impl_->strand, [impl = impl_] {
    if (impl->aborted) return;
    impl->aborted = true;
    impl->events = {};
    impl->queue.clear();
    impl->abortTransport();
  });
}

// Only a snapshot: the connection may end right after it returns true, and a later send is then
// dropped.
bool WebSocketClient::isOpen() const { return impl_->isOpen.load(); }

}  // namespace orvale
