#pragma once
// A fake network peer for tests: an HTTP and WebSocket server on an ephemeral 127.0.0.1
// port, run on its own thread inside the test process. Tests route handlers per method and
// path, read back every request it received and script its replies byte by byte: canned
// answers, chunked and server-sent-event bodies with delays, live bodies fed by the test,
// stalled replies, reset connections and scripted WebSocket frames.
//
// Handlers run on the peer's own thread; everything else may be called from any thread.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvale::testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Case-insensitive header lookup: the first value of that name.
std::optional<std::string> headerValue(const Headers& headers, std::string_view name);

// One part of a multipart/form-data body.
struct MultipartPart {
  Headers headers;                          // as written, in order
  std::string name;                         // Content-Disposition name (unescaped)
  std::optional<std::string> filename;      // Content-Disposition filename (unescaped)
  std::optional<std::string> contentType;   // the part's Content-Type
  std::string body;                         // the part's bytes
};

// One request as the peer received it.
struct RecordedRequest {
  std::string method;
  std::string target;  // path with query, as sent
  std::string path;
  std::string query;   // raw text after '?', empty when none
  Headers headers;
  std::string body;
  // Parsed when the Content-Type is multipart/form-data; `multipartError` says why parsing
  // failed (no boundary, no closing line, a part without Content-Disposition, ...).
  std::vector<MultipartPart> parts;
  std::optional<std::string> multipartError;

  std::optional<std::string> header(std::string_view name) const { return headerValue(headers, name); }
  // Percent-decoded query items in order ('+' is a blank).
  std::vector<std::pair<std::string, std::string>> queryItems() const;
  std::optional<std::string> queryItem(std::string_view name) const;
  const MultipartPart* part(std::string_view name) const;
};

// A body that the test feeds while the reply is under way (for "cancelling stops the
// transfer" and step-by-step streaming). Thread-safe.
class LiveBody {
public:
  LiveBody();
  ~LiveBody();
  void send(std::string chunk);  // one HTTP chunk
  void finish();                 // the terminating chunk; the reply ends normally
  void reset();                  // the connection is reset (RST) at this point
  // True once the client closed the connection while the body was still open.
  bool clientClosed() const;
  // Waits until the client closed the connection (true) or the time ran out (false).
  bool waitForClientClose(std::chrono::milliseconds timeout) const;

  struct State;
  std::shared_ptr<State> state() const { return state_; }

private:
  std::shared_ptr<State> state_;
};

// One step of a scripted body.
struct BodyStep {
  enum class Kind { data, delay, stall, reset };
  Kind kind = Kind::data;
  std::string data;
  std::chrono::milliseconds delay{0};

  static BodyStep chunk(std::string d) { return {Kind::data, std::move(d), {}}; }
  static BodyStep pause(std::chrono::milliseconds d) { return {Kind::delay, {}, d}; }
  // Sends nothing more and keeps the connection open until the client gives up.
  static BodyStep stallForever() { return {Kind::stall, {}, {}}; }
  static BodyStep resetConnection() { return {Kind::reset, {}, {}}; }
};

// What the peer answers.
struct Reply {
  enum class Mode {
    whole,        // status, headers, Content-Length and the body at once
    chunked,      // status and headers, then `steps` as chunks (Transfer-Encoding: chunked)
    live,         // status and headers, then chunks the test sends through `liveBody`
    stall,        // reads the request and never answers (until the client gives up)
    reset,        // reads the request and resets the connection without a reply
    raw,          // `body` (then `steps`) written as is (a hand-made response or garbage); then close
  };
  Mode mode = Mode::whole;
  int status = 200;
  Headers headers;
  std::string body;
  std::vector<BodyStep> steps;
  std::shared_ptr<LiveBody> liveBody;
  std::chrono::milliseconds delayBeforeHead{0};

  static Reply text(int status, std::string body, std::string contentType = "text/plain; charset=utf-8");
  static Reply json(int status, std::string body);
  static Reply html(int status, std::string body);
  static Reply empty(int status);
  static Reply chunks(int status, std::vector<BodyStep> steps, std::string contentType = "application/octet-stream");
  // A server-sent-event stream: Content-Type text/event-stream, each step one chunk.
  static Reply sse(std::vector<BodyStep> steps, int status = 200);
  static Reply live(std::shared_ptr<LiveBody> body, int status = 200, std::string contentType = "text/event-stream");
  static Reply stalled();
  static Reply resetConnection();
  static Reply rawBytes(std::string bytes);
  // Raw bytes written step by step (data and pauses only), then close: a head that trickles in.
  static Reply rawSteps(std::vector<BodyStep> steps);

  Reply&& withHeader(std::string name, std::string value) &&;
  Reply&& afterDelay(std::chrono::milliseconds d) &&;
};

