/*
 * Mirrors a page's node tree over a WebSocket and lets a test query it, wait on it and send
 * events. connect() does the handshake synchronously, then starts a thread that runs all later
 * socket work: readNext() passes each message to onMessage(), which updates the nodes map under
 * the mutex, counts the message and wakes waiters. Public queries take the same mutex and return
 * copies, while outgoing messages are posted to the socket's thread and queued there. waitUntil()
 * ties the two sides together by checking its condition again as the message count changes.
 */
#include "tests/support/UIClient.h"

#include "platform/Mutex.h"
#include "platform/text/Text.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <deque>
#include <regex>
#include <stdexcept>
#include <thread>

namespace orvale::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Json = nlohmann::json;

namespace {

// Scalars above U+FFFF become a surrogate pair. U+1F600 minus 0x10000 is 0xF600; its upper bits
// (0x3D) give 0xD83D and its low ten bits (0x200) give 0xDE00.
std::u16string uiClientUtf16(std::string_view utf8) {
  std::u16string out;
  for (char32_t c : platform::text::toScalars(utf8)) {
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

// Joins surrogate pairs back into one scalar: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 =
// 0x1F600. The ++i consumes the second unit, and an unpaired surrogate is passed on as it is.
std::string uiClientUtf8(std::u16string_view utf16) {
  std::string out;
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[++i] - 0xDC00);
    platform::text::appendScalar(out, c);
  }
  return out;
}

}  // namespace

// Two rules divide this state. Once the thread runs, the stream, buffer, outbox and writing flag
// are used only on it and need no lock; the tree, counter and closed flag are shared and need the
// mutex. Pending handlers hold a shared_ptr to the Impl, so it outlives them.
struct UIClient::Impl : std::enable_shared_from_this<Impl> {
  asio::io_context io;
  websocket::stream<tcp::socket> ws{io};
  beast::flat_buffer buffer;
  std::deque<std::string> outbox;
  bool writing = false;
  std::thread thread;

  mutable platform::Mutex mutex;
  mutable std::condition_variable changed;
  std::map<std::string, Node> nodes ORVALE_GUARDED_BY(mutex);
  std::string root ORVALE_GUARDED_BY(mutex);
  std::size_t messages ORVALE_GUARDED_BY(mutex) = 0;
  bool closed ORVALE_GUARDED_BY(mutex) = false;

  // A walk over the tree runs under the lock its caller took; it says so first.
  void treeHeld() const ORVALE_ASSERT_CAPABILITY(mutex) {}

