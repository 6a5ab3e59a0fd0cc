#include "platform/ui/WebServer.h"

#include "platform/Bundle.h"
#include "platform/ui/ShareDownload.h"
#include "platform/ui/TreeDiff.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <deque>
#include <fstream>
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

std::string contentType(const std::string& name) {
  if (name.ends_with(".html")) return "text/html; charset=utf-8";
  if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  if (name.ends_with(".woff2")) return "font/woff2";
  if (name.ends_with(".ttf")) return "font/ttf";
  if (name.ends_with(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

// Fonts come from the system's packages, under fixed names.
const std::map<std::string, std::filesystem::path>& fontFiles() {
  static const std::map<std::string, std::filesystem::path> files{
      {"/fonts/material-icons.woff2", "/usr/share/fonts/woff/material-design-icons-iconfont/MaterialIcons-Regular.woff2"},
      {"/fonts/noto-color-emoji.ttf", "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"},
  };
  return files;
}

std::optional<Event> parseEvent(const nlohmann::json& j, std::uint64_t& id) {
  if (!j.is_object() || j.value("type", "") != "event") return std::nullopt;
  auto kind = eventFromName(j.value("kind", ""));
  if (!kind) return std::nullopt;
  id = std::stoull(j.value("id", "0"), nullptr, 16);
  Event e;
  e.kind = *kind;
  if (j.contains("text") && j["text"].is_string()) e.text = j["text"].get<std::string>();
  if (j.contains("value") && j["value"].is_number()) e.value = j["value"].get<double>();
  if (j.contains("flag") && j["flag"].is_boolean()) e.flag = j["flag"].get<bool>();
  if (j.contains("dx") && j["dx"].is_number()) e.dx = j["dx"].get<double>();
  if (j.contains("dy") && j["dy"].is_number()) e.dy = j["dy"].get<double>();
  if (j.contains("pdx") && j["pdx"].is_number()) e.predictedDx = j["pdx"].get<double>();
  if (j.contains("pdy") && j["pdy"].is_number()) e.predictedDy = j["pdy"].get<double>();
  if (j.contains("cursor") && j["cursor"].is_number_unsigned()) e.cursor = j["cursor"].get<std::size_t>();
  auto number = [&j](const char* key) { return j.contains(key) && j[key].is_number() ? j[key].get<double>() : 0.0; };
  auto frame = [&] { return Bounds{number("fx"), number("fy"), number("fw"), number("fh")}; };
  if (e.kind == EventKind::Touch) {
    auto phase = touchPhaseFromName(j.value("phase", ""));
    if (!phase) return std::nullopt;
    Touch t;
    t.phase = *phase;
    t.pointer = j.contains("pointer") && j["pointer"].is_number_integer() ? j["pointer"].get<int>() : 0;
    t.location = {number("x"), number("y")};
    t.pageLocation = {number("px"), number("py")};
    t.startLocation = {number("sx"), number("sy")};
    t.frame = frame();
    e.touch = t;
  }
  if (e.kind == EventKind::Frame) e.frame = frame();
  return e;
}

}  // namespace

struct WsSession : std::enable_shared_from_this<WsSession> {
  explicit WsSession(websocket::stream<beast::tcp_stream> s) : ws(std::move(s)) {}
  websocket::stream<beast::tcp_stream> ws;
  std::deque<std::string> outbox;
  bool writing = false;
  bool closed = false;
  bool visible = false;  // what the page last reported of its visibility

  void send(std::string message) {
    if (closed) return;
    outbox.push_back(std::move(message));
    if (!writing) writeNext();
  }
  void writeNext() {
    writing = true;
    ws.text(true);
    ws.async_write(asio::buffer(outbox.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->outbox.pop_front();
      if (ec) {
        self->closed = true;
        self->outbox.clear();
        self->writing = false;
        return;
      }
      if (self->outbox.empty())
        self->writing = false;
      else
        self->writeNext();
    });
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
  platform::ScopedConnection renderConnection;
  bool stopped = false;
  std::uint64_t phaseGeneration = 0;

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
      if (!message.empty())
        for (auto& s : sessions) s->send(message);
    }
    lastSent = tree;
    haveTree = true;
  }

  asio::awaitable<void> acceptLoop() {
    auto self = shared_from_this();
    while (!stopped) {
      beast::error_code ec;
      tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) {
        if (stopped || ec == asio::error::operation_aborted) co_return;
        continue;
      }
      asio::co_spawn(acceptor.get_executor(), session(std::move(socket)), asio::detached);
    }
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
    res.set("Content-Security-Policy",
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self' ws://127.0.0.1:" +
                std::to_string(port) + " ws://localhost:" + std::to_string(port) + "; frame-ancestors 'none'");
    res.keep_alive(req.keep_alive());
    res.body() = std::move(body);
    res.prepare_payload();
    return res;
  }

  asio::awaitable<void> session(tcp::socket socket) {
    auto self = shared_from_this();
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    for (;;) {
      http::request<http::string_body> req;
      beast::error_code ec;
      stream.expires_after(std::chrono::seconds(30));
      co_await http::async_read(stream, buffer, req, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      stream.expires_never();
      const std::string target(req.target());
      const std::string host(req[http::field::host]);
      const std::string origin(req[http::field::origin]);
      const bool upgrade = websocket::is_upgrade(req);

      http::response<http::string_body> res;
      bool tokenOk = constantTimeEquals(queryToken(target), options.token);
      if (!hostAllowed(host)) {
        res = reply(req, http::status::misdirected_request, "Unknown host.\n");
      } else if ((!origin.empty() || upgrade) && !originAllowed(origin)) {
        res = reply(req, http::status::forbidden, "Cross-origin requests are refused.\n");
      } else if (!tokenOk) {
        res = reply(req, http::status::forbidden, options.tokenRefusal);
      } else if (upgrade) {
        if (target.substr(0, target.find('?')) != "/ws") {
          res = reply(req, http::status::not_found, "Not found.\n");
        } else {
          auto ws = std::make_shared<WsSession>(websocket::stream<beast::tcp_stream>(std::move(stream)));
          co_await ws->ws.async_accept(req, asio::redirect_error(asio::use_awaitable, ec));
          if (ec) co_return;
          co_await serveSocket(ws);
          co_return;
        }
      } else if (req.method() != http::verb::get) {
        res = reply(req, http::status::method_not_allowed, "Only GET is served.\n");
      } else if (auto download = shareDownload(runtime, target.substr(0, target.find('?')))) {
        res = reply(req, http::status::ok, std::move(download->body), download->contentType);
        res.set(http::field::content_disposition, attachmentDisposition(download->fileName));
      } else {
        res = serveFile(req, target.substr(0, target.find('?')));
      }
      co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
      if (ec || !res.keep_alive()) co_return;
    }
  }

  http::response<http::string_body> serveFile(const http::request<http::string_body>& req, const std::string& path) {
    if (auto it = fontFiles().find(path); it != fontFiles().end()) {
      auto body = readFile(it->second);
      if (body.empty()) return reply(req, http::status::not_found, "Not found.\n");
      return reply(req, http::status::ok, std::move(body), contentType(path));
    }
    // Only plain file names of the client folder: no folders, no dots but the extension.
    static const std::regex allowed(R"(^/([A-Za-z0-9_-]+\.(html|js|css|svg))$)");
    std::smatch m;
    std::string name = path == "/" ? "/index.html" : path;
    if (!std::regex_match(name, m, allowed)) return reply(req, http::status::not_found, "Not found.\n");
    auto body = readFile(options.webRoot / m[1].str());
    if (body.empty()) return reply(req, http::status::not_found, "Not found.\n");
    if (name == "/index.html") {
      // The page passes the token on to its module, its fonts and its socket.
      for (std::size_t at; (at = body.find("{{TOKEN}}")) != std::string::npos;) body.replace(at, 9, options.token);
    }
    return reply(req, http::status::ok, std::move(body), contentType(name));
  }

  asio::awaitable<void> serveSocket(std::shared_ptr<WsSession> ws) {
    sessions.push_back(ws);
    if (runtime.renderCount() == 0) runtime.render();
    if (!haveTree) {
      lastSent = runtime.tree();
      haveTree = true;
    }
    ws->send(treeMessage(lastSent));
    beast::flat_buffer buffer;
    for (;;) {
      beast::error_code ec;
      co_await ws->ws.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      auto text = beast::buffers_to_string(buffer.data());
      buffer.consume(buffer.size());
      auto j = nlohmann::json::parse(text, nullptr, false);
      if (j.is_object() && j.value("type", "") == "scene") {
        if (auto v = j.find("visible"); v != j.end() && v->is_boolean()) {
          ws->visible = v->get<bool>();
          updateScenePhase();
        }
        continue;
      }
      std::uint64_t id = 0;
      try {
        if (auto e = parseEvent(j, id)) runtime.send(id, *e);
      } catch (const std::exception&) {
        // a malformed event is dropped; the page stays connected
      }
    }
    ws->closed = true;
    if (!stopped) updateScenePhase();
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
  a.open(ep.protocol());
  a.set_option(asio::socket_base::reuse_address(true));
  a.bind(ep);
  a.listen();
  impl_->port = a.local_endpoint().port();
  std::weak_ptr<Impl> weak = impl_;
  impl_->renderConnection = impl_->runtime.didRender().connect([weak](const Node& tree) {
    if (auto s = weak.lock()) s->onRender(tree);
  });
  // No page is connected yet: the scene is in the background until one shows itself.
  impl_->runtime.setScenePhase(ScenePhase::background);
  asio::co_spawn(a.get_executor(), impl_->acceptLoop(), asio::detached);
}

void WebServer::stop() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  impl_->renderConnection.disconnect();
  beast::error_code ec;
  impl_->acceptor.close(ec);
  for (auto& s : impl_->sessions) {
    s->closed = true;
    beast::get_lowest_layer(s->ws).socket().close(ec);
  }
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
