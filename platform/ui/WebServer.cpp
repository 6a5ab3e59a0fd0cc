#include "platform/ui/WebServer.h"

#include "platform/Bundle.h"
#include "platform/store/Containers.h"
#include "platform/InputStageTimer.h"
#include "platform/ui/FileImport.h"
#include "platform/ui/FileUploadReceiver.h"
#include "platform/ui/ImportedFileWriter.h"
#include "platform/ui/ShareDownload.h"
#include "platform/ui/TreeDiff.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include <algorithm>
#include <charconv>
#include <deque>
#include <functional>
#include <list>
#include <fstream>
#include <limits>
#include <random>
#include <regex>
#include <sstream>

namespace orvale::ui {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

std::string randomToken() {
  std::random_device rd;  // the kernel's random source
  std::string s;
  const char* hex = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) {
    auto v = rd();
    s += hex[v & 0xF];
    s += hex[(v >> 4) & 0xF];
  }
  return s;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string queryToken(std::string_view target) {
  auto q = target.find('?');
  if (q == std::string_view::npos) return {};
  auto query = target.substr(q + 1);
  while (!query.empty()) {
    auto amp = query.find('&');
    auto item = query.substr(0, amp);
    if (item.starts_with("token=")) return std::string(item.substr(6));
    if (amp == std::string_view::npos) break;
    query = query.substr(amp + 1);
  }
  return {};
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A file of the page's folder by its relative path ("page/app.js"), each step opened without
// following a link: a link put in the folder serves nothing. Empty when it is not a plain file.
std::string readServedFile(const std::filesystem::path& root, const std::string& relative) {
  int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return {};
  std::string_view rest = relative;
  std::string out;
  for (;;) {
    const auto slash = rest.find('/');
    const std::string step(rest.substr(0, slash));
    const bool last = slash == std::string_view::npos;
    const int next = ::openat(dir, step.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? 0 : O_DIRECTORY));
    ::close(dir);
    if (next < 0) return {};
    dir = next;
    if (last) break;
    rest.remove_prefix(slash + 1);
  }
  struct stat info {};
  if (::fstat(dir, &info) == 0 && S_ISREG(info.st_mode)) {
    char buffer[1 << 16];
    for (ssize_t n; (n = ::read(dir, buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        out.clear();
        break;
      }
      out.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(dir);
  return out;
}

std::string contentType(const std::string& name) {
  if (name.ends_with(".html")) return "text/html; charset=utf-8";
  if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  if (name.ends_with(".woff2")) return "font/woff2";
  if (name.ends_with(".ttf")) return "font/ttf";
  if (name.ends_with(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

// The largest message a page may send (a text field's whole text comes with each change); a
// larger one closes that page's socket.
constexpr std::size_t kLargestPageMessage = 4u << 20;
// The largest body of any other request (the page's requests carry none).
constexpr std::size_t kLargestPlainBody = 64u << 10;
// The most a page may have waiting to be sent (its tree, patches and answers). A page that
// falls this far behind (it reads slower than the app changes, or one patch is this large) has
// what waits dropped and gets the whole tree as it is once it reads again, instead of the
// program's memory growing with every patch; the patches after it follow from that tree.
constexpr std::size_t kLargestPageQueue = 32u << 20;
// Descriptors kept for the program's own files (stores, logs, watchers) below the open-file
// limit: connections never take the last of them.
constexpr rlim_t kDescriptorsKeptForFiles = 256;

// How many connections may be open at once: below the process's open-file limit, so a local
// program that opens connections by the thousand never leaves the server without a descriptor
// to accept the page with.
std::size_t webServerConnectionCap() {
  rlimit limit{};
  rlim_t open = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) open = limit.rlim_cur;
  const rlim_t usable = open > kDescriptorsKeptForFiles + 16 ? open - kDescriptorsKeptForFiles : 16;
  return static_cast<std::size_t>(std::min<rlim_t>(usable, 4096));
}

// A WebSocket key is the base64 text of 16 bytes: anything else is no upgrade.
bool webSocketKeyValid(std::string_view key) {
  if (key.size() != 24) return false;
  auto bytes = platform::base64Decode(key);
  return bytes && bytes->size() == 16;
}

// Fonts come from the system's packages, under fixed names.
const std::map<std::string, std::filesystem::path>& fontFiles() {
  static const std::map<std::string, std::filesystem::path> files{
      {"/fonts/material-icons.woff2", "/usr/share/fonts/woff/material-design-icons-iconfont/MaterialIcons-Regular.woff2"},
      {"/fonts/noto-color-emoji.ttf", "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"},
  };
  return files;
}

// The page's messages are outside input: every member is read only when it has the expected
// JSON type, so no message makes the server throw.
const nlohmann::json* pageMember(const nlohmann::json& j, std::string_view key) {
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}
std::string pageString(const nlohmann::json& j, std::string_view key) {
  auto* v = pageMember(j, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}
double pageNumber(const nlohmann::json& j, std::string_view key) {
  auto* v = pageMember(j, key);
  return v && v->is_number() ? v->get<double>() : 0.0;
}
std::optional<double> pageOptionalNumber(const nlohmann::json& j, std::string_view key) {
  auto* v = pageMember(j, key);
  return v && v->is_number() ? std::optional<double>(v->get<double>()) : std::nullopt;
}

// A node id as the page has it: the hex digits the tree gave it.
std::optional<std::uint64_t> pageNodeId(const nlohmann::json& j) {
  const std::string s = pageString(j, "id");
  std::uint64_t id = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), id, 16);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return id;
}

struct PageEvent {
  std::uint64_t node = 0;
  Event event;
};

std::optional<PageEvent> parseEvent(const nlohmann::json& j) {
  if (!j.is_object() || pageString(j, "type") != "event") return std::nullopt;
  auto kind = eventFromName(pageString(j, "kind"));
  auto id = pageNodeId(j);
  if (!kind || !id) return std::nullopt;
  Event e;
  e.kind = *kind;
  e.text = pageString(j, "text");
  e.value = pageNumber(j, "value");
  e.first = pageNumber(j, "first");
  if (auto* flag = pageMember(j, "flag"); flag && flag->is_boolean()) e.flag = flag->get<bool>();
  e.dx = pageNumber(j, "dx");
  e.dy = pageNumber(j, "dy");
  e.predictedDx = pageOptionalNumber(j, "pdx");
  e.predictedDy = pageOptionalNumber(j, "pdy");
  if (auto* cursor = pageMember(j, "cursor"); cursor && cursor->is_number_unsigned()) e.cursor = cursor->get<std::size_t>();
  auto frame = [&] { return Bounds{pageNumber(j, "fx"), pageNumber(j, "fy"), pageNumber(j, "fw"), pageNumber(j, "fh")}; };
  if (e.kind == EventKind::Touch) {
    auto phase = touchPhaseFromName(pageString(j, "phase"));
    if (!phase) return std::nullopt;
    Touch t;
    t.phase = *phase;
    // A pointer id outside an int is no pointer the page has.
    if (auto* p = pageMember(j, "pointer"); p && p->is_number_integer()) {
      constexpr auto lowest = std::numeric_limits<int>::min(), highest = std::numeric_limits<int>::max();
      const bool fits = p->is_number_unsigned() ? p->get<std::uint64_t>() <= static_cast<std::uint64_t>(highest)
                                                : p->get<std::int64_t>() >= lowest && p->get<std::int64_t>() <= highest;
      if (!fits) return std::nullopt;
      t.pointer = p->get<int>();
    }
    t.location = {pageNumber(j, "x"), pageNumber(j, "y")};
    t.pageLocation = {pageNumber(j, "px"), pageNumber(j, "py")};
    t.startLocation = {pageNumber(j, "sx"), pageNumber(j, "sy")};
    t.frame = frame();
    e.touch = t;
  }
  if (e.kind == EventKind::Frame) e.frame = frame();
  return PageEvent{*id, std::move(e)};
}

}  // namespace

// A message as the pages share it: one copy however many pages it goes to.
using PageMessage = std::shared_ptr<const std::string>;

struct WsSession : std::enable_shared_from_this<WsSession> {
  WsSession(websocket::stream<beast::tcp_stream> s, std::chrono::milliseconds writeLimit)
      : ws(std::move(s)), writeDeadline(ws.get_executor()), writeLimit(writeLimit) {}
  websocket::stream<beast::tcp_stream> ws;
  std::deque<PageMessage> outbox;
  std::size_t queuedBytes = 0;
  bool writing = false;
  bool closed = false;
  bool visible = false;  // what the page last reported of its visibility
  // Messages were dropped: the page gets the whole tree next (from wholeTree, the server's
  // tree as it is then) and nothing is queued before it.
  bool behind = false;
  std::function<PageMessage()> wholeTree;
  asio::steady_timer writeDeadline;
  std::chrono::milliseconds writeLimit;
  std::uint64_t writes = 0;

  void send(std::string message) { send(std::make_shared<const std::string>(std::move(message))); }
  void send(PageMessage message) {
    if (closed || behind) return;  // what falls behind waits for the whole tree
    if (queuedBytes + message->size() > kLargestPageQueue) {
      fallBehind();
      return;
    }
    queuedBytes += message->size();
    outbox.push_back(std::move(message));
    if (!writing) writeNext();
  }
  // Drops what waits (all but a message on its way, which the page gets whole) and sends the
  // whole tree once the socket is free.
  void fallBehind() {
    behind = true;
    const std::size_t keep = writing ? 1 : 0;
    while (outbox.size() > keep) {
      queuedBytes -= outbox.back()->size();
      outbox.pop_back();
    }
    if (!writing) catchUp();
  }
  void catchUp() {
    behind = false;
    if (!wholeTree) return;
    PageMessage tree = wholeTree();
    if (!tree) return;
    queuedBytes += tree->size();
    outbox.push_back(std::move(tree));
    writeNext();
  }
  // A page that takes no message for `writeLimit` while one waits is gone or does not read:
  // its socket is closed. This also ends a read that waits to send its close or pong behind
  // that write, and keeps the queue from growing for ever.
  void writeNext() {
    writing = true;
    const auto write = ++writes;
    writeDeadline.expires_after(writeLimit);
    writeDeadline.async_wait([weak = weak_from_this(), write](beast::error_code ec) {
      auto self = weak.lock();
      if (!ec && self && self->writing && self->writes == write) self->end();
    });
    ws.text(true);
    ws.async_write(asio::buffer(*outbox.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->writeDeadline.cancel();
      self->queuedBytes -= self->outbox.front()->size();
      self->outbox.pop_front();
      if (ec) {
        self->closed = true;
        self->outbox.clear();
        self->queuedBytes = 0;
        self->writing = false;
        return;
      }
      if (!self->outbox.empty()) {
        self->writeNext();
        return;
      }
      self->writing = false;
      if (self->behind) self->catchUp();
    });
  }
  // Closes the socket: the page's pending read and write end with an error.
  void end() {
    closed = true;
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().close(ignored);
  }
};

struct WebServer::Impl : std::enable_shared_from_this<Impl> {
  Impl(Runtime& r, Options o) : runtime(r), options(std::move(o)), acceptor(r.executor()) {
    if (options.token.empty()) options.token = randomToken();
  }
  Runtime& runtime;
  Options options;
  tcp::acceptor acceptor;
  std::uint16_t port = 0;
  std::vector<std::shared_ptr<WsSession>> sessions;
  Node lastSent;
  bool haveTree = false;
  platform::ScopedConnection renderConnection, refreshConnection;
  bool stopped = false;
  std::uint64_t phaseGeneration = 0;
  const std::size_t connectionCap = options.maximumConnections != 0 ? options.maximumConnections : webServerConnectionCap();

  // Every open connection, oldest first. One that is not yet a page's socket (a request, or
  // one that sent nothing) is the first to go when a new one would pass the cap.
  struct OpenConnection {
    tcp::socket* socket = nullptr;
    bool page = false;  // upgraded to a page's socket
  };
  std::list<OpenConnection> connections;
  // Registers a connection for as long as it lives (all on the server's executor).
  struct ConnectionEntry {
    Impl& server;
    std::list<OpenConnection>::iterator at;
    ConnectionEntry(Impl& s, tcp::socket& socket) : server(s), at(s.connections.insert(s.connections.end(), {&socket, false})) {}
    ~ConnectionEntry() { server.connections.erase(at); }
    ConnectionEntry(const ConnectionEntry&) = delete;
    ConnectionEntry& operator=(const ConnectionEntry&) = delete;
  };
  // Closes the oldest connection that is no page's socket; false when there is none.
  bool closeOldestRequest() {
    for (auto& c : connections) {
      if (c.page || !c.socket->is_open()) continue;
      beast::error_code ignored;
      c.socket->cancel(ignored);
      c.socket->close(ignored);
      return true;
    }
    return false;
  }
  std::size_t openConnections() const {
    return static_cast<std::size_t>(std::count_if(connections.begin(), connections.end(), [](const OpenConnection& c) {
      return c.socket->is_open();
    }));
  }

  // Active while a connected page is visible; otherwise inactive, and background on the next
  // turn of the loop (after the inactive render), unless a page shows itself again first.
  void updateScenePhase() {
    const bool anyVisible =
        !stopped && std::any_of(sessions.begin(), sessions.end(), [](auto& s) { return !s->closed && s->visible; });
    const auto generation = ++phaseGeneration;
    if (anyVisible) {
      runtime.setScenePhase(ScenePhase::active);
      return;
    }
    if (runtime.scenePhase() == ScenePhase::active) runtime.setScenePhase(ScenePhase::inactive);
    std::weak_ptr<Impl> weak = weak_from_this();
    asio::post(runtime.executor(), [weak, generation] {
      auto self = weak.lock();
      if (self && self->phaseGeneration == generation) self->runtime.setScenePhase(ScenePhase::background);
    });
  }

  bool hostAllowed(std::string_view host) const {
    auto p = std::to_string(port);
    return host == "127.0.0.1:" + p || host == "localhost:" + p;
  }
  bool originAllowed(std::string_view origin) const {
    auto p = std::to_string(port);
    return origin == "http://127.0.0.1:" + p || origin == "http://localhost:" + p;
  }

  const char* scheme() const { return runtime.environment().colorScheme == ColorScheme::dark ? "dark" : "light"; }

  std::string treeMessage(const Node& tree) const {
    std::string m = R"({"type":"tree","scheme":")";
    m += scheme();
    m += R"(","root":)";
    appendTree(m, tree);
    m += '}';
    return m;
  }

  void onRender(const Node& tree) {
    platform::InputStageScope stage(platform::InputStage::diff);
    sessions.erase(std::remove_if(sessions.begin(), sessions.end(), [](auto& s) { return s->closed; }), sessions.end());
    if (!sessions.empty()) {
      std::string message;
      if (haveTree) {
        message = R"({"type":"patch","scheme":")";
        message += scheme();
        message += R"(","ops":)";
        if (appendDiff(message, lastSent, tree))
          message += '}';
        else
          message.clear();
      } else {
        message = treeMessage(tree);
      }
      if (!message.empty()) {
        auto shared = std::make_shared<const std::string>(std::move(message));
        for (auto& s : sessions) s->send(shared);
      }
    }
    lastSent = tree;
    haveTree = true;
  }