  // ---- the tree (under the mutex) ----
  std::string add(const Json& spec) ORVALE_REQUIRES(mutex) {
    Node n;
    n.id = spec.value("id", "");
    n.kind = spec.value("k", "");
    n.slot = spec.value("s", "");
    setProps(n, spec);
    if (auto c = spec.find("c"); c != spec.end() && c->is_array())
      for (const auto& child : *c) n.children.push_back(add(child));
    // The id is copied out because the node is moved into the map on the next line. Children were
    // stored first, by the recursive calls above.
    const std::string id = n.id;
    nodes[id] = std::move(n);
    return id;
  }
  // Properties and handlers are replaced as a whole, not merged, so a key left out of the spec
  // disappears. The old properties are kept aside for followEdits(), which needs the earlier text
  // and revision. A node fresh from add() has none.
  void setProps(Node& n, const Json& spec) {
    auto previous = std::move(n.props);
    n.props.clear();
    if (auto p = spec.find("p"); p != spec.end() && p->is_object())
      for (auto it = p->begin(); it != p->end(); ++it) n.props[it.key()] = it.value().dump();
    n.handlers.clear();
    if (auto h = spec.find("h"); h != spec.end() && h->is_array())
      for (const auto& e : *h)
        if (e.is_string()) n.handlers.push_back(e.get<std::string>());
    if (n.props.contains("revision")) followEdits(n, previous);
  }
  // A field over a long text that the app changes by edits: as the page does, the client applies
  // them to its copy (offsets in UTF-16 code units) and keeps the result as the node's "value";
  // when it cannot follow, it asks for the whole text.
  void followEdits(Node& n, const std::map<std::string, std::string>& previous) {
    // A message that carries the whole text needs no edits applied.
    if (n.props.contains("value")) return;
    auto number = [](const std::map<std::string, std::string>& props, const char* key) {
      auto it = props.find(key);
      auto j = it == props.end() ? Json() : Json::parse(it->second, nullptr, false);
      return j.is_number() ? std::optional<double>(j.get<double>()) : std::nullopt;
    };
    const auto revision = number(n.props, "revision"), had = number(previous, "revision");
    auto value = previous.find("value");
    if (!had || value == previous.end()) return askForText(n);
    // The text hasn't changed, but setProps() has just cleared the properties, so the known value
    // must be carried over.
    if (*had == *revision) {
      n.props["value"] = value->second;
      return;
    }
    // The edits array is flat, with three numbers for each insert: revision, start and units
    // removed. With "hello" at revision 4, edits [5,0,1] and inserts ["J"] give "Jello" at
    // revision 5.
    auto places = n.props.contains("edits") ? Json::parse(n.props["edits"], nullptr, false) : Json::array();
    auto inserts = n.props.contains("inserts") ? Json::parse(n.props["inserts"], nullptr, false) : Json::array();
    std::u16string text = uiClientUtf16(Json::parse(value->second).get<std::string>());
    double at = *had;
    for (std::size_t i = 0; i < inserts.size(); ++i) {
      const double r = places[3 * i].get<double>();
      // Edits up to the revision already held are in the text; applying them again would corrupt
      // it.
      if (r <= at) continue;
      const auto from = places[3 * i + 1].get<std::size_t>(), removed = places[3 * i + 2].get<std::size_t>();
      // A skipped revision or a range past the end means this copy has diverged, so the whole text
      // is requested instead.
      if (r != at + 1 || from + removed > text.size()) return askForText(n);
      text.replace(from, removed, uiClientUtf16(inserts[i].get<std::string>()));
      at = r;
    }
    // The edits stopped short of the announced revision, so the result would be out of date.
    if (at != *revision) return askForText(n);
    n.props["value"] = Json(uiClientUtf8(text)).dump();
  }
  // Called with the mutex held, which works because write() only posts to io and takes no lock.
  void askForText(const Node& n) { write(Json{{"type", "event"}, {"id", n.id}, {"kind", "text"}, {"flag", true}}.dump()); }
  void drop(const std::string& id) ORVALE_REQUIRES(mutex) {
    auto it = nodes.find(id);
    if (it == nodes.end()) return;
    // The child list is copied first, since erasing the node destroys it.
    auto children = it->second.children;
    nodes.erase(it);
    for (auto& c : children) drop(c);
  }
  // Nodes don't record their parent, so this scans every child list. The root and unknown ids give
  // an empty string.
  std::string parentOf(const std::string& id) const ORVALE_REQUIRES(mutex) {
    for (const auto& [pid, n] : nodes)
      for (const auto& c : n.children)
        if (c == id) return pid;
    return {};
  }
  void apply(const Json& op) ORVALE_REQUIRES(mutex) {
    const std::string kind = op.value("op", ""), id = op.value("id", "");
    auto it = nodes.find(id);
    if (it == nodes.end()) return;
    if (kind == "props") {
      setProps(it->second, op);
    } else if (kind == "children") {
      // An entry is either a ref to a node that stays or the full spec of a new one. With old
      // children [a, b], the list [ref b, new c] keeps b, adds c and drops a with its subtree. The
      // new list is completed before anything is dropped, so kept nodes can be told from removed
      // ones.
      std::vector<std::string> next;
      if (auto c = op.find("c"); c != op.end() && c->is_array())
        for (const auto& child : *c) {
          if (child.contains("ref")) {
            next.push_back(child["ref"].get<std::string>());
          } else {
            next.push_back(add(child));
          }
        }
      // Looping over this list while drop() erases nodes works because std::map keeps references
      // to its other entries valid.
      for (const auto& old : it->second.children)
        if (std::find(next.begin(), next.end(), old) == next.end()) drop(old);
      nodes[id].children = std::move(next);
    } else if (kind == "replace") {
      // An empty parent means the new node becomes the root. Otherwise drop() leaves the parent's
      // child list alone, so the old id still marks the position the new one takes.
      const std::string parent = parentOf(id);
      drop(id);
      const std::string fresh = add(op["node"]);
      if (parent.empty()) {
        root = fresh;
      } else {
        for (auto& c : nodes[parent].children)
          if (c == id) c = fresh;
      }
    }
  }
  void onMessage(const std::string& text) {
    auto j = Json::parse(text, nullptr, false);
    if (!j.is_object()) return;
    // One lock covers the whole message, so a reader never sees a patch half applied.
    platform::MutexLock lock(mutex);
    if (j.value("type", "") == "tree") {
      nodes.clear();
      root = add(j["root"]);
    } else if (j.value("type", "") == "patch" && j["ops"].is_array()) {
      for (const auto& op : j["ops"]) apply(op);
    }
    // Any JSON object counts, whatever its type; text that isn't one returned earlier without
    // counting.
    ++messages;
    changed.notify_all();
  }

