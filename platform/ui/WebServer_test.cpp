#include "platform/ui/WebServer.h"

#include "platform/ui/TreeDiff.h"
#include "tests/support/TempHome.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

namespace orvale::ui {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;

// The server and its runtime on a loop thread of their own; the test is the browser.
class WebServerTest : public ::testing::Test {
protected:
  // The page the server shows; a fixture of its own may show another.
  virtual Builder root() {
    return [](Context& ctx) {
      auto count = ctx.state<int>("count", 0);
      return VStack({Text("Count " + std::to_string(count.get())).accessibilityIdentifier("count"),
                     Button("Add", [count] { count.set(count.get() + 1); }).accessibilityIdentifier("add")});
    };
  }
  void SetUp() override {
    runtime = std::make_unique<Runtime>(root(), loop.get_executor());
    prepare();
    server = std::make_unique<WebServer>(*runtime, WebServer::Options{});
    server->start();
    runtime->render();
    guard.emplace(loop.get_executor());
    thread = std::thread([this] { loop.run(); });
  }
  void TearDown() override {
    boost::asio::post(loop, [this] {
      server->stop();
      guard.reset();
    });
    thread.join();
    server.reset();
    runtime.reset();
  }

  http::response<http::string_body> get(const std::string& target, const std::string& host, const std::string& origin = "") {
    boost::asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), server->port()));
    http::request<http::empty_body> req{http::verb::get, target, 11};
    req.set(http::field::host, host);
    if (!origin.empty()) req.set(http::field::origin, origin);
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(stream, buffer, res);
    return res;
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(server->port()); }
  // Runs `fn` on the loop thread and waits for it.
  void onLoop(std::function<void()> fn) {
    std::promise<void> done;
    boost::asio::post(loop, [&] {
      fn();
      done.set_value();
    });
    done.get_future().wait();
  }
  virtual void prepare() {}

  boost::asio::io_context loop;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard;
  std::unique_ptr<Runtime> runtime;
  std::unique_ptr<WebServer> server;
  std::thread thread;
};

TEST_F(WebServerTest, EveryRequestNeedsTheTokenTheLoopbackHostAndItsOwnOrigin) {
  const std::string token = "?token=" + server->token();
  EXPECT_EQ(server->token().size(), 64u);
  struct Case {
    std::string target, host, origin;
    unsigned status;
  };
  const std::string h = host();
  const std::string self = "http://" + h;
  const Case cases[] = {
      {"/" + token, h, "", 200},
      {"/style.css" + token, h, self, 200},
      {"/app.js" + token, "localhost:" + std::to_string(server->port()), "", 200},
      {"/", h, "", 403},
      {"/app.js", h, "", 403},
      {"/?token=" + std::string(64, '0'), h, "", 403},
      {"/" + token, "evil.example:80", "", 421},        // a rebinding name for our address
      {"/" + token, h, "http://evil.example", 403},     // a page of another site
      {"/../CMakeLists.txt" + token, h, "", 404},
      {"/fonts/material-icons.woff2" + token, h, "", 200},
  };
  for (const auto& c : cases) EXPECT_EQ(get(c.target, c.host, c.origin).result_int(), c.status) << c.target << " " << c.host;
  auto page = get("/" + token, h);
  EXPECT_NE(page.body().find("/app.js?token=" + server->token()), std::string::npos);
  EXPECT_EQ(page[http::field::cache_control], "no-store");
  EXPECT_EQ(page["Referrer-Policy"], "no-referrer");
}

TEST_F(WebServerTest, TheClientDrawsTheHomeAndDictationSymbolsAndHidesListBackgrounds) {
  const std::string token = "?token=" + server->token();
  const std::string client = get("/app.js" + token, host()).body();
  const std::string style = get("/style.css" + token, host()).body();
  // Symbols without an entry are drawn as a question mark.
  for (const char* name : {"link.circle.fill", "arrow.up.left", "pencil", "envelope.fill", "briefcase.fill",
                           "face.smiling.fill", "circle.slash", "person.crop.circle.dashed", "person.2.circle",
                           "text.badge.star", "text.word.spacing", "exclamationmark", "chevron.up"})
    EXPECT_NE(client.find("\"" + std::string(name) + "\":"), std::string::npos) << name;
  EXPECT_NE(client.find("scrollContentBackground === \"hidden\""), std::string::npos);
  EXPECT_NE(style.find(".list.no-content-background"), std::string::npos);
  // A cover's backdrop sends a dismissal only when the app handles one.
  EXPECT_NE(client.find("el._h.includes(\"dismiss\")"), std::string::npos);
}