  // The page's spinner of a pull to refresh turns until this (ids as the tree writes them).
  void onRefreshEnded(std::uint64_t id) {
    const auto message = std::make_shared<const std::string>(R"({"type":"refreshed","id":")" + nodeIdString(id) + R"("})");
    for (auto& s : sessions)
      if (!s->closed) s->send(message);
  }

  asio::awaitable<void> acceptLoop() {
    auto self = shared_from_this();
    // After a failed accept (out of descriptors, above all) the loop waits before the next:
    // going straight back would spin a core on the same error.
    constexpr auto kFirstPause = std::chrono::milliseconds(10);
    constexpr auto kLongestPause = std::chrono::milliseconds(500);
    auto pause = kFirstPause;
    asio::steady_timer backOff(acceptor.get_executor());
    while (!stopped) {
      beast::error_code ec;
      tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) {
        if (stopped || ec == asio::error::operation_aborted) co_return;
        // Out of descriptors: the oldest connection that is no page's makes room.
        if (ec == asio::error::no_descriptors || ec.value() == ENFILE) closeOldestRequest();
        backOff.expires_after(pause);
        co_await backOff.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        pause = std::min(pause * 2, std::chrono::duration_cast<std::chrono::milliseconds>(kLongestPause));
        continue;
      }
      pause = kFirstPause;
      if (openConnections() >= connectionCap && !closeOldestRequest()) {
        beast::error_code ignored;
        socket.close(ignored);  // every connection is a page's: no room
        continue;
      }
      asio::co_spawn(acceptor.get_executor(), session(std::move(socket)), asio::detached);
    }
  }

  // Scripts from this server only, and the one inline script whose `nonce` the page was given
  // with it (its import map), when there is one.
  std::string contentSecurityPolicy(std::string_view nonce) const {
    std::string scripts = nonce.empty() ? "" : "script-src 'self' 'nonce-" + std::string(nonce) + "'; ";
    return "default-src 'self'; " + scripts + "style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self' ws://127.0.0.1:" +
           std::to_string(port) + " ws://localhost:" + std::to_string(port) + "; frame-ancestors 'none'";
  }

  template <class Body>
  http::response<http::string_body> reply(const http::request<Body>& req, http::status status, std::string body,
                                          std::string type = "text/plain; charset=utf-8") {
    http::response<http::string_body> res{status, req.version()};
    res.set(http::field::content_type, type);
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    res.set("Referrer-Policy", "no-referrer");
    res.set("X-Frame-Options", "DENY");
    res.set("Content-Security-Policy", contentSecurityPolicy({}));
    res.keep_alive(req.keep_alive());
    res.body() = std::move(body);
    res.prepare_payload();
    return res;
  }

  asio::awaitable<void> session(tcp::socket socket) {
    auto self = shared_from_this();
    beast::tcp_stream stream(std::move(socket));
    std::optional<ConnectionEntry> entry;
    entry.emplace(*this, stream.socket());
    beast::flat_buffer buffer;
    for (;;) {
      // The header first, with no limit on the length it declares (the parser would refuse a
      // larger one before the header is done): only an upload to a shown file importer may
      // carry a large body, each other request is held to kLargestPlainBody below.
      http::request_parser<http::string_body> parser;
      parser.body_limit(boost::none);
      beast::error_code ec;
      stream.expires_after(std::chrono::seconds(30));
      co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      const auto& head = parser.get();
      const std::string target(head.target());
      const std::string path = target.substr(0, target.find('?'));
      const std::string host(head[http::field::host]);
      const std::string origin(head[http::field::origin]);
      const bool tokenOk = constantTimeEquals(queryToken(target), options.token);
      const bool trusted = hostAllowed(host) && (origin.empty() || originAllowed(origin)) && tokenOk;
      if (trusted && head.method() == http::verb::post) {
        if (auto id = fileImportTarget(path)) {
          const unsigned version = parser.get().version();
          const auto answer = co_await uploads.receive(stream, buffer, parser, *id);
          if (!answer) co_return;
          http::request<http::string_body> shape;
          shape.version(version);
          shape.keep_alive(answer->keepAlive);
          auto res = reply(shape, answer->status, answer->text + "\n");
          co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
          stream.expires_never();
          if (ec || !answer->keepAlive) co_return;
          continue;
        }
      }
      if (const auto length = parser.content_length(); length && *length > kLargestPlainBody) {
        // Unread: no other request carries a body this large.
        http::request<http::string_body> shape;
        shape.version(head.version());
        auto res = reply(shape, http::status::payload_too_large, "The request is too large.\n");
        res.keep_alive(false);
        co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
        co_return;
      }
      parser.body_limit(kLargestPlainBody);  // a chunked body too
      co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      stream.expires_never();
      http::request<http::string_body> req = parser.release();
      const bool upgrade = websocket::is_upgrade(req);

      http::response<http::string_body> res;
      // A refused request ends its connection: whoever sent it gets no second try on it.
      auto refuse = [&](http::status status, std::string text) {
        res = reply(req, status, std::move(text));
        res.keep_alive(false);
      };
      if (!hostAllowed(host)) {
        refuse(http::status::misdirected_request, "Unknown host.\n");
      } else if ((!origin.empty() || upgrade) && !originAllowed(origin)) {
        refuse(http::status::forbidden, "Cross-origin requests are refused.\n");
      } else if (!tokenOk) {
        refuse(http::status::forbidden, options.tokenRefusal);
      } else if (upgrade) {
        if (path != "/ws") {
          res = reply(req, http::status::not_found, "Not found.\n");
        } else if (!webSocketKeyValid(req[http::field::sec_websocket_key])) {
          refuse(http::status::bad_request, "The WebSocket key is not valid.\n");
        } else {
          // A page's socket now: no longer the first to go when connections run out.
          entry->at->page = true;
          auto ws = std::make_shared<WsSession>(websocket::stream<beast::tcp_stream>(std::move(stream)), options.writeTimeLimit);
          entry->at->socket = &beast::get_lowest_layer(ws->ws).socket();
          ws->ws.read_message_max(kLargestPageMessage);
          // A closing handshake the page does not answer, and a page that stops answering
          // pings, end the socket instead of holding it for ever.
          ws->ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
          co_await ws->ws.async_accept(req, asio::redirect_error(asio::use_awaitable, ec));
          if (ec) co_return;
          co_await serveSocket(ws);
          co_return;
        }
      } else if (req.method() != http::verb::get) {
        res = reply(req, http::status::method_not_allowed, "Only GET is served.\n");
      } else if (auto download = shareDownload(runtime, path)) {
        res = reply(req, http::status::ok, std::move(download->body), download->contentType);
        res.set(http::field::content_disposition, attachmentDisposition(download->fileName));
      } else {
        res = serveFile(req, path);
      }
      co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
      if (ec || !res.keep_alive()) co_return;
    }
  }

  // The uploads to the shown file importers.
  FileUploadReceiver uploads{runtime, [this] { return importFolder(); }};

  std::filesystem::path importFolder() const {
    return options.importFolder.empty() ? platform::ContainerPaths::shared().temporary() : options.importFolder;
  }

  http::response<http::string_body> serveFile(const http::request<http::string_body>& req, const std::string& path) {
    if (auto it = fontFiles().find(path); it != fontFiles().end()) {
      auto body = readFile(it->second);
      if (body.empty()) return reply(req, http::status::not_found, "Not found.\n");
      return reply(req, http::status::ok, std::move(body), contentType(path));
    }
    // Only plain file names of the client folder and of its page/ folder (the page's modules): no
    // other folders, no dots but the extension.
    static const std::regex allowed(R"(^/((?:page/)?[A-Za-z0-9_-]+\.(html|js|css|svg))$)");
    std::smatch m;
    std::string name = path == "/" ? "/index.html" : path;
    if (!std::regex_match(name, m, allowed)) return reply(req, http::status::not_found, "Not found.\n");
    auto body = readServedFile(options.webRoot, m[1].str());
    if (body.empty()) return reply(req, http::status::not_found, "Not found.\n");
    if (name != "/index.html") return reply(req, http::status::ok, std::move(body), contentType(name));
    // The page passes the token on to its modules (through its import map), its fonts and its
    // socket. The import map is an inline script: it runs by a nonce new with each page.
    const std::string nonce = randomToken();
    for (std::size_t at; (at = body.find("{{TOKEN}}")) != std::string::npos;) body.replace(at, 9, options.token);
    for (std::size_t at; (at = body.find("{{NONCE}}")) != std::string::npos;) body.replace(at, 9, nonce);
    auto res = reply(req, http::status::ok, std::move(body), contentType(name));
    res.set("Content-Security-Policy", contentSecurityPolicy(nonce));
    return res;
  }

  asio::awaitable<void> serveSocket(std::shared_ptr<WsSession> ws) {
    // However the loop below ends, the socket ends with it: a page is never left connected
    // but unread, its writes piling up unanswered.
    struct EndOfPage {
      WsSession& ws;
      ~EndOfPage() { ws.end(); }
    } endOfPage{*ws};
    sessions.push_back(ws);
    if (runtime.renderCount() == 0) runtime.render();
    if (!haveTree) {
      lastSent = runtime.tree();
      haveTree = true;
    }
    ws->wholeTree = [weak = weak_from_this()]() -> PageMessage {
      auto self = weak.lock();
      if (!self || self->stopped) return nullptr;
      return std::make_shared<const std::string>(self->treeMessage(self->lastSent));
    };
    ws->send(treeMessage(lastSent));
    beast::flat_buffer buffer;
    for (;;) {
      beast::error_code ec;
      co_await ws->ws.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;  // closed, or a message the protocol or its size refuses: this page's socket only
      const auto text = beast::buffers_to_string(buffer.data());
      buffer.consume(buffer.size());
      onMessage(*ws, text);
    }
    ws->closed = true;
    if (!stopped) updateScenePhase();
  }

  // One message of a page: a visibility report or an event. Anything else is dropped; an
  // event the app's handlers fail on is reported to the runtime. The page stays connected.
  void onMessage(WsSession& ws, const std::string& text) {
    try {
      const auto j = nlohmann::json::parse(text, nullptr, false);
      if (!j.is_object()) return;
      if (pageString(j, "type") == "scene") {
        if (auto* v = pageMember(j, "visible"); v && v->is_boolean()) {
          ws.visible = v->get<bool>();
          updateScenePhase();
        }
        return;
      }
      if (auto e = parseEvent(j)) runtime.send(e->node, e->event);
    } catch (const std::exception& e) {
      // A handler that throws on what the page sent ends that event only; what it said goes
      // to the app, which shows and logs it.
      reportFailure(e.what());
    } catch (...) {
      reportFailure("an unknown error");
    }
  }

  void reportFailure(const std::string& what) {
    try {
      runtime.reportEventFailure(what);
    } catch (...) {
      // the report never ends the page's socket
    }
  }
};

