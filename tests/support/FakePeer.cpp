/*
 * Runs an HTTP and WebSocket server on a loopback port that records what clients send and answers
 * as a test has scripted. One thread runs the io_context; each accepted connection is a coroutine
 * on it that reads a request, records it, looks up its route and sends the reply or plays the
 * WebSocket script. Test threads add routes and read the records under one mutex, and the waiting
 * calls sleep on a condition variable that is notified when a record changes. Replies are plain
 * data with a mode, which sendReply() turns into bytes, pauses, stalls or a connection reset.
 */
#include "tests/support/FakePeer.h"

#include "platform/Mutex.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <stdexcept>
#include <thread>

namespace orvale::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;

namespace {

// The sizes are compared first, which also keeps std::equal from reading past the end of `b`.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values, which a plain char can hold, hence the
           // casts.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

// Decodes form-style query text: "a%20b+c" gives "a b c". A percent sign without two hex digits
// after it is kept as it stands, so "%4" stays "%4".
std::string percentDecode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() &&
               std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Parameters of a header value such as `form-data; name="a"; filename="b.wav"`. Quoted
// values may escape a quotation mark or a backslash with a backslash.
std::map<std::string, std::string> headerParameters(std::string_view value) {
  std::map<std::string, std::string> out;
  // Whatever stands before the first semicolon is skipped; a value without one has no parameters
  // and gives an empty map.
  std::size_t i = value.find(';');
  while (i != std::string_view::npos && i < value.size()) {
    ++i;
    while (i < value.size() && value[i] == ' ') ++i;
    std::size_t eq = value.find('=', i);
    if (eq == std::string_view::npos) break;
    std::string key = trim(value.substr(i, eq - i));
    // Names are lowered so that lookups such as "boundary" match any spelling; values keep their
    // case.
    for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t j = eq + 1;
    std::string v;
    if (j < value.size() && value[j] == '"') {
      ++j;
      // A quoted value runs to its closing quote, so a semicolon inside it does not cut it short.
      // After a backslash the next character is taken literally: "a\"b" in the header gives a"b.
      while (j < value.size() && value[j] != '"') {
        if (value[j] == '\\' && j + 1 < value.size()) ++j;
        v += value[j++];
      }
      if (j < value.size()) ++j;  // closing quote
      i = value.find(';', j);
    } else {
      std::size_t end = value.find(';', j);
      v = trim(value.substr(j, end == std::string_view::npos ? std::string_view::npos : end - j));
      i = end;
    }
    out[key] = v;
  }
  return out;
}

std::string statusLine(int status) {
  auto reason = http::obsolete_reason(static_cast<http::status>(status));
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason.empty() ? "Status" : reason) + "\r\n";
}

// The caller chooses how the body is framed: a length for a whole body, or `chunked` for one whose
// size is not known when the head goes out. The blank line at the end closes the head.
std::string headText(const Reply& r, std::optional<std::size_t> contentLength, bool chunked) {
  std::string head = statusLine(r.status);
  for (auto& [k, v] : r.headers) head += k + ": " + v + "\r\n";
  if (contentLength) head += "Content-Length: " + std::to_string(*contentLength) + "\r\n";
  if (chunked) head += "Transfer-Encoding: chunked\r\n";
  head += "\r\n";
  return head;
}

// The size line is hexadecimal: 26 bytes of data go out after "1a". Empty data would produce the
// zero-size chunk that ends a body, so callers skip empty steps.
std::string chunkText(std::string_view data) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return std::string(size) + std::string(data) + "\r\n";
}

}  // namespace