TEST_F(WebServerTest, SocketGetsTheTreeSendsEventsAndReceivesPatches) {
  boost::asio::io_context io;
  websocket::stream<beast::tcp_stream> ws(io);
  beast::get_lowest_layer(ws).connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), server->port()));
  // without the right origin the upgrade is refused
  {
    websocket::stream<beast::tcp_stream> bad(io);
    beast::get_lowest_layer(bad).connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), server->port()));
    bad.set_option(websocket::stream_base::decorator([](websocket::request_type& r) { r.set(http::field::origin, "http://evil.example"); }));
    beast::error_code ec;
    bad.handshake(host(), "/ws?token=" + server->token(), ec);
    EXPECT_TRUE(ec);
  }
  const std::string origin = "http://" + host();
  ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type& r) { r.set(http::field::origin, origin); }));
  ws.handshake(host(), "/ws?token=" + server->token());
  beast::flat_buffer buffer;
  ws.read(buffer);
  auto tree = nlohmann::json::parse(beast::buffers_to_string(buffer.data()));
  buffer.consume(buffer.size());
  EXPECT_EQ(tree["type"], "tree");
  std::string addId, countId;
  std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& n) {
    if (n.contains("p") && n["p"].value("accessibilityIdentifier", "") == "add") addId = n["id"];
    if (n.contains("p") && n["p"].value("accessibilityIdentifier", "") == "count") countId = n["id"];
    if (n.contains("c"))
      for (auto& c : n["c"]) walk(c);
  };
  walk(tree["root"]);
  ASSERT_FALSE(addId.empty());
  ws.write(boost::asio::buffer(std::string("not json")));  // dropped, the socket stays
  ws.write(boost::asio::buffer(nlohmann::json{{"type", "event"}, {"id", addId}, {"kind", "tap"}}.dump()));
  ws.read(buffer);
  auto patch = nlohmann::json::parse(beast::buffers_to_string(buffer.data()));
  ASSERT_EQ(patch["type"], "patch");
  ASSERT_EQ(patch["ops"].size(), 1u);  // only the count's text changed
  EXPECT_EQ(patch["ops"][0]["op"], "props");
  EXPECT_EQ(patch["ops"][0]["id"], countId);
  EXPECT_EQ(patch["ops"][0]["p"]["text"], "Count 1");
}

// A share sheet's downloads: served with the token, as attachments, only while it is shown.
class ShareDownloadTest : public WebServerTest {
protected:
  Builder root() override {
    return [this](Context&) {
      Binding<bool> flag([this] { return shown; }, [this](bool v) { shown = v; });
      return Text("Home").sheet(flag, [this](Context&) {
        return ShareSheet({ShareItem::text("Résumé of the meeting"), ShareItem::file(report.string())});
      });
    };
  }
  void prepare() override {
    report = home.path() / "Report 1.txt";
    std::ofstream(report, std::ios::binary) << "line one\nline two\n";
    runtime->environment().copyText = [this](const std::string& text) {
      copied = text;
      return true;
    };
  }
  // The shown sheet's id as the page gets it, or "" with none.
  std::string sheetId() {
    std::string id;
    onLoop([&] {
      std::function<void(const Node&)> walk = [&](const Node& n) {
        if (n.kind() == NodeKind::ShareSheet) id = nodeIdString(n.id());
        for (const auto& c : n.children()) walk(c);
      };
      walk(runtime->tree());
    });
    return id;
  }
  void show(bool on) {
    onLoop([&] {
      shown = on;
      runtime->render();
    });
  }

  bool shown = false;
  std::string copied;
  testing::TempHome home;
  std::filesystem::path report;
};

TEST_F(ShareDownloadTest, ATextAndAFileAreServedAsAttachmentsOnlyWhileTheSheetIsShown) {
  const std::string token = "?token=" + server->token();
  show(true);
  const std::string id = sheetId();
  ASSERT_FALSE(id.empty());
  auto text = get("/share/" + id + "/0" + token, host());
  EXPECT_EQ(text.result_int(), 200u);
  EXPECT_EQ(text.body(), "Résumé of the meeting");
  EXPECT_EQ(text[http::field::content_type], "text/plain; charset=utf-8");
  EXPECT_EQ(text[http::field::content_disposition], "attachment; filename=\"Shared Text.txt\"; filename*=UTF-8''Shared%20Text.txt");
  auto file = get("/share/" + id + "/1" + token, host());
  EXPECT_EQ(file.result_int(), 200u);
  EXPECT_EQ(file.body(), "line one\nline two\n");
  EXPECT_NE(std::string(file[http::field::content_disposition]).find("filename=\"Report 1.txt\""), std::string::npos);
  EXPECT_EQ(file["X-Content-Type-Options"], "nosniff");

  struct Case {
    std::string target;
    unsigned status;
  };
  const Case refused[] = {
      {"/share/" + id + "/1", 403},                   // no token
      {"/share/" + id + "/2" + token, 404},           // no such item
      {"/share/" + id + "/-1" + token, 404},
      {"/share/" + id + token, 404},
      {"/share/0000000000000001/0" + token, 404},     // no such sheet
      {"/share/" + id + "/1/../../etc/passwd" + token, 404},
  };
  for (const auto& c : refused) EXPECT_EQ(get(c.target, host()).result_int(), c.status) << c.target;

  // Copy over the socket's way in: the app copies and closes the sheet; its downloads go with it.
  onLoop([&] {
    Event copy;
    copy.kind = EventKind::Select;
    copy.text = "0";
    runtime->send(std::stoull(id, nullptr, 16), copy);
    runtime->render();
  });
  EXPECT_EQ(copied, "Résumé of the meeting");
  EXPECT_FALSE(shown);
  EXPECT_TRUE(sheetId().empty());
  EXPECT_EQ(get("/share/" + id + "/1" + token, host()).result_int(), 404u);
  EXPECT_EQ(get("/share/" + id + "/0" + token, host()).result_int(), 404u);

  // A file that went away meanwhile is not found rather than served empty.
  show(true);
  std::filesystem::remove(report);
  EXPECT_EQ(get("/share/" + sheetId() + "/1" + token, host()).result_int(), 404u);
}