std::filesystem::path WebServer::defaultWebRoot() { return platform::Bundle::main().folder() / "web"; }

WebServer::WebServer(Runtime& runtime, Options options) : impl_(std::make_shared<Impl>(runtime, std::move(options))) {
  if (impl_->options.webRoot.empty()) impl_->options.webRoot = defaultWebRoot();
}

WebServer::~WebServer() { stop(); }

void WebServer::start() {
  auto& a = impl_->acceptor;
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), impl_->options.port);
  try {
    a.open(ep.protocol());
    a.set_option(asio::socket_base::reuse_address(true));
    a.bind(ep);
    a.listen();
  } catch (const boost::system::system_error& e) {
    // The system's own words ("Address already in use"), without the library's source places.
    beast::error_code ignored;
    a.close(ignored);
    throw std::runtime_error(e.code().message());
  }
  impl_->port = a.local_endpoint().port();
  // A process killed while a file arrived left its copy behind; no one will take it now.
  ImportedFileWriter::removeLeftovers(impl_->importFolder());
  std::weak_ptr<Impl> weak = impl_;
  impl_->renderConnection = impl_->runtime.didRender().connect([weak](const Node& tree) {
    if (auto s = weak.lock()) s->onRender(tree);
  });
  impl_->refreshConnection = impl_->runtime.didEndRefresh().connect([weak](std::uint64_t id) {
    if (auto s = weak.lock()) s->onRefreshEnded(id);
  });
  // No page is connected yet: the scene is in the background until one shows itself.
  impl_->runtime.setScenePhase(ScenePhase::background);
  asio::co_spawn(a.get_executor(), impl_->acceptLoop(), asio::detached);
}

void WebServer::stop() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  impl_->renderConnection.disconnect();
  impl_->refreshConnection.disconnect();
  beast::error_code ec;
  impl_->acceptor.close(ec);
  for (auto& s : impl_->sessions) s->end();
  impl_->sessions.clear();
  ++impl_->phaseGeneration;  // a pending step to the background is dropped with the server
}

std::uint16_t WebServer::port() const { return impl_->port; }
const std::string& WebServer::token() const { return impl_->options.token; }
std::string WebServer::url() const { return "http://127.0.0.1:" + std::to_string(port()) + "/?token=" + token(); }
std::size_t WebServer::connectedClients() const {
  std::size_t n = 0;
  for (auto& s : impl_->sessions) n += s->closed ? 0 : 1;
  return n;
}

}  // namespace orvale::ui