  // ---- the socket (on the client's thread) ----
  void readNext() {
    // The next read starts only after this message is handled, so messages are applied in the
    // order they arrive.
    ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        platform::MutexLock lock(self->mutex);
        // Any read error, including a normal close, ends reading for good; waking the waiters lets
        // them give up before their deadline.
        self->closed = true;
        self->changed.notify_all();
        return;
      }
      self->onMessage(beast::buffers_to_string(self->buffer.data()));
      // async_read appends to the buffer, so without this the next message would follow the old
      // one.
      self->buffer.consume(self->buffer.size());
      self->readNext();
    });
  }
  void write(std::string message) {
    // Posting moves the message to the socket's thread, so callers on other threads never touch
    // the outbox.
    asio::post(io, [self = shared_from_this(), message = std::move(message)]() mutable {
      self->outbox.push_back(std::move(message));
      if (!self->writing) self->writeNext();
    });
  }
  void writeNext() {
    writing = true;
    ws.text(true);
    // A WebSocket stream allows one write at a time, which the writing flag enforces. The string
    // stays at the front of the deque until the write completes, and push_back on a deque doesn't
    // move it.
    ws.async_write(asio::buffer(outbox.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->outbox.pop_front();
      if (ec || self->outbox.empty()) {
        self->writing = false;
        if (ec) self->outbox.clear();
        return;
      }
      self->writeNext();
    });
  }
};

std::optional<std::string> UIClient::Node::string(const std::string& key) const {
  auto it = props.find(key);
  if (it == props.end()) return std::nullopt;
  // With exceptions off, malformed text gives a discarded value that fails the type check below.
  auto j = Json::parse(it->second, nullptr, false);
  if (!j.is_string()) return std::nullopt;
  return j.get<std::string>();
}

std::optional<double> UIClient::Node::number(const std::string& key) const {
  auto it = props.find(key);
  if (it == props.end()) return std::nullopt;
  auto j = Json::parse(it->second, nullptr, false);
  if (!j.is_number()) return std::nullopt;
  return j.get<double>();
}

UIClient::UIClient() : impl_(std::make_shared<Impl>()) {}

std::unique_ptr<UIClient> UIClient::connect(const std::string& address, std::chrono::milliseconds timeout) {
  static const std::regex form(R"(^http://(127\.0\.0\.1|localhost):(\d+)/\?token=([0-9A-Za-z]+)$)");
  std::smatch m;
  if (!std::regex_match(address, m, form)) throw std::runtime_error("not a page address: " + address);
  const std::string host = m[1].str(), port = m[2].str(), token = m[3].str();
  std::unique_ptr<UIClient> client(new UIClient());
  auto& impl = *client->impl_;
  tcp::resolver resolver(impl.io);
  asio::connect(impl.ws.next_layer(), resolver.resolve(host, port));
  const std::string origin = "http://" + host + ":" + port;
  // The decorator edits the upgrade request, so it must be set before the handshake sends it.
  impl.ws.set_option(websocket::stream_base::decorator(
      [origin](websocket::request_type& req) { req.set(beast::http::field::origin, origin); }));
  impl.ws.handshake(host + ":" + port, "/ws?token=" + token);
  // The first read is queued before the thread starts, giving run() work to wait for.
  impl.readNext();
  impl.thread = std::thread([self = client->impl_] { self->io.run(); });
  // If this wait fails, the throw destroys the client, whose destructor closes the socket and
  // joins the thread.
  if (!client->waitUntil([](const UIClient& c) { return c.messagesReceived() > 0; }, timeout))
    throw std::runtime_error("the page sent no tree");
  client->setVisible(true);
  return client;
}

UIClient::~UIClient() {
  // Closing the socket on its own thread makes the pending read fail. No new read follows, so
  // run() runs out of work and the join returns. When connect() throws before starting the thread,
  // there is nothing to join.
  asio::post(impl_->io, [self = impl_] {
    beast::error_code ec;
    self->ws.next_layer().close(ec);
  });
  if (impl_->thread.joinable()) impl_->thread.join();
}

void UIClient::setVisible(bool visible) {
  impl_->write(Json{{"type", "scene"}, {"visible", visible}}.dump());
}