// The scene phase follows the pages: background with none, active while any connected page
// is visible, and inactive then background when the last visible one hides or goes.
TEST(WebServerScenePhase, ActiveWhileAPageIsVisibleOtherwiseInactiveThenBackground) {
  boost::asio::io_context loop;
  std::mutex mutex;
  std::vector<std::string> phases;
  auto name = [](ScenePhase p) {
    return p == ScenePhase::active ? "active" : p == ScenePhase::inactive ? "inactive" : "background";
  };
  Runtime runtime(
      [&](Context& ctx) {
        return Text("scene").onChange<ScenePhase>(ctx.scenePhase(), [&](const ScenePhase&, const ScenePhase& now) {
          std::lock_guard lock(mutex);
          phases.push_back(name(now));
        });
      },
      loop.get_executor());
  WebServer server(runtime, WebServer::Options{});
  server.start();
  EXPECT_EQ(runtime.scenePhase(), ScenePhase::background);  // no page yet
  runtime.render();
  auto guard = boost::asio::make_work_guard(loop);
  std::thread thread([&] { loop.run(); });
  auto seen = [&] {
    std::lock_guard lock(mutex);
    std::string all;
    for (auto& p : phases) all += (all.empty() ? "" : ",") + p;
    return all;
  };
  auto waitFor = [&](const std::string& expected) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (seen() != expected && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return seen();
  };

  boost::asio::io_context io;
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  auto connect = [&] {
    auto ws = std::make_unique<websocket::stream<beast::tcp_stream>>(io);
    beast::get_lowest_layer(*ws).connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), server.port()));
    ws->set_option(websocket::stream_base::decorator(
        [origin = "http://" + host](websocket::request_type& r) { r.set(http::field::origin, origin); }));
    ws->handshake(host, "/ws?token=" + server.token());
    beast::flat_buffer buffer;
    ws->read(buffer);  // the tree
    return ws;
  };
  auto report = [](auto& ws, bool visible) {
    ws->write(boost::asio::buffer(nlohmann::json{{"type", "scene"}, {"visible", visible}}.dump()));
  };

  auto a = connect();
  report(a, true);
  EXPECT_EQ(waitFor("active"), "active");
  auto b = connect();
  report(b, false);  // a hidden second page changes nothing while the first is visible
  a->write(boost::asio::buffer(std::string(R"({"type":"scene","visible":"yes"})")));  // not a boolean: ignored
  report(a, false);
  EXPECT_EQ(waitFor("active,inactive,background"), "active,inactive,background");
  report(b, true);
  EXPECT_EQ(waitFor("active,inactive,background,active"), "active,inactive,background,active");
  b->close(websocket::close_code::normal);  // the visible page goes away
  EXPECT_EQ(waitFor("active,inactive,background,active,inactive,background"),
            "active,inactive,background,active,inactive,background");

  boost::asio::post(loop, [&] {
    server.stop();
    guard.reset();
  });
  thread.join();
}

TEST(TreeDiff, KeptChildrenGoByReferenceAndNewOnesInFull) {
  boost::asio::io_context loop;
  platform::Published<std::vector<std::string>> rows{std::vector<std::string>{"a", "b"}};
  Runtime rt(
      [&](Context& ctx) {
        ctx.observe(rows);
        std::vector<Node> items;
        for (auto& r : rows.get()) items.push_back(Text(r).id(r));
        return List(items);
      },
      loop.get_executor());
  Node before = rt.render();
  EXPECT_EQ(diffTrees(before, before), "[]");
  rows.set({"b", "c"});
  Node after = rt.render();
  auto ops = nlohmann::json::parse(diffTrees(before, after));
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0]["op"], "children");
  auto& c = ops[0]["c"];
  ASSERT_EQ(c.size(), 2u);
  EXPECT_TRUE(c[0].contains("ref"));          // "b" kept
  EXPECT_EQ(c[1]["p"]["text"], "c");          // "c" new
  auto encoded = nlohmann::json::parse(encodeTree(after));
  EXPECT_EQ(encoded["id"], nodeIdString(after.id()));
}

}  // namespace
}  // namespace orvale::ui