// The first header with the name wins, whatever its case; the value is returned as a copy.
std::optional<std::string> headerValue(const Headers& headers, std::string_view name) {
  for (auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return std::nullopt;
}

// Splits first and decodes afterwards, so an encoded "%26" stays inside its value. "a=1&&b" gives
// a with "1" and b with an empty value; the empty item between the two ampersands is dropped.
std::vector<std::pair<std::string, std::string>> RecordedRequest::queryItems() const {
  std::vector<std::pair<std::string, std::string>> out;
  std::string_view q = query;
  while (!q.empty()) {
    auto amp = q.find('&');
    auto item = q.substr(0, amp);
    auto eq = item.find('=');
    if (!item.empty())
      out.emplace_back(percentDecode(item.substr(0, eq)),
                       eq == std::string_view::npos ? std::string() : percentDecode(item.substr(eq + 1)));
    if (amp == std::string_view::npos) break;
    q.remove_prefix(amp + 1);
  }
  return out;
}

// The name is compared with the decoded names, case included, and the first of several equal ones
// is returned.
std::optional<std::string> RecordedRequest::queryItem(std::string_view name) const {
  for (auto& [k, v] : queryItems())
    if (k == name) return v;
  return std::nullopt;
}

// The pointer leads into this record's `parts`, so it holds only as long as the record lives and
// the vector is unchanged.
const MultipartPart* RecordedRequest::part(std::string_view name) const {
  for (auto& p : parts)
    if (p.name == name) return &p;
  return nullptr;
}

// Strict on purpose of checking a client's framing: text before the first boundary, a bare LF or
// anything but CR LF after the closing line throws instead of being skipped over.
std::vector<MultipartPart> parseMultipart(std::string_view body, std::string_view boundary) {
  const std::string delimiter = "--" + std::string(boundary);
  if (body.substr(0, delimiter.size()) != delimiter) throw std::runtime_error("body does not start with the boundary");
  std::vector<MultipartPart> parts;
  std::size_t pos = delimiter.size();
  for (;;) {
    // At the top of each round `pos` stands just past a delimiter. Two dashes there mean the
    // closing line, CR LF means that another part follows.
    if (body.substr(pos, 2) == "--") {
      if (body.substr(pos + 2) != "\r\n") throw std::runtime_error("closing line not followed by exactly CR LF");
      return parts;
    }
    if (body.substr(pos, 2) != "\r\n") throw std::runtime_error("boundary line not ended by CR LF");
    pos += 2;
    // The CR LF before a boundary belongs to the boundary, not to the part, so a body's own final
    // newline is kept.
    auto next = body.find("\r\n" + delimiter, pos);
    if (next == std::string_view::npos) throw std::runtime_error("part without a following boundary");
    std::string_view raw = body.substr(pos, next - pos);
    auto headEnd = raw.find("\r\n\r\n");
    if (headEnd == std::string_view::npos) throw std::runtime_error("part without a blank line after its headers");
    MultipartPart part;
    std::string_view headBlock = raw.substr(0, headEnd);
    while (!headBlock.empty()) {
      auto eol = headBlock.find("\r\n");
      auto line = headBlock.substr(0, eol);
      auto colon = line.find(':');
      if (colon == std::string_view::npos) throw std::runtime_error("malformed part header");
      part.headers.emplace_back(std::string(line.substr(0, colon)), trim(line.substr(colon + 1)));
      if (eol == std::string_view::npos) break;
      headBlock.remove_prefix(eol + 2);
    }
    // The search is by header name without regard to case, and a part must carry both this header
    // and a name in it; the file name and content type may be missing.
    auto disposition = headerValue(part.headers, "Content-Disposition");
    if (!disposition) throw std::runtime_error("part without Content-Disposition");
    auto params = headerParameters(*disposition);
    if (!params.count("name")) throw std::runtime_error("part without a name");
    part.name = params["name"];
    if (params.count("filename")) part.filename = params["filename"];
    part.contentType = headerValue(part.headers, "Content-Type");
    part.body = std::string(raw.substr(headEnd + 4));
    parts.push_back(std::move(part));
    // Steps over the CR LF and the delimiter: with boundary "X" the delimiter "--X" has 3
    // characters, so a match at 50 moves `pos` to 55.
    pos = next + 2 + delimiter.size();
  }
}

// Replies ---------------------------------------------------------------------------------

Reply Reply::text(int status, std::string body, std::string contentType) {
  Reply r;
  r.status = status;
  r.headers.emplace_back("Content-Type", std::move(contentType));
  r.body = std::move(body);
  return r;
}
Reply Reply::json(int status, std::string body) { return text(status, std::move(body), "application/json"); }
Reply Reply::html(int status, std::string body) { return text(status, std::move(body), "text/html; charset=utf-8"); }
Reply Reply::empty(int status) {
  Reply r;
  r.status = status;
  return r;
}
// The body is a list of steps, so a reply can pause, stall or reset between two chunks.
// sendReply() adds the chunk framing; steps hold bare data.
Reply Reply::chunks(int status, std::vector<BodyStep> steps, std::string contentType) {
  Reply r;
  r.mode = Mode::chunked;
  r.status = status;
  r.headers.emplace_back("Content-Type", std::move(contentType));
  r.steps = std::move(steps);
  return r;
}
Reply Reply::sse(std::vector<BodyStep> steps, int status) {
  Reply r = chunks(status, std::move(steps), "text/event-stream");
  r.headers.emplace_back("Cache-Control", "no-cache");
  return r;
}
// The reply shares `body` with the test, which goes on feeding it through send(), finish() and
// reset() while the peer's thread is sending.
Reply Reply::live(std::shared_ptr<LiveBody> body, int status, std::string contentType) {
  Reply r;
  r.mode = Mode::live;
  r.status = status;
  r.headers.emplace_back("Content-Type", std::move(contentType));
  r.liveBody = std::move(body);
  return r;
}
// Not even a status line is sent; the connection stays open until the client gives up.
Reply Reply::stalled() {
  Reply r;
  r.mode = Mode::stall;
  return r;
}
Reply Reply::resetConnection() {
  Reply r;
  r.mode = Mode::reset;
  return r;
}
// The bytes go out exactly as given, with no head added, so they must hold the status line and
// headers if the client is to see any.
Reply Reply::rawBytes(std::string bytes) {
  Reply r;
  r.mode = Mode::raw;
  r.body = std::move(bytes);
  return r;
}
// Raw mode acts on data and delay steps, which lets a test split a head or a chunk at any byte.
// The connection is closed after the last step.
Reply Reply::rawSteps(std::vector<BodyStep> steps) {
  Reply r;
  r.mode = Mode::raw;
  r.steps = std::move(steps);
  return r;
}
// Callable on a temporary, for chains such as Reply::json(...).withHeader(...). The result refers
// to that same temporary, so it must be moved from or copied before the full expression ends.
Reply&& Reply::withHeader(std::string name, std::string value) && {
  headers.emplace_back(std::move(name), std::move(value));
  return std::move(*this);
}
// The wait comes before the mode is looked at, so it applies to stalled, reset and raw replies
// too.
Reply&& Reply::afterDelay(std::chrono::milliseconds d) && {
  delayBeforeHead = d;
  return std::move(*this);
}

// Gives the replies one by one and then repeats the last: with two replies, three requests get
// indexes 0, 1 and 1. The list and counter sit behind shared pointers because route() copies the
// handler for each request, and every copy must advance the same counter.
Handler inOrder(std::vector<Reply> replies) {
  auto list = std::make_shared<std::vector<Reply>>(std::move(replies));
  auto next = std::make_shared<std::size_t>(0);
  return [list, next](const RecordedRequest&) {
    // Without this case `size() - 1` would wrap around and the index would run past an empty list.
    if (list->empty()) return Reply::empty(500);
    std::size_t i = std::min(*next, list->size() - 1);
    ++*next;
    return (*list)[i];
  };
}

// Live bodies -----------------------------------------------------------------------------

struct LiveBody::State {
  // Shared by the test's thread, which fills the queue, and the peer's thread, which empties it.
  // `changed` is notified when `clientClosed` turns true; new queue entries are found by polling.
  mutable platform::Mutex mutex;
  mutable std::condition_variable changed;
  // Data, or reset; an empty-data step with kind delay marks the end.
  std::deque<BodyStep> queue ORVALE_GUARDED_BY(mutex);
  // Set by finish() apart from the queue, and looked at only once the queue is empty, so chunks
  // sent before finish() still go out.
  bool finished ORVALE_GUARDED_BY(mutex) = false;
  bool clientClosed ORVALE_GUARDED_BY(mutex) = false;
};

LiveBody::LiveBody() : state_(std::make_shared<State>()) {}
LiveBody::~LiveBody() = default;

// Nobody is notified here: sendReply() looks at the queue again after each 2 ms pause.
void LiveBody::send(std::string chunk) {
  platform::MutexLock lock(state_->mutex);
  state_->queue.push_back(BodyStep::chunk(std::move(chunk)));
}
void LiveBody::finish() {
  platform::MutexLock lock(state_->mutex);
  state_->finished = true;
}
// Queued behind the chunks already sent, so the client is given those before the connection is
// reset.
void LiveBody::reset() {
  platform::MutexLock lock(state_->mutex);
  state_->queue.push_back(BodyStep::resetConnection());
}
bool LiveBody::clientClosed() const {
  platform::MutexLock lock(state_->mutex);
  return state_->clientClosed;
}
// Loops because a condition variable can wake without cause. At the deadline the flag is read once
// more under the lock, so a close that came at the last moment still counts.
bool LiveBody::waitForClientClose(std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  platform::MutexLock lock(state_->mutex);
  while (!state_->clientClosed)
    if (!lock.waitUntil(state_->changed, deadline)) return state_->clientClosed;
  return true;
}

// The peer --------------------------------------------------------------------------------

struct FakePeer::Impl {
  asio::io_context io;
  // Built from `io`, so it has to be declared after it; members are destroyed in reverse order,
  // which takes the acceptor down first.
  tcp::acceptor acceptor{io};
  std::thread thread;
  // Set before the thread starts and not changed afterwards, so it is read without the lock.
  unsigned short port = 0;

  mutable platform::Mutex mutex;
  mutable std::condition_variable changed;
  std::map<std::pair<std::string, std::string>, Handler> routes ORVALE_GUARDED_BY(mutex);
  std::map<std::string, WebSocketScript> webSocketRoutes ORVALE_GUARDED_BY(mutex);
  std::vector<RecordedRequest> requests ORVALE_GUARDED_BY(mutex);
  // The records themselves change under `mutex` too (through update()).
  std::vector<std::shared_ptr<WebSocketSessionRecord>> sessions ORVALE_GUARDED_BY(mutex);
  // Counts the replies and stalled upgrades the client left before they were done. It only grows.
  std::size_t abandoned ORVALE_GUARDED_BY(mutex) = 0;

  void noteAbandoned() {
    platform::MutexLock lock(mutex);
    ++abandoned;
    changed.notify_all();
  }

  // Runs `f` under the lock and tells the waiters; `f` starts with heldByUpdate().
  template <class F>
  void update(F f) {
    platform::MutexLock lock(mutex);
    f();
    changed.notify_all();
  }
  // Does nothing at run time. It tells the thread-safety analysis that the mutex is held inside
  // the lambda, which the analysis checks apart from update() and would otherwise reject.
  void heldByUpdate() const ORVALE_ASSERT_CAPABILITY(mutex) {}

  asio::awaitable<void> acceptLoop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      // Each connection runs as its own coroutine, so a stalled reply on one does not keep others
      // from being accepted and served.
      asio::co_spawn(io, serve(std::move(socket)), asio::detached);
    }
  }

  static RecordedRequest record(const http::request<http::string_body>& req) {
    RecordedRequest rec;
    rec.method = std::string(req.method_string());
    rec.target = std::string(req.target());
    // "/a?b=1" gives the path "/a" and the query "b=1", still encoded. Without a question mark the
    // path is the whole target and the query stays empty.
    auto q = rec.target.find('?');
    rec.path = rec.target.substr(0, q);
    if (q != std::string::npos) rec.query = rec.target.substr(q + 1);
    for (auto& field : req) rec.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    rec.body = req.body();
    auto contentType = rec.header("Content-Type");
    if (contentType && contentType->rfind("multipart/form-data", 0) == 0) {
      auto params = headerParameters(*contentType);
      if (!params.count("boundary")) {
        rec.multipartError = "no boundary in Content-Type";
      } else {
        // A malformed body is noted in the record rather than thrown on, so the request is still
        // recorded and answered and the test can check the message.
        try {
          rec.parts = parseMultipart(rec.body, params["boundary"]);
        } catch (const std::exception& e) {
          rec.multipartError = e.what();
        }
      }
    }
    return rec;
  }

  // Waits for `d`, or until the client closes the connection (returns false then).
  static asio::awaitable<bool> pauseWatchingClient(tcp::socket& socket, std::chrono::milliseconds d) {
    asio::steady_timer timer(socket.get_executor());
    timer.expires_after(d);
    char byte;
    // The timer races a one-byte read and whichever loses is cancelled; index 0 means the timer
    // won. The read also wins when a byte arrives, so a client must not send its next request
    // while a reply is pausing.
    auto r = co_await (timer.async_wait(asio::as_tuple(asio::use_awaitable)) ||
                       socket.async_read_some(asio::buffer(&byte, 1), asio::as_tuple(asio::use_awaitable)));
    co_return r.index() == 0;
  }

  static void resetSocket(tcp::socket& socket) {
    boost::system::error_code ec;
    // Lingering for zero seconds makes close() drop unsent data and send a TCP reset, so the
    // client sees a broken connection and not an orderly end.
    socket.set_option(asio::socket_base::linger(true, 0), ec);
    socket.close(ec);
  }

  // Writes the reply. Returns whether the connection can serve another request.
  asio::awaitable<bool> sendReply(tcp::socket& socket, const Reply& reply) {
    if (reply.delayBeforeHead > 0ms && !co_await pauseWatchingClient(socket, reply.delayBeforeHead)) {
      noteAbandoned();
      co_return false;
    }
    // The bytes are taken by value because asio::buffer() does not own them: they must live in
    // this coroutine's frame until the write completes.
    auto write = [&](std::string bytes) -> asio::awaitable<bool> {
      auto [ec, n] = co_await asio::async_write(socket, asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
      (void)n;
      co_return !ec;
    };
    switch (reply.mode) {
      case Reply::Mode::whole:
        co_return co_await write(headText(reply, reply.body.size(), false) + reply.body);
      case Reply::Mode::raw: {
        co_await write(reply.body);
        for (auto& step : reply.steps) {
          if (step.kind == BodyStep::Kind::data && !co_await write(step.data)) co_return false;
          if (step.kind == BodyStep::Kind::delay && !co_await pauseWatchingClient(socket, step.delay)) {
            noteAbandoned();
            co_return false;
          }
        }
        // Raw bytes may not form a complete message, so the connection is never reused after them.
        boost::system::error_code ec;
        socket.shutdown(tcp::socket::shutdown_both, ec);
        co_return false;
      }
      case Reply::Mode::stall:
        // One pause ends after an hour, so the loop starts another until the client goes.
        while (co_await pauseWatchingClient(socket, 3600s)) {
        }
        noteAbandoned();
        co_return false;
      case Reply::Mode::reset:
        resetSocket(socket);
        co_return false;
      case Reply::Mode::chunked: {
        if (!co_await write(headText(reply, std::nullopt, true))) co_return false;
        for (auto& step : reply.steps) {
          switch (step.kind) {
            case BodyStep::Kind::data:
              if (step.data.empty()) break;  // an empty chunk would end the body
              if (!co_await write(chunkText(step.data))) {
                noteAbandoned();
                co_return false;
              }
              break;
            case BodyStep::Kind::delay:
              if (!co_await pauseWatchingClient(socket, step.delay)) {
                noteAbandoned();
                co_return false;
              }
              break;
            case BodyStep::Kind::stall:
              while (co_await pauseWatchingClient(socket, 3600s)) {
              }
              noteAbandoned();
              co_return false;
            case BodyStep::Kind::reset:
              resetSocket(socket);
              co_return false;
          }
        }
        // Reached only when all steps went through. A stall or reset returns earlier, so the
        // client never gets this final chunk and can tell that the body is incomplete.
        co_return co_await write("0\r\n\r\n");
      }
      case Reply::Mode::live: {
        if (!co_await write(headText(reply, std::nullopt, true))) co_return false;
        auto state = reply.liveBody->state();
        auto closedByClient = [&] {
          platform::MutexLock lock(state->mutex);
          state->clientClosed = true;
          state->changed.notify_all();
        };
        for (;;) {
          std::optional<BodyStep> step;
          bool finished = false;
          {
            // The lock covers just the look at the queue. Holding it across a co_await would block
            // the test's send() for as long as the coroutine is suspended.
            platform::MutexLock lock(state->mutex);
            if (!state->queue.empty()) {
              step = std::move(state->queue.front());
              state->queue.pop_front();
            } else {
              // Read only when no step is left, which puts the end of the body after every queued
              // chunk.
              finished = state->finished;
            }
          }
          if (step && step->kind == BodyStep::Kind::reset) {
            resetSocket(socket);
            co_return false;
          }
          if (step) {
            if (!step->data.empty() && !co_await write(chunkText(step->data))) {
              closedByClient();
              noteAbandoned();
              co_return false;
            }
            // Goes straight back to the queue, so chunks already waiting are written without a
            // pause between them.
            continue;
          }
          if (finished) co_return co_await write("0\r\n\r\n");
          // Serves two purposes: it sets the pace for polling the queue, and it notices a client
          // that closes while there is nothing to write.
          if (!co_await pauseWatchingClient(socket, 2ms)) {
            closedByClient();
            noteAbandoned();
            co_return false;
          }
        }
      }
    }
    co_return false;
  }

  // Matches the method and path exactly; the query plays no part. The handler is copied under the
  // lock and called after its release, so it may itself add routes or read the peer's records.
  Reply route(const RecordedRequest& rec) {
    Handler handler;
    {
      platform::MutexLock lock(mutex);
      auto it = routes.find({rec.method, rec.path});
      if (it != routes.end()) handler = it->second;
    }
    if (!handler) return Reply::text(404, "no route for " + rec.method + " " + rec.path);
    try {
      // Runs on the peer's only thread, so a handler that blocks holds up all other connections as
      // well; afterDelay() waits without doing that.
      return handler(rec);
    } catch (const std::exception& e) {
      // The client still gets an answer, and the message shows up in the test's response.
      return Reply::text(500, std::string("handler threw: ") + e.what());
    }
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    // Outlives the single request: a read may take in bytes of the next one, and they must be
    // there for the next round.
    beast::flat_buffer buffer;
    for (;;) {
      // A parser handles one message, so each round needs a new one. The raised limit of 512 MiB
      // lets large uploads through.
      http::request_parser<http::string_body> parser;
      parser.body_limit(512u * 1024 * 1024);
      // The head is read on its own so that "Expect: 100-continue" can be answered first; a client
      // that sent it may hold its body back until then. An error here is also the normal end, when
      // the client closes between requests.
      auto [ec, n] = co_await http::async_read_header(socket, buffer, parser, asio::as_tuple(asio::use_awaitable));
      (void)n;
      if (ec) co_return;
      auto expect = parser.get()[http::field::expect];
      if (iequals(expect, "100-continue")) {
        std::string cont = "HTTP/1.1 100 Continue\r\n\r\n";
        auto [wec, wn] = co_await asio::async_write(socket, asio::buffer(cont), asio::as_tuple(asio::use_awaitable));
        (void)wn;
        if (wec) co_return;
      }
      // A request without a body can be complete after its head, and then there is nothing more to
      // read.
      if (!parser.is_done()) {
        auto [bec, bn] = co_await http::async_read(socket, buffer, parser, asio::as_tuple(asio::use_awaitable));
        (void)bn;
        if (bec) co_return;
      }
      auto req = parser.release();
      RecordedRequest rec = record(req);
      // Recorded before it is answered, so waitForRequests() can return while the handler has yet
      // to run or the reply is still being sent.
      update([&] {
        heldByUpdate();
        requests.push_back(rec);
      });
      if (websocket::is_upgrade(req)) {
        // The socket moves into the WebSocket coroutine, so this one must not touch it again and
        // returns.
        co_await serveWebSocket(std::move(socket), std::move(req), std::move(rec));
        co_return;
      }
      Reply reply = route(rec);
      if (!co_await sendReply(socket, reply)) co_return;
      // The client asked for the connection to end. Closing just the sending side marks the end of
      // the reply.
      if (!req.keep_alive()) {
        boost::system::error_code sec;
        socket.shutdown(tcp::socket::shutdown_send, sec);
        co_return;
      }
    }
  }

  asio::awaitable<void> serveWebSocket(tcp::socket socket, http::request<http::string_body> req, RecordedRequest rec) {
    std::optional<WebSocketScript> script;
    {
      // The script is copied, so a later onWebSocket() for the path affects new connections and
      // leaves this one alone.
      platform::MutexLock lock(mutex);
      auto it = webSocketRoutes.find(rec.path);
      if (it != webSocketRoutes.end()) script = it->second;
    }
    if (script && script->stallUpgrade) {
      // The handshake is left unanswered, and no session is recorded for it.
      while (co_await pauseWatchingClient(socket, 3600s)) {
      }
      noteAbandoned();
      co_return;
    }
    if (!script || script->rejectWithStatus) {
      // A path without a script gets 404; a rejecting script gives its own status, with its JSON
      // body if it has one. Both are ordinary HTTP replies in place of the upgrade.
      Reply r = script && script->rejectBody ? Reply::json(*script->rejectWithStatus, *script->rejectBody)
                                             : Reply::text(script ? *script->rejectWithStatus : 404, "no WebSocket here");
      std::string bytes = headText(r, r.body.size(), false) + r.body;
      co_await asio::async_write(socket, asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
      co_return;
    }
    // Listed before the handshake completes, so a failed one also shows up, as a session that has
    // ended without frames.
    auto session = std::make_shared<WebSocketSessionRecord>();
    session->upgradeRequest = rec;
    update([&] {
      heldByUpdate();
      sessions.push_back(session);
    });

    websocket::stream<tcp::socket> ws(std::move(socket));
    // The request has already been read from the socket, so it is handed over instead of being
    // read again.
    auto [aec] = co_await ws.async_accept(req, asio::as_tuple(asio::use_awaitable));
    if (aec) {
      update([&] {
        heldByUpdate();
        session->ended = true;
      });
      co_return;
    }
    std::deque<WebSocketAction> pending;
    // Actions computed from the upgrade request are played before the fixed opening ones.
    if (script->onUpgrade)
      for (auto& a : script->onUpgrade(rec)) pending.push_back(std::move(a));
    pending.insert(pending.end(), script->onOpen.begin(), script->onOpen.end());
    std::deque<WebSocketAction> reactions;
    // Used as a signal more than a clock: the reader cancels it to wake the writer.
    asio::steady_timer wake(ws.get_executor());
    bool readerDone = false;
    bool aborted = false;

    auto reader = [&]() -> asio::awaitable<void> {
      beast::flat_buffer buf;
      for (;;) {
        auto [ec, n] = co_await ws.async_read(buf, asio::as_tuple(asio::use_awaitable));
        (void)n;
        if (ec) {
          update([&] {
            heldByUpdate();
            // The code and reason are stored only after a proper closing handshake; a dropped
            // connection ends the loop without setting them.
            if (ec == websocket::error::closed) {
              session->clientCloseCode = ws.reason().code;
              session->clientCloseReason = std::string(ws.reason().reason.c_str());
            }
          });
          break;
        }
        WebSocketFrame frame{!ws.got_text(), beast::buffers_to_string(buf.data())};
        // Must be emptied, or the next message would be appended to this one.
        buf.consume(buf.size());
        // The frame is recorded before onFrame runs, so the count that waitForFrames checks
        // already includes it.
        update([&] {
          heldByUpdate();
          session->frames.push_back(frame);
        });
        if (script->onFrame) {
          for (auto& a : script->onFrame(frame)) reactions.push_back(a);
        }
        // Needed even when there is no reaction, since the frame itself may be the one a
        // waitForFrames step is waiting for.
        wake.cancel();
      }
      // Set before the cancel, so the writer finds it when it wakes and stops.
      readerDone = true;
      wake.cancel();
    };

    auto waitForWake = [&]() -> asio::awaitable<void> {
      // The hour is only an upper bound. Reader and writer share one thread and the writer does
      // not suspend between checking its queues and waiting here, so a cancel cannot slip in
      // between.
      wake.expires_after(3600s);
      co_await wake.async_wait(asio::as_tuple(asio::use_awaitable));
    };

    // Reactions to the client's frames go before the opening script, so a script that waits
    // for frames never holds back the answers to them.
    auto writer = [&]() -> asio::awaitable<void> {
      for (;;) {
        // Checked between actions: one already under way is finished first.
        if (readerDone || aborted) co_return;
        std::optional<WebSocketAction> next;
        if (!reactions.empty()) {
          next = reactions.front();
          reactions.pop_front();
        } else if (!pending.empty()) {
          auto& head = pending.front();
          bool blocked = false;
          if (head.kind == WebSocketAction::Kind::waitForFrames) {
            platform::MutexLock lock(mutex);
            // Counts the frames of the whole session, not those since this step came up: with a
            // count of 2 and two frames already in, it passes at once.
            blocked = session->frames.size() < head.frameCount;
          } else if (head.kind == WebSocketAction::Kind::waitForClose) {
            // Never becomes unblocked. The writer leaves through `readerDone` once the client has
            // closed, while reactions can still be sent until then.
            blocked = true;
          }
          if (!blocked) {
            next = head;
            pending.pop_front();
          }
        }
        if (!next) {
          co_await waitForWake();
          continue;
        }
        WebSocketAction action = *next;
        switch (action.kind) {
          case WebSocketAction::Kind::text:
          case WebSocketAction::Kind::binary: {
            ws.binary(action.kind == WebSocketAction::Kind::binary);
            auto [ec, n] = co_await ws.async_write(asio::buffer(action.payload), asio::as_tuple(asio::use_awaitable));
            (void)n;
            if (ec) co_return;
            break;
          }
          case WebSocketAction::Kind::delay: {
            // A timer of its own, because each incoming frame cancels `wake` and would cut the
            // delay short. Reactions wait for it to run out as well.
            asio::steady_timer t(ws.get_executor());
            t.expires_after(action.delay);
            co_await t.async_wait(asio::as_tuple(asio::use_awaitable));
            break;
          }
          case WebSocketAction::Kind::close: {
            // For a close, the payload is the reason text and not a message.
            websocket::close_reason reason(static_cast<websocket::close_code>(action.closeCode), action.payload);
            co_await ws.async_close(reason, asio::as_tuple(asio::use_awaitable));
            co_return;
          }
          case WebSocketAction::Kind::reset:
            aborted = true;
            // Acts on the TCP socket below the WebSocket layer, so no close frame is sent. The
            // reader's pending read then fails, which ends the reader too.
            resetSocket(beast::get_lowest_layer(ws));
            co_return;
          // A wait that is over has nothing to send; it was taken off the queue to let the next
          // action through.
          case WebSocketAction::Kind::waitForFrames:
          case WebSocketAction::Kind::waitForClose:
            break;
        }
      }
    };

    // Both lambdas use this frame's locals by reference, so it must wait for the two to finish.
    // `ended` is therefore set after the last frame has been recorded.
    co_await (reader() && writer());
    update([&] {
      heldByUpdate();
      session->ended = true;
    });
  }
};

// Port 0 lets the system pick a free port, which is read back after binding, so several peers can
// run at once.
FakePeer::FakePeer() : impl_(std::make_unique<Impl>()) {
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  impl_->port = impl_->acceptor.local_endpoint().port();
  // Spawned before the thread starts: run() returns as soon as there is no work, and the pending
  // accept keeps it going.
  asio::co_spawn(impl_->io, impl_->acceptLoop(), asio::detached);
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

// stop() makes run() return without waiting for stalled or unfinished replies. The join has to
// come before `impl_` is destroyed, since the thread still uses it.
FakePeer::~FakePeer() {
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

unsigned short FakePeer::port() const { return impl_->port; }
std::string FakePeer::baseURL() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
std::string FakePeer::url(std::string_view pathAndQuery) const { return baseURL() + std::string(pathAndQuery); }
std::string FakePeer::webSocketURL(std::string_view path) const {
  return "ws://127.0.0.1:" + std::to_string(impl_->port) + std::string(path);
}

// Registering the same method and path again replaces the handler, also while the peer is serving.
void FakePeer::on(std::string method, std::string path, Handler handler) {
  platform::MutexLock lock(impl_->mutex);
  impl_->routes[{std::move(method), std::move(path)}] = std::move(handler);
}
// Each request gets a copy of the reply, but copies of a live one share the same LiveBody.
void FakePeer::on(std::string method, std::string path, Reply reply) {
  on(std::move(method), std::move(path), [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}
void FakePeer::onWebSocket(std::string path, WebSocketScript script) {
  platform::MutexLock lock(impl_->mutex);
  impl_->webSocketRoutes[std::move(path)] = std::move(script);
}

std::vector<RecordedRequest> FakePeer::requests() const {
  platform::MutexLock lock(impl_->mutex);
  return impl_->requests;
}
std::size_t FakePeer::requestCount() const {
  platform::MutexLock lock(impl_->mutex);
  return impl_->requests.size();
}
// `n` is a total since the peer started, not a number of new requests, because the list only
// grows.
bool FakePeer::waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  platform::MutexLock lock(impl_->mutex);
  while (impl_->requests.size() < n)
    if (!lock.waitUntil(impl_->changed, deadline)) return impl_->requests.size() >= n;
  return true;
}

// Copies the records themselves and not the pointers, since the peer's thread goes on changing
// them after the lock is released.
std::vector<WebSocketSessionRecord> FakePeer::webSocketSessions() const {
  platform::MutexLock lock(impl_->mutex);
  std::vector<WebSocketSessionRecord> out;
  for (auto& s : impl_->sessions) out.push_back(*s);
  return out;
}
// Tests `pred` on a fresh copy after each wake-up, and once more at the deadline. It runs with the
// peer's lock held, so it should look at its argument and not call the peer.
bool FakePeer::waitForWebSockets(const std::function<bool(const std::vector<WebSocketSessionRecord>&)>& pred,
                                 std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  platform::MutexLock lock(impl_->mutex);
  for (;;) {
    std::vector<WebSocketSessionRecord> copy;
    for (auto& s : impl_->sessions) copy.push_back(*s);
    if (pred(copy)) return true;
    if (!lock.waitUntil(impl_->changed, deadline)) {
      copy.clear();
      for (auto& s : impl_->sessions) copy.push_back(*s);
      return pred(copy);
    }
  }
}

std::size_t FakePeer::abandonedReplies() const {
  platform::MutexLock lock(impl_->mutex);
  return impl_->abandoned;
}
// The count is raised when the peer notices that the client has gone, which can be a little after
// the client closed; waiting here avoids a race with that.
bool FakePeer::waitForAbandonedReplies(std::size_t n, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  platform::MutexLock lock(impl_->mutex);
  while (impl_->abandoned < n)
    if (!lock.waitUntil(impl_->changed, deadline)) return impl_->abandoned >= n;
  return true;
}

}  // namespace orvale::testing