std::optional<UIClient::Node> UIClient::findById(const std::string& accessibilityIdentifier) const {
  // A node without the property yields no value and so can't match; with duplicates, the first in
  // tree order wins.
  auto all = findAll([&](const Node& n) { return n.string("accessibilityIdentifier") == accessibilityIdentifier; });
  if (all.empty()) return std::nullopt;
  return all.front();
}

// The match function runs with the mutex held, so calling this client's queries from it would try
// to lock again. The returned nodes are copies and don't follow later patches.
std::vector<UIClient::Node> UIClient::findAll(const std::function<bool(const Node&)>& match) const {
  platform::MutexLock lock(impl_->mutex);
  std::vector<Node> out;
  // In tree order, from the root.
  std::function<void(const std::string&)> walk = [&](const std::string& id) {
    impl_->treeHeld();
    auto it = impl_->nodes.find(id);
    if (it == impl_->nodes.end()) return;
    if (match(it->second)) out.push_back(it->second);
    for (const auto& c : it->second.children) walk(c);
  };
  walk(impl_->root);
  return out;
}

std::string UIClient::textOf(const std::string& nodeId) const {
  platform::MutexLock lock(impl_->mutex);
  std::string out;
  std::function<void(const std::string&)> walk = [&](const std::string& id) {
    impl_->treeHeld();
    auto it = impl_->nodes.find(id);
    if (it == impl_->nodes.end()) return;
    // A node's own text comes before its children's, and the separator is added only once there is
    // something to separate.
    if (auto t = it->second.string("text"); t && !t->empty()) out += (out.empty() ? "" : " ") + *t;
    for (const auto& c : it->second.children) walk(c);
  };
  walk(nodeId);
  return out;
}

std::size_t UIClient::messagesReceived() const {
  platform::MutexLock lock(impl_->mutex);
  return impl_->messages;
}

bool UIClient::send(const std::string& nodeId, const std::string& kind, const std::string& extraJSON) {
  Json event{{"type", "event"}, {"id", nodeId}, {"kind", kind}};
  if (!extraJSON.empty()) {
    auto extra = Json::parse(extraJSON, nullptr, false);
    // Extra fields override the basic ones when keys collide; text that isn't a JSON object is
    // ignored.
    if (extra.is_object()) event.update(extra);
  }
  {
    // The lock covers only the lookup. True means the event was queued for a node known at that
    // moment, not that the process has received it.
    platform::MutexLock lock(impl_->mutex);
    if (!impl_->nodes.contains(nodeId)) return false;
  }
  impl_->write(event.dump());
  return true;
}

bool UIClient::tap(const std::string& accessibilityIdentifier) {
  auto n = findById(accessibilityIdentifier);
  return n && send(n->id, "tap");
}

bool UIClient::type(const std::string& accessibilityIdentifier, const std::string& text, std::optional<std::size_t> cursor) {
  auto n = findById(accessibilityIdentifier);
  if (!n) return false;
  Json extra{{"text", text}};
  // Without a cursor the key is left out rather than sent as null.
  if (cursor) extra["cursor"] = *cursor;
  return send(n->id, "text", extra.dump());
}

bool UIClient::waitUntil(const std::function<bool(const UIClient&)>& done, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // No real count matches this start value, so the first pass checks again instead of sleeping.
  std::size_t seen = static_cast<std::size_t>(-1);
  for (;;) {
    // Runs without the lock, because the condition usually calls queries that take it.
    if (done(*this)) return true;
    platform::MutexLock lock(impl_->mutex);
    if (impl_->closed || std::chrono::steady_clock::now() >= deadline) return false;
    // Sleeps only if no message has arrived since the previous pass. If the count was 3 and is now
    // 4, a message came in between and the condition is checked at once. Each sleep ends after at
    // most 50 ms, or sooner at the deadline.
    if (seen == impl_->messages)
      lock.waitUntil(impl_->changed, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
    seen = impl_->messages;
  }
}

std::optional<UIClient::Node> UIClient::waitForId(const std::string& accessibilityIdentifier,
                                                  std::chrono::milliseconds timeout) const {
  std::optional<Node> found;
  waitUntil(
      [&](const UIClient& c) {
        // Keeping the node from the successful check avoids a second lookup, by which time a patch
        // might have removed it.
        found = c.findById(accessibilityIdentifier);
        return found.has_value();
      },
      timeout);
  return found;
}

}  // namespace orvale::testing