using Handler = std::function<Reply(const RecordedRequest&)>;

// Replies in order, one per request; the last one repeats.
Handler inOrder(std::vector<Reply> replies);

// WebSocket ------------------------------------------------------------------------------

struct WebSocketFrame {
  bool binary = false;
  std::string payload;
  friend bool operator==(const WebSocketFrame&, const WebSocketFrame&) = default;
};

struct WebSocketAction {
  enum class Kind { text, binary, delay, close, reset, waitForFrames, waitForClose };
  Kind kind = Kind::text;
  std::string payload;               // text / binary payload, close reason
  std::chrono::milliseconds delay{0};
  int closeCode = 1000;
  std::size_t frameCount = 0;        // waitForFrames: until this many frames came in total

  static WebSocketAction sendText(std::string t) { return {Kind::text, std::move(t), {}, 1000, 0}; }
  static WebSocketAction sendBinary(std::string b) { return {Kind::binary, std::move(b), {}, 1000, 0}; }
  static WebSocketAction pause(std::chrono::milliseconds d) { return {Kind::delay, {}, d, 1000, 0}; }
  static WebSocketAction closeWith(int code, std::string reason = {}) { return {Kind::close, std::move(reason), {}, code, 0}; }
  static WebSocketAction resetConnection() { return {Kind::reset, {}, {}, 1000, 0}; }
  static WebSocketAction waitForFrames(std::size_t n) { return {Kind::waitForFrames, {}, {}, 1000, n}; }
  // Keeps the session open, reading, until the client closes it.
  static WebSocketAction waitForClose() { return {Kind::waitForClose, {}, {}, 1000, 0}; }
};

struct WebSocketScript {
  // Run once the upgrade is accepted, in order. When the list ends the session keeps reading
  // until the client closes.
  std::vector<WebSocketAction> onOpen;
  // Run once the upgrade is accepted, before `onOpen`, with the upgrade request: lets a peer
  // answer a handshake the way the real service does (e.g. refuse a retired header).
  std::function<std::vector<WebSocketAction>(const RecordedRequest&)> onUpgrade;
  // Run for every frame the client sends (after it is recorded); may be empty.
  std::function<std::vector<WebSocketAction>(const WebSocketFrame&)> onFrame;
  // Refuse the upgrade with this HTTP status instead (e.g. 401), with this body when given.
  std::optional<int> rejectWithStatus;
  std::optional<std::string> rejectBody;
  // Read the upgrade request and never answer it (until the client gives up).
  bool stallUpgrade = false;
};

// Everything one WebSocket session saw.
struct WebSocketSessionRecord {
  RecordedRequest upgradeRequest;
  std::vector<WebSocketFrame> frames;  // frames the client sent, in order
  std::optional<int> clientCloseCode;  // code of the close frame the client sent
  std::string clientCloseReason;
  bool ended = false;                  // the session is over
};

// The peer -------------------------------------------------------------------------------

class FakePeer {
public:
  FakePeer();   // starts listening at once
  ~FakePeer();  // stops and joins the thread
  FakePeer(const FakePeer&) = delete;
  FakePeer& operator=(const FakePeer&) = delete;

  unsigned short port() const;
  // "http://127.0.0.1:PORT" (no trailing slash); `url("/v1/x")` appends a path.
  std::string baseURL() const;
  std::string url(std::string_view pathAndQuery) const;
  std::string webSocketURL(std::string_view path) const;  // ws://127.0.0.1:PORT/path

  // Routes: exact method and path (the query is not part of the match). A later route for
  // the same method and path replaces the earlier one. Unrouted requests get 404.
  void on(std::string method, std::string path, Handler handler);
  void on(std::string method, std::string path, Reply reply);
  void onWebSocket(std::string path, WebSocketScript script);

  // Every HTTP request received so far (WebSocket upgrades included), in arrival order.
  std::vector<RecordedRequest> requests() const;
  std::size_t requestCount() const;
  // Waits until at least `n` requests came in; false when the time ran out.
  bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  std::vector<WebSocketSessionRecord> webSocketSessions() const;
  // Waits until `pred` holds for the sessions; false when the time ran out.
  bool waitForWebSockets(const std::function<bool(const std::vector<WebSocketSessionRecord>&)>& pred,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  // Number of connections the client closed while a reply was still under way (a stalled,
  // chunked or live reply); lets a test see that a cancelled transfer stopped.
  std::size_t abandonedReplies() const;
  bool waitForAbandonedReplies(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

// Parses a multipart/form-data body with the given boundary. Throws std::runtime_error with
// the reason when it is malformed.
std::vector<MultipartPart> parseMultipart(std::string_view body, std::string_view boundary);

}  // namespace orvale::testing
