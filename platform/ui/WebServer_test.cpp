#include "platform/ui/WebServer.h"

#include "platform/Mutex.h"
#include "platform/ui/ImportedFileWriter.h"
#include "platform/ui/TreeDiff.h"
#include "tests/support/TempHome.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <functional>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <regex>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace orvale::ui {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;

// The server and its runtime on a loop thread of their own; the test is the browser.
class WebServerTest : public ::testing::Test {
protected:
  // The page the server shows (a count and the button that adds to it); a fixture of its own
  // may show another.
  virtual Builder content() {
    return [](Context& ctx) {
      auto count = ctx.state<int>("count", 0);
      return VStack({Text("Count " + std::to_string(count.get())).accessibilityIdentifier("count"),
                     Button("Add", [count] { count.set(count.get() + 1); }).accessibilityIdentifier("add")});
    };
  }
  virtual WebServer::Options options() { return {}; }
  void SetUp() override {
    runtime = std::make_unique<Runtime>(content(), loop.get_executor());
    prepare();
    server = std::make_unique<WebServer>(*runtime, options());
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
  // A page's socket, opened with the token and the server's own origin; returns the first
  // message, the tree.
  nlohmann::json openPage(websocket::stream<beast::tcp_stream>& ws) {
    beast::get_lowest_layer(ws).connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), server->port()));
    const std::string origin = "http://" + host();
    ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type& r) { r.set(http::field::origin, origin); }));
    ws.handshake(host(), "/ws?token=" + server->token());
    return readMessage(ws);
  }
  static nlohmann::json readMessage(websocket::stream<beast::tcp_stream>& ws) {
    beast::flat_buffer buffer;
    ws.read(buffer);
    return nlohmann::json::parse(beast::buffers_to_string(buffer.data()));
  }
  // The node of a tree message with that accessibility identifier (null with none).
  static nlohmann::json nodeWithIdentifier(const nlohmann::json& node, const std::string& identifier) {
    if (node.contains("p") && node["p"].value("accessibilityIdentifier", "") == identifier) return node;
    if (node.contains("c"))
      for (const auto& c : node["c"])
        if (auto found = nodeWithIdentifier(c, identifier); !found.is_null()) return found;
    return nullptr;
  }
  // The id (as the page gets it) of the shown node of that kind, or "" with none.
  std::string shownId(NodeKind kind) {
    std::string id;
    onLoop([&] {
      std::function<void(const Node&)> walk = [&](const Node& n) {
        if (n.kind() == kind) id = nodeIdString(n.id());
        for (const auto& c : n.children()) walk(c);
      };
      walk(runtime->tree());
    });
    return id;
  }
  // Shows (or hides) what the page's `shown` flag presents, and renders.
  void show(bool on) {
    onLoop([&] {
      shown = on;
      runtime->render();
    });
  }
  bool shown = false;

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
      {"/page/build.js" + token, h, self, 200},  // a module of the page, as its import map asks for it
      {"/", h, "", 403},
      {"/app.js", h, "", 403},
      {"/page/build.js", h, "", 403},
      {"/page/build.js?token=" + std::string(64, '0'), h, "", 403},
      {"/page/../index.html" + token, h, "", 404},
      {"/page/page/build.js" + token, h, "", 404},
      {"/fonts/../page/build.js" + token, h, "", 404},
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

TEST_F(WebServerTest, ThePageMapsEachModuleToItsAddressWithTheTokenAndRunsOnlyItsOwnImportMap) {
  const std::string token = "?token=" + server->token();
  // The import map is the page's one inline script: it runs by a nonce new with each page, which
  // no other answer carries (a refused request learns nothing from its headers either).
  const auto nonceOf = [](const http::response<http::string_body>& res) {
    static const std::regex nonce(R"(script-src 'self' 'nonce-([0-9a-f]{64})')");
    std::smatch m;
    const std::string csp(res["Content-Security-Policy"]);
    return std::regex_search(csp, m, nonce) ? m[1].str() : std::string();
  };
  const auto page = get("/" + token, host());
  const std::string body = page.body();
  const std::string nonce = nonceOf(page);
  ASSERT_FALSE(nonce.empty()) << page["Content-Security-Policy"];
  EXPECT_NE(body.find("<script type=\"importmap\" nonce=\"" + nonce + "\">"), std::string::npos);
  EXPECT_EQ(body.find("{{"), std::string::npos) << "every placeholder is filled";
  EXPECT_NE(nonceOf(get("/" + token, host())), nonce);
  for (const char* target : {"/app.js", "/style.css"}) EXPECT_EQ(nonceOf(get(target + token, host())), "") << target;
  EXPECT_EQ(nonceOf(get("/", host())), "");
  // Each module of the client's page/ folder is in the map with the token, and is served by it.
  std::size_t modules = 0;
  for (const auto& entry : std::filesystem::directory_iterator(WebServer::defaultWebRoot() / "page")) {
    if (entry.path().extension() != ".js") continue;
    ++modules;
    const std::string address = "/page/" + entry.path().filename().string();
    EXPECT_NE(body.find("\"" + address + "\": \"" + address + token + "\""), std::string::npos) << address;
    const auto module = get(address + token, host());
    EXPECT_EQ(module.result_int(), 200u) << address;
    EXPECT_EQ(module[http::field::content_type], "text/javascript; charset=utf-8") << address;
  }
  EXPECT_GT(modules, 0u);
}

TEST_F(WebServerTest, TheClientDrawsTheHomeAndDictationSymbolsAndHidesListBackgrounds) {
  const std::string token = "?token=" + server->token();
  const std::string client = get("/page/symbols.js" + token, host()).body();
  std::string drawing;  // the modules that draw properties, bars and presentations
  for (const char* module : {"props-look", "props-layout", "bars", "build", "kinds"}) drawing += get("/page/" + std::string(module) + ".js" + token, host()).body();
  const std::string style = get("/style.css" + token, host()).body();
  // Symbols without an entry are drawn as a question mark.
  for (const char* name : {"link.circle.fill", "arrow.up.left", "pencil", "envelope.fill", "briefcase.fill",
                           "face.smiling.fill", "circle.slash", "person.crop.circle.dashed", "person.2.circle",
                           "text.badge.star", "text.word.spacing", "exclamationmark", "chevron.up", "hand.tap.fill",
                           "arrow.left.arrow.right", "touchid", "faceid", "opticid", "clock.arrow.circlepath", "wand.and.stars",
                           "icloud.and.arrow.up", "trash", "doc.text", "text.viewfinder", "app.badge.checkmark", "record.circle",
                           "stop.circle.fill", "play.circle.fill", "link.badge.plus", "line.3.horizontal", "message.fill", "person.2.fill",
                           "heart.fill", "note.text", "creditcard.fill", "heart.circle.fill", "gamecontroller.fill", "square.grid.2x2.fill"})
    EXPECT_NE(client.find("\"" + std::string(name) + "\":"), std::string::npos) << name;
  EXPECT_NE(drawing.find("scrollContentBackground === \"hidden\""), std::string::npos);
  EXPECT_NE(drawing.find("\"rowInset.top\" in p"), std::string::npos);  // a row's own insets
  EXPECT_NE(drawing.find("\"topBarLeading\""), std::string::npos);  // leading toolbar items (placed: layout.test.mjs)
  EXPECT_NE(style.find(".list.no-content-background"), std::string::npos);
  // A cover's backdrop sends a dismissal only when the app handles one.
  EXPECT_NE(drawing.find("nodeOf(el).h.includes(\"dismiss\")"), std::string::npos);
}

TEST_F(WebServerTest, SocketGetsTheTreeSendsEventsAndReceivesPatches) {
  boost::asio::io_context io;
  websocket::stream<beast::tcp_stream> ws(io);
  // without the right origin the upgrade is refused
  {
    websocket::stream<beast::tcp_stream> bad(io);
    beast::get_lowest_layer(bad).connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), server->port()));
    bad.set_option(websocket::stream_base::decorator([](websocket::request_type& r) { r.set(http::field::origin, "http://evil.example"); }));
    beast::error_code ec;
    bad.handshake(host(), "/ws?token=" + server->token(), ec);
    EXPECT_TRUE(ec);
  }
  auto tree = openPage(ws);
  EXPECT_EQ(tree["type"], "tree");
  const auto add = nodeWithIdentifier(tree["root"], "add"), count = nodeWithIdentifier(tree["root"], "count");
  ASSERT_FALSE(add.is_null());
  ASSERT_FALSE(count.is_null());
  const std::string addId = add["id"], countId = count["id"];
  ws.write(boost::asio::buffer(std::string("not json")));  // dropped, the socket stays
  ws.write(boost::asio::buffer(nlohmann::json{{"type", "event"}, {"id", addId}, {"kind", "tap"}}.dump()));
  auto patch = readMessage(ws);
  ASSERT_EQ(patch["type"], "patch");
  ASSERT_EQ(patch["ops"].size(), 1u);  // only the count's text changed
  EXPECT_EQ(patch["ops"][0]["op"], "props");
  EXPECT_EQ(patch["ops"][0]["id"], countId);
  EXPECT_EQ(patch["ops"][0]["p"]["text"], "Count 1");
}

// A pull to refresh from the page: the node says it takes pulls, and the page hears when the
// action has ended (its spinner turns until then).
class WebServerRefreshTest : public WebServerTest {
protected:
  Builder content() override {
    return [this](Context&) {
      return ScrollView(Text("Rows"))
          .refreshable([this]() -> boost::asio::awaitable<void> {
            ++refreshes;
            co_return;
          })
          .accessibilityIdentifier("rows");
    };
  }
  int refreshes = 0;
};

TEST_F(WebServerRefreshTest, APulledListTellsThePageWhenItsRefreshEnded) {
  boost::asio::io_context io;
  websocket::stream<beast::tcp_stream> ws(io);
  const auto rows = nodeWithIdentifier(openPage(ws)["root"], "rows");
  ASSERT_TRUE(rows.is_object());
  ASSERT_TRUE(rows.contains("h"));
  EXPECT_NE(std::find(rows["h"].begin(), rows["h"].end(), "refresh"), rows["h"].end());
  const std::string id = rows["id"];

  ws.write(boost::asio::buffer(nlohmann::json{{"type", "event"}, {"id", id}, {"kind", "refresh"}}.dump()));
  auto ended = readMessage(ws);
  EXPECT_EQ(ended["type"], "refreshed");
  EXPECT_EQ(ended["id"], id);
  int ran = 0;
  onLoop([&] { ran = refreshes; });
  EXPECT_EQ(ran, 1);
}

// A share sheet's downloads: served with the token, as attachments, only while it is shown.
class ShareDownloadTest : public WebServerTest {
protected:
  Builder content() override {
    return [this](Context&) {
      Binding<bool> flag([this] { return shown; }, [this](bool v) { shown = v; });
      return Text("Home").sheet(flag, [this](Context&) {
        return ShareSheet({ShareItem::text("Résumé of the meeting"), ShareItem::file(report.string()),
                           ShareItem::text("Who said what", "Weekly Sync 3/4")});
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
  std::string sheetId() { return shownId(NodeKind::ShareSheet); }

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
  // A text its sharer named (a meeting) is saved under that name, no folder of it kept.
  auto named = get("/share/" + id + "/2" + token, host());
  EXPECT_EQ(named.body(), "Who said what");
  EXPECT_EQ(named[http::field::content_disposition], "attachment; filename=\"Weekly Sync 3-4.txt\"; filename*=UTF-8''Weekly%20Sync%203-4.txt");

  struct Case {
    std::string target;
    unsigned status;
  };
  const Case refused[] = {
      {"/share/" + id + "/1", 403},                   // no token
      {"/share/" + id + "/3" + token, 404},           // no such item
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

// A file importer's uploads: the chosen file as the body of a POST to "/import/<id>", taken
// only while that importer is shown, within its limit, copied privately under its own name.
class FileImportUploadTest : public WebServerTest {
protected:
  Builder content() override {
    return [this](Context&) {
      Binding<bool> flag([this] { return shown; }, [this](bool v) { shown = v; });
      return Text("Home").fileImporter(flag, {{".md", "text/plain"}, limit}, [this](FileImportResult r) { results.push_back(std::move(r)); });
    };
  }
  WebServer::Options options() override {
    WebServer::Options o;
    o.importFolder = home.path() / "private";
    return o;
  }
  std::string importerId() { return shownId(NodeKind::FileImporter); }
  // Sends `body` (declared `length` long when given) and reads the answer.
  http::response<http::string_body> post(const std::string& target, const std::string& name, const std::string& body,
                                         std::optional<std::size_t> length = std::nullopt) {
    boost::asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), server->port()));
    http::request<http::string_body> req{http::verb::post, target, 11};
    req.set(http::field::host, host());
    req.set(http::field::origin, "http://" + host());
    req.set("X-File-Name", name);
    req.body() = body;
    req.prepare_payload();
    if (length) req.content_length(*length);
    beast::error_code ec;
    if (length && *length > body.size()) {
      // Only the header and the part given: the server must answer without the rest.
      http::request_serializer<http::string_body> sr{req};
      http::write_header(stream, sr, ec);
      boost::asio::write(stream.socket(), boost::asio::buffer(body), ec);
    } else {
      http::write(stream, req, ec);
    }
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(stream, buffer, res, ec);
    return res;
  }
  std::vector<FileImportResult> takeResults() {
    std::vector<FileImportResult> out;
    onLoop([&] { out = std::move(results); results.clear(); });
    return out;
  }

  std::vector<FileImportResult> results;
  std::uint64_t limit = 16;
  testing::TempHome home;
};

TEST_F(FileImportUploadTest, AnUploadReachesTheShownImporterAsAPrivateCopyUnderItsName) {
  const std::string token = "?token=" + server->token();
  EXPECT_EQ(post("/import/0000000000000001" + token, "a.md", "x").result_int(), 404u);  // none shown
  show(true);
  const std::string id = importerId();
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(post("/import/" + id, "a.md", "x").result_int(), 403u);  // no token
  EXPECT_TRUE(takeResults().empty());

  auto ok = post("/import/" + id + token, "Notes%20%C3%A9t%C3%A9.md", "# Title\n");
  EXPECT_EQ(ok.result_int(), 200u);
  auto results = takeResults();
  ASSERT_EQ(results.size(), 1u);
  ASSERT_EQ(results[0].files.size(), 1u) << results[0].error.value_or("");
  const auto file = results[0].files[0];
  EXPECT_EQ(file.path.filename().string(), "Notes été.md");
  EXPECT_EQ(file.path.parent_path().parent_path(), home.path() / "private" / "FileImports");
  EXPECT_TRUE(file.startAccessing());
  std::ifstream in(file.path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "# Title\n");
  EXPECT_EQ(std::filesystem::status(file.path).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(std::filesystem::status(file.path.parent_path()).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
  EXPECT_FALSE(shown) << "a pick closes the importer";
  file.stopAccessing();
  EXPECT_FALSE(std::filesystem::exists(file.path.parent_path()));
  EXPECT_FALSE(file.startAccessing());
  EXPECT_EQ(post("/import/" + id + token, "a.md", "x").result_int(), 404u) << "a closed importer takes nothing";
}

TEST_F(FileImportUploadTest, ABodyOverTheLimitIsRefusedUnreadAndBadNamesFail) {
  const std::string token = "?token=" + server->token();
  show(true);
  // 17 bytes declared, 4 sent: the answer comes from the header alone.
  auto large = post("/import/" + importerId() + token, "big.md", "abcd", 17);
  EXPECT_EQ(large.result_int(), 413u);
  auto results = takeResults();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].files.empty());
  EXPECT_NE(results[0].error.value_or("").find("larger than"), std::string::npos);
  EXPECT_FALSE(shown);

  EXPECT_NE(large.body().find("larger than"), std::string::npos) << "the page is told why: " << large.body();

  for (const std::string name : {"..", "a%2Fb.md", "", "%zz.md"}) {
    show(true);
    auto refused = post("/import/" + importerId() + token, name, "x");
    EXPECT_EQ(refused.result_int(), 400u) << name;
    EXPECT_EQ(refused.body(), "The file's name cannot be used.\n") << name;
    auto failed = takeResults();
    ASSERT_EQ(failed.size(), 1u) << name;
    EXPECT_TRUE(failed[0].files.empty()) << name;
    EXPECT_EQ(failed[0].error, "The file's name cannot be used.") << name;
  }
  EXPECT_FALSE(std::filesystem::exists(home.path() / "a") );
  std::size_t left = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(home.path() / "private", ec); it != std::filesystem::recursive_directory_iterator(); ++it)
    left += it->is_regular_file() ? 1 : 0;
  EXPECT_EQ(left, 0u);
}

// A file of megabytes reaches an importer that takes it: the length it declares is checked
// against that importer's limit, not the small one of every other request, and the body goes
// to the copy as it arrives. Any other request with a body over 64 KiB is refused unread.
TEST_F(FileImportUploadTest, AFileOfMegabytesReachesAnImporterThatTakesItAndOtherLargeBodiesAreRefused) {
  const std::string token = "?token=" + server->token();
  limit = 8u << 20;
  show(true);
  std::string model(3'000'000, '\0');
  for (std::size_t i = 0; i < model.size(); ++i) model[i] = static_cast<char>((i * 2654435761u) >> 13);
  auto ok = post("/import/" + importerId() + token, "ggml-model.bin", model);
  EXPECT_EQ(ok.result_int(), 200u) << ok.body();
  auto results = takeResults();
  ASSERT_EQ(results.size(), 1u);
  ASSERT_EQ(results[0].files.size(), 1u) << results[0].error.value_or("");
  const auto file = results[0].files[0];
  EXPECT_EQ(std::filesystem::file_size(file.path), model.size());
  std::ifstream in(file.path, std::ios::binary);
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == model) << "the copy differs from the upload";
  file.stopAccessing();

  // Over this importer's limit: refused from the header, with the limit in plain words.
  show(true);
  auto large = post("/import/" + importerId() + token, "huge.bin", "abcd", std::size_t{9} << 20);
  EXPECT_EQ(large.result_int(), 413u);
  EXPECT_NE(large.body().find("larger than 8.4 MB"), std::string::npos) << large.body();
  ASSERT_EQ(takeResults().size(), 1u);

  // 70,000 bytes anywhere else: refused, not read, and the server goes on serving.
  for (const std::string& target : {"/" + token, "/import/zz" + token}) {
    auto plain = post(target, "a.md", "abcd", 70'000);
    EXPECT_EQ(plain.result_int(), 413u) << target;
  }
  EXPECT_EQ(get("/" + token, host()).result_int(), 200u);
}

// A copy that cannot be stored fails with the system's reason, which the page gets as the
// answer (the body read to its end, so that the answer is not lost in a reset connection),
// and nothing is left behind.
TEST_F(FileImportUploadTest, ACopyThatCannotBeStoredFailsWithTheReasonAndLeavesNothing) {
  const std::string token = "?token=" + server->token();
  limit = 8u << 20;
  // The import folder's place is taken by a file: no folder can be made there.
  std::filesystem::create_directories(home.path() / "private");
  std::ofstream(home.path() / "private" / "FileImports") << "in the way";
  show(true);
  auto failed = post("/import/" + importerId() + token, "model.bin", std::string(1'000'000, 'm'));
  EXPECT_EQ(failed.result_int(), 507u);
  EXPECT_NE(failed.body().find("The file could not be stored: "), std::string::npos) << failed.body();
  auto results = takeResults();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].files.empty());
  EXPECT_NE(results[0].error.value_or("").find("could not be stored"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_regular_file(home.path() / "private" / "FileImports"));
}

// Uploads that arrive at once for one importer are held to its limit together: a second one
// that would pass it is refused unread while the first goes on and completes the importer.
TEST_F(FileImportUploadTest, UploadsArrivingAtOnceAreBoundedTogether) {
  const std::string token = "?token=" + server->token();
  show(true);
  const std::string target = "/import/" + importerId() + token;
  // The first: 10 bytes declared, 4 sent, the rest held back.
  boost::asio::io_context io;
  beast::tcp_stream first(io);
  first.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), server->port()));
  http::request<http::string_body> req{http::verb::post, target, 11};
  req.set(http::field::host, host());
  req.set(http::field::origin, "http://" + host());
  req.set("X-File-Name", "first.md");
  req.content_length(10);
  http::request_serializer<http::string_body> sr{req};
  http::write_header(first, sr);
  boost::asio::write(first.socket(), boost::asio::buffer(std::string("abcd")));
  // Its copy is being written: the server holds its 10 bytes.
  const auto imports = home.path() / "private" / "FileImports";
  auto arriving = [&] {
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(imports, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file() && std::filesystem::file_size(it->path()) == 4) return true;
    return false;
  };
  for (int i = 0; i < 500 && !arriving(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(arriving());

  auto second = post(target, "second.md", "0123456789");
  EXPECT_EQ(second.result_int(), 413u);
  EXPECT_NE(second.body().find("Another file is still arriving for this screen"), std::string::npos) << second.body();
  EXPECT_TRUE(takeResults().empty()) << "the importer waits for the first";
  EXPECT_TRUE(shown);
  // Within the limit with the first: taken (and it completes the importer first).
  EXPECT_EQ(post(target, "small.md", "xy").result_int(), 200u);
  auto results = takeResults();
  ASSERT_EQ(results.size(), 1u);
  ASSERT_EQ(results[0].files.size(), 1u);
  EXPECT_EQ(results[0].files[0].path.filename(), "small.md");
  results[0].files[0].stopAccessing();

  boost::asio::write(first.socket(), boost::asio::buffer(std::string("efghij")));
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  beast::error_code ec;
  http::read(first, buffer, res, ec);
  EXPECT_EQ(res.result_int(), 404u) << "the importer had closed: " << res.body();
  // Nothing of either is left, and the next upload has the whole limit again.
  show(true);
  EXPECT_EQ(post("/import/" + importerId() + token, "whole.md", std::string(16, 'w')).result_int(), 200u);
  results = takeResults();
  ASSERT_EQ(results.size(), 1u);
  ASSERT_EQ(results[0].files.size(), 1u) << results[0].error.value_or("");
  results[0].files[0].stopAccessing();
  EXPECT_TRUE(std::filesystem::is_empty(imports));
}

// A process killed while a file arrived leaves its copy; the next server to start removes it,
// and leaves a copy of a process that still runs.
class FileImportLeftoverTest : public FileImportUploadTest {
protected:
  void prepare() override {
    const auto temporary = home.path() / "private";
    kept.emplace(temporary, "running.bin");
    kept->write("live", 4);
    const pid_t child = ::fork();
    if (child == 0) {
      // Killed mid-upload: no destructor runs.
      ImportedFileWriter killed(temporary, "killed.bin");
      killed.write("part", 4);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(temporary / "FileImports", ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename() == "killed.bin") killedCopy = it->path();
    // An earlier version's folder names no process.
    std::filesystem::create_directories(temporary / "FileImports" / "import-Ab12Cd");
    std::ofstream(temporary / "FileImports" / "import-Ab12Cd" / "old.bin") << "old";
  }
  std::optional<ImportedFileWriter> kept;
  std::filesystem::path killedCopy;
};

TEST_F(FileImportLeftoverTest, AStartRemovesTheCopiesOfAProcessThatWasKilled) {
  ASSERT_FALSE(killedCopy.empty()) << "the killed process wrote no copy";
  EXPECT_FALSE(std::filesystem::exists(killedCopy.parent_path()));
  EXPECT_FALSE(std::filesystem::exists(home.path() / "private" / "FileImports" / "import-Ab12Cd"));
  std::size_t left = 0;
  for (const auto& e : std::filesystem::directory_iterator(home.path() / "private" / "FileImports")) left += e.is_directory() ? 1 : 0;
  EXPECT_EQ(left, 1u) << "this process's own copy stays";
  onLoop([&] { kept.reset(); });
}

// Only plain files of the page's folder are served: a link put there, to a file or a folder,
// serves nothing.
class WebServerLinkTest : public WebServerTest {
protected:
  void prepare() override {
    const auto web = home.path() / "web";
    std::filesystem::create_directories(web / "page");
    std::ofstream(web / "index.html") << "<html>{{TOKEN}}</html>";
    std::ofstream(web / "app.js") << "served();";
    std::ofstream(web / "page" / "own.js") << "module();";
    std::ofstream(home.path() / "secret.txt") << "not for the page";
    std::filesystem::create_directories(home.path() / "elsewhere");
    std::ofstream(home.path() / "elsewhere" / "other.js") << "not for the page";
    std::filesystem::create_symlink(home.path() / "secret.txt", web / "leak.js");
    std::filesystem::create_symlink(home.path() / "elsewhere", web / "linked");
    std::filesystem::create_symlink(home.path() / "elsewhere" / "other.js", web / "page" / "other.js");
  }
  WebServer::Options options() override {
    WebServer::Options o;
    o.webRoot = home.path() / "web";
    return o;
  }
  testing::TempHome home;
};

TEST_F(WebServerLinkTest, ALinkInThePagesFolderServesNothing) {
  const std::string token = "?token=" + server->token();
  EXPECT_EQ(get("/app.js" + token, host()).body(), "served();");
  EXPECT_EQ(get("/page/own.js" + token, host()).body(), "module();");
  for (const std::string path : {"/leak.js", "/page/other.js"}) {
    auto res = get(path + token, host());
    EXPECT_EQ(res.result_int(), 404u) << path;
    EXPECT_EQ(res.body().find("not for the page"), std::string::npos) << path;
  }
}

// The scene phase follows the pages: background with none, active while any connected page
// is visible, and inactive then background when the last visible one hides or goes.
TEST(WebServerScenePhase, ActiveWhileAPageIsVisibleOtherwiseInactiveThenBackground) {
  boost::asio::io_context loop;
  struct {
    platform::Mutex mutex;
    std::vector<std::string> phases ORVALE_GUARDED_BY(mutex);
  } recorded;
  auto name = [](ScenePhase p) {
    return p == ScenePhase::active ? "active" : p == ScenePhase::inactive ? "inactive" : "background";
  };
  Runtime runtime(
      [&](Context& ctx) {
        return Text("scene").onChange<ScenePhase>(ctx.scenePhase(), [&](const ScenePhase&, const ScenePhase& now) {
          platform::MutexLock lock(recorded.mutex);
          recorded.phases.push_back(name(now));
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
    platform::MutexLock lock(recorded.mutex);
    std::string all;
    for (auto& p : recorded.phases) all += (all.empty() ? "" : ",") + p;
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

// A page of the test whose every step waits a bounded time, so a server that stops reading
// its socket fails the test instead of hanging it.
class WebServerBoundedPage {
public:
  // `receiveBuffer`: the socket's receive buffer in bytes (a small one fills soon when unread).
  WebServerBoundedPage(std::uint16_t port, const std::string& token, std::optional<int> receiveBuffer = std::nullopt)
      : ws_(io_) {
    const std::string host = "127.0.0.1:" + std::to_string(port);
    auto& socket = beast::get_lowest_layer(ws_).socket();
    socket.open(tcp::v4());
    if (receiveBuffer) socket.set_option(boost::asio::socket_base::receive_buffer_size(*receiveBuffer));
    socket.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
    ws_.set_option(websocket::stream_base::decorator(
        [origin = "http://" + host](websocket::request_type& r) { r.set(http::field::origin, origin); }));
    ws_.read_message_max(64u << 20);  // the page takes whatever the server sends
    ws_.handshake(host, "/ws?token=" + token);
  }

  beast::error_code write(const std::string& message, bool binary = false) {
    ws_.binary(binary);
    return bounded([&](auto done) { ws_.async_write(boost::asio::buffer(message), done); });
  }
  beast::error_code read(std::string& message) {
    beast::flat_buffer buffer;
    auto ec = bounded([&](auto done) { ws_.async_read(buffer, done); });
    message = beast::buffers_to_string(buffer.data());
    largest_ = std::max(largest_, message.size());
    if (!ec) ++received_;
    return ec;
  }
  // Reads messages until one holds `needle`.
  ::testing::AssertionResult readUntil(const std::string& needle) {
    for (std::string message;;) {
      if (auto ec = read(message)) return ::testing::AssertionFailure() << "no message with " << needle << ": " << ec.message();
      if (message.find(needle) != std::string::npos) return ::testing::AssertionSuccess();
    }
  }
  // Reads until the socket ends; the error that ended it.
  beast::error_code readToTheEnd() {
    for (std::string message;;)
      if (auto ec = read(message)) return ec;
  }
  const websocket::close_reason& reason() const { return ws_.reason(); }
  std::size_t largestMessage() const { return largest_; }
  // The messages read so far (safe to ask from another thread).
  std::size_t received() const { return received_; }

private:
  template <class Start>
  beast::error_code bounded(Start start) {
    std::optional<beast::error_code> result;
    start([&result](beast::error_code ec, std::size_t) { result = ec; });
    io_.restart();
    io_.run_for(std::chrono::seconds(20));
    if (result) return *result;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);  // ends the step that waits
    io_.restart();
    io_.run();
    return boost::asio::error::timed_out;
  }

  boost::asio::io_context io_;
  websocket::stream<beast::tcp_stream> ws_;
  std::size_t largest_ = 0;
  std::atomic<std::size_t> received_ = 0;
};

// Every kind of node the page sends events to, each recording what it gets in the tree.
class WebServerHostileTest : public WebServerTest {
protected:
  Builder content() override {
    return [](Context& ctx) {
      auto count = ctx.state<int>("count", 0);
      auto on = ctx.state<bool>("on", false);
      auto name = ctx.state<std::string>("name");
      auto notes = ctx.state<std::string>("notes");
      auto cursor = ctx.state<std::size_t>("cursor", 0);
      auto level = ctx.state<double>("level", 0.5);
      auto steps = ctx.state<int>("steps", 0);
      auto choice = ctx.state<std::string>("choice", "a");
      auto wheel = ctx.state<std::string>("wheel", "1");
      auto expanded = ctx.state<bool>("expanded", false);
      auto tab = ctx.state<std::string>("tab", "one");
      auto sheet = ctx.state<bool>("sheet", true);
      auto focused = ctx.state<bool>("focused", false);
      auto seen = ctx.state<std::string>("seen");
      auto at = ctx.state<Bounds>("at");
      auto report = [seen](std::string what) { seen.set(std::move(what)); };
      auto place = [at](double x, double y) { at.set({x, y, 0, 0}); };
      return VStack({
                        Text("Count " + std::to_string(count.get())).accessibilityIdentifier("count"),
                        Button("Add", [count] { count.set(count.get() + 1); }).accessibilityIdentifier("add"),
                        Text(seen.get()).offset(at->x, at->y).frame(at->width, at->height),
                        Button([report] { report("pressed"); }, Text("Styled"))
                            .buttonStyle("scale", [](Node label, bool pressed) { return label.opacity(pressed ? 0.5 : 1); }),
                        Toggle("On", on.binding()),
                        TextField("Name", name.binding()).onSubmit([report] { report("submitted"); }).focused(focused.binding()),
                        TextEditor(notes.binding(), cursor.binding()),
                        Slider(level.binding(), 0, 1, 0.1),
                        Stepper("Steps", steps.binding(), 0, 10),
                        Picker("Choice", choice.binding(), {{"a", "A", ""}, {"b", "B", ""}}),
                        WheelPicker("Wheel", wheel.binding(), {{"1", Text("One")}, {"2", Text("Two")}}),
                        Menu(Text("Menu"), {Button("Item", [report] { report("item"); })}),
                        DisclosureGroup("More", expanded.binding(), {Text("Inside")}),
                        TabView(tab.binding(), {Tab("one", "One", "house", Text("First")), Tab("two", "Two", "gear", Text("Second"))}),
                        NavigationStack(NavigationLink(Text("Next"), [](Context&) { return Text("Pushed"); })),
                        List({ForEach(200, [](std::size_t i) { return Text("Row " + std::to_string(i)); })}),
                        Rectangle()
                            .onTapGesture([report] { report("tapped"); })
                            .onLongPressGesture(0.5, 10, [report] { report("held"); })
                            .onDragGesture(
                                5, [place](const DragValue& v) { place(v.translationX, v.translationY); },
                                [place](const DragValue& v) { place(v.predictedEndTranslationX, v.predictedEndTranslationY); })
                            .onWidthChange([place](double w) { place(w, 0); })
                            .onTouch([place](const Touch& t) { place(t.translation().x, t.pageLocation.y); })
                            .onFrameChange([at](const Bounds& f) { at.set(f); })
                            .onExitCommand([report] { report("exit"); }),
                    })
          .sheet(sheet.binding(), [](Context&) { return Text("Sheet"); });
    };
  }
};

// The hostile messages a page might write: text that is no JSON or no message, kinds nobody
// knows, and every known event sent to every node with values out of any range. `binary`
// carries bytes that are not UTF-8 (a text frame of them breaks the protocol).
struct WebServerHostileMessage {
  std::string bytes;
  bool binary = false;
};

std::vector<WebServerHostileMessage> webServerHostileMessages(const std::vector<std::string>& nodeIds) {
  std::vector<WebServerHostileMessage> out;
  for (std::string m : {"not json", "{", "[1,2", "\"", "null", "42", "[]", "{}", R"({"type":1})", R"({"type":null})",
                        R"({"type":true})", R"({"type":["event"]})", R"({"type":{"a":1}})", R"({"type":"nope"})",
                        R"({"type":"scene"})", R"({"type":"scene","visible":1e308})", R"({"type":"scene","visible":true})",
                        R"({"type":"event"})", R"({"type":"event","kind":"explode","id":"1"})",
                        R"({"type":"event","kind":7,"id":"1"})", R"({"type":"event","kind":null,"id":"1"})",
                        R"({"type":"event","kind":"tap","id":"zz"})", R"({"type":"event","kind":"tap","id":5})",
                        R"({"type":"event","kind":"tap","id":true})", R"({"type":"event","kind":"tap","id":"ffffffffffffffffffffffff"})",
                        R"({"type":"event","kind":"tap","id":"-1"})", R"({"type":"event","kind":"tap","id":"1","value":1e309})",
                        R"({"type":"event","kind":"text","id":"1","text":"\ud800"})"})
    out.push_back({m});
  out.push_back({std::string(100000, '[') + std::string(100000, ']')});  // nests far deeper than any message
  out.push_back({std::string(100000, '[')});
  out.push_back({"{\"type\":\"event\",\"kind\":\"text\",\"id\":\"1\",\"text\":\"\xff\xfe\"}", true});
  out.push_back({"{\"type\xff\":\"event\"}", true});

  const nlohmann::json junk[] = {1e308, -1e308, "\xc3\xbf" + std::string(1, '\0'), true,
                                 std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::int64_t>::min()};
  const char* fields[] = {"text", "value", "flag", "dx", "dy", "pdx", "pdy", "cursor", "pointer", "x",
                          "y",    "px",    "py",   "sx", "sy", "fx",  "fy",  "fw",     "fh"};
  for (const auto& id : nodeIds)
    for (int kind = 0; kind <= static_cast<int>(EventKind::Frame); ++kind)
      for (const auto& value : junk) {
        nlohmann::json e{{"type", "event"}, {"id", id}, {"kind", eventName(static_cast<EventKind>(kind))}, {"phase", "began"}};
        for (const char* field : fields) e[field] = value;
        out.push_back({e.dump()});
      }
  return out;
}

// The page's messages are outside input: whatever one writes, in any order, is dropped or
// handled and the socket keeps being read; a message too big for the server, or a text frame
// that is not UTF-8, closes its own socket only.
TEST_F(WebServerHostileTest, HostileMessagesAreDroppedAndTheSocketKeepsBeingRead) {
  WebServerBoundedPage page(server->port(), server->token());
  std::string treeText;
  ASSERT_FALSE(page.read(treeText));
  const auto tree = nlohmann::json::parse(treeText);
  std::vector<std::string> ids;
  std::string addId, nameId;
  std::function<void(const nlohmann::json&, bool)> walk = [&](const nlohmann::json& n, bool insideAdd) {
    const auto identifier = n.contains("p") ? n["p"].value("accessibilityIdentifier", "") : "";
    if (identifier == "add") addId = n["id"];
    if (n.value("k", "") == "TextField") nameId = n["id"];
    insideAdd = insideAdd || identifier == "add";
    if (!insideAdd) ids.push_back(n["id"]);  // the add button and its label are the test's own
    // The rows of a list are alike: two of them stand for all.
    const std::size_t children = n.contains("c") ? n["c"].size() : 0;
    for (std::size_t i = 0; i < (n.value("k", "") == "ForEach" ? std::min<std::size_t>(children, 2) : children); ++i)
      walk(n["c"][i], insideAdd);
  };
  walk(tree["root"], false);
  ASSERT_FALSE(addId.empty());
  ASSERT_FALSE(nameId.empty());
  ASSERT_GT(ids.size(), 30u);

  // In a row, without reading what the server sends back meanwhile.
  for (const auto& m : webServerHostileMessages(ids)) ASSERT_FALSE(page.write(m.bytes, m.binary)) << m.bytes.substr(0, 200);
  const auto tap = [](const std::string& id) { return nlohmann::json{{"type", "event"}, {"id", id}, {"kind", "tap"}}.dump(); };
  ASSERT_FALSE(page.write(tap(addId)));
  EXPECT_TRUE(page.readUntil("\"Count 1\""));

  struct Closing {
    const char* what;
    std::string bytes;
    websocket::close_code code;
  };
  const Closing closing[] = {
      {"an 8 MB text event",
       nlohmann::json{{"type", "event"}, {"id", nameId}, {"kind", "text"}, {"text", std::string(8u << 20, 'x')}}.dump(),
       websocket::close_code::too_big},
      {"a text frame that is not UTF-8", "{\"type\":\"event\",\"kind\":\"text\",\"text\":\"\xff\"}", websocket::close_code::bad_payload},
  };
  for (const auto& c : closing) {
    WebServerBoundedPage other(server->port(), server->token());
    std::string ignored;
    ASSERT_FALSE(other.read(ignored)) << c.what;  // its tree
    // The server may end the socket while the page is still writing the message.
    beast::error_code ended = other.write(c.bytes);
    if (!ended) ended = other.readToTheEnd();
    EXPECT_TRUE(ended && ended != boost::asio::error::timed_out) << c.what << ": " << ended.message();
    if (ended == websocket::error::closed) {
      EXPECT_EQ(other.reason().code, c.code) << c.what;
    }
  }
  // The first page was not touched by the others' messages and is still served.
  ASSERT_FALSE(page.write(tap(addId)));
  EXPECT_TRUE(page.readUntil("\"Count 2\""));
  EXPECT_LT(page.largestMessage(), 1u << 20);
}

// A count and its button, and a button that changes a long text: each tap of it sends a
// quarter of a megabyte to every page.
class WebServerSlowPageTest : public WebServerTest {
protected:
  Builder content() override {
    return [](Context& ctx) {
      auto count = ctx.state<int>("count", 0);
      auto grown = ctx.state<int>("grown", 0);
      return VStack({Text("Count " + std::to_string(count.get())),
                     Button("Add", [count] { count.set(count.get() + 1); }).accessibilityIdentifier("add"),
                     Button("Grow", [grown] { grown.set(grown.get() + 1); }).accessibilityIdentifier("grow"),
                     Text(std::string(256u << 10, static_cast<char>('a' + grown.get() % 26)))});
    };
  }
  WebServer::Options options() override {
    WebServer::Options o;
    o.writeTimeLimit = std::chrono::seconds(3);
    return o;
  }
  static std::string idOf(const std::string& treeText, const std::string& identifier) {
    std::string found;
    std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& n) {
      if (n.contains("p") && n["p"].value("accessibilityIdentifier", "") == identifier) found = n["id"];
      if (n.contains("c"))
        for (auto& c : n["c"]) walk(c);
    };
    walk(nlohmann::json::parse(treeText)["root"]);
    return found;
  }
};

// A page that stops taking its messages is closed once one has waited too long for it, and a
// page that reads is served all the while.
TEST_F(WebServerSlowPageTest, APageThatTakesNoMessagesIsClosedAndTheOthersAreServed) {
  WebServerBoundedPage reader(server->port(), server->token());
  WebServerBoundedPage stalled(server->port(), server->token(), 64 << 10);
  std::string treeText, ignored;
  ASSERT_FALSE(reader.read(ignored));
  ASSERT_FALSE(stalled.read(treeText));
  const auto growId = idOf(treeText, "grow"), addId = idOf(treeText, "add");
  ASSERT_FALSE(growId.empty());
  ASSERT_FALSE(addId.empty());
  const auto tap = [](const std::string& id) { return nlohmann::json{{"type", "event"}, {"id", id}, {"kind", "tap"}}.dump(); };
  // The reader reads on its own thread until a tap of a third page shows.
  std::optional<::testing::AssertionResult> readerSaw;
  std::thread readerThread([&] { readerSaw = reader.readUntil("\"Count 1\""); });

  // The stalled page taps (and each tap's text comes back to it, unread) until the server ends
  // its socket; each tap once the reader has had the previous one's (or a tap the server took
  // no more: the next write finds the socket closed).
  beast::error_code ended;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ended && std::chrono::steady_clock::now() < until) {
    const auto before = reader.received();
    ended = stalled.write(tap(growId));
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!ended && reader.received() == before && std::chrono::steady_clock::now() < patience)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(ended && ended != boost::asio::error::timed_out) << ended.message();

  WebServerBoundedPage tapper(server->port(), server->token());
  ASSERT_FALSE(tapper.read(ignored));
  EXPECT_FALSE(tapper.write(tap(addId)));
  readerThread.join();
  ASSERT_TRUE(readerSaw.has_value());
  EXPECT_TRUE(*readerSaw);
}

// A raw connection to the server: the bytes written as they are, and what comes back read with
// a bound, so a server that holds the connection open fails the test instead of hanging it.
class WebServerRawConnection {
public:
  explicit WebServerRawConnection(std::uint16_t port) : socket_(io_) {
    socket_.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
  }
  void write(const std::string& bytes) { boost::asio::write(socket_, boost::asio::buffer(bytes)); }
  // Everything read until the server closes the connection or `limit` passes; `closed` says which.
  std::string readUntilClosed(std::chrono::milliseconds limit, bool& closed) {
    std::string received;
    std::array<char, 4096> chunk{};
    closed = false;
    std::function<void()> next = [&] {
      socket_.async_read_some(boost::asio::buffer(chunk), [&](beast::error_code ec, std::size_t n) {
        received.append(chunk.data(), n);
        if (ec) {
          closed = true;
          return;
        }
        next();
      });
    };
    next();
    io_.restart();
    io_.run_for(limit);
    if (!closed) {
      beast::error_code ignored;
      socket_.cancel(ignored);
      io_.restart();
      io_.run();
      closed = false;
    }
    return received;
  }
  bool isOpenToReads() {
    bool closed = false;
    readUntilClosed(std::chrono::milliseconds(50), closed);
    return !closed;
  }

private:
  boost::asio::io_context io_;
  tcp::socket socket_;
};

// A refused request ends its connection (a program without the token gets no second try on
// it), and an upgrade whose key is not the base64 of 16 bytes is refused with 400.
TEST_F(WebServerTest, RefusalsAndBadWebSocketKeysCloseTheConnection) {
  struct Case {
    const char* name;
    std::string request;
    std::string status;
  };
  const std::string h = "Host: " + host() + "\r\n";
  const std::string origin = "Origin: http://" + host() + "\r\n";
  const std::string token = server->token();
  auto upgrade = [&](const std::string& keyLine) {
    return "GET /ws?token=" + token + " HTTP/1.1\r\n" + h + origin +
           "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n" + keyLine + "\r\n";
  };
  const std::vector<Case> cases = {
      {"no token", "GET / HTTP/1.1\r\n" + h + "\r\n", "HTTP/1.1 403"},
      {"a wrong token", "GET /?token=0123 HTTP/1.1\r\n" + h + "\r\n", "HTTP/1.1 403"},
      {"another host", "GET /?token=" + token + " HTTP/1.1\r\nHost: example.com\r\n\r\n", "HTTP/1.1 421"},
      {"another origin", "GET /?token=" + token + " HTTP/1.1\r\n" + h + "Origin: http://example.com\r\n\r\n", "HTTP/1.1 403"},
      {"an empty key", upgrade("Sec-WebSocket-Key: \r\n"), "HTTP/1.1 400"},
      {"no key", upgrade(""), "HTTP/1.1 400"},
      {"a 3-byte key", upgrade("Sec-WebSocket-Key: YWJj\r\n"), "HTTP/1.1 400"},
      {"a key that is no base64", upgrade("Sec-WebSocket-Key: !!!!!!!!!!!!!!!!!!!!!!==\r\n"), "HTTP/1.1 400"},
      {"the base64 of 17 bytes", upgrade("Sec-WebSocket-Key: AAAAAAAAAAAAAAAAAAAAAAA=\r\n"), "HTTP/1.1 400"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WebServerRawConnection connection(server->port());
    connection.write(c.request);
    bool closed = false;
    const auto answer = connection.readUntilClosed(std::chrono::seconds(10), closed);
    EXPECT_TRUE(answer.starts_with(c.status)) << answer.substr(0, 200);
    EXPECT_TRUE(closed) << "the connection was kept open";
  }
  // The key of 16 bytes is answered with the upgrade, and a good request keeps its connection.
  WebServerRawConnection page(server->port());
  page.write(upgrade("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"));
  bool closed = false;
  EXPECT_TRUE(page.readUntilClosed(std::chrono::milliseconds(500), closed).starts_with("HTTP/1.1 101"));
  EXPECT_FALSE(closed);
  WebServerRawConnection asset(server->port());
  asset.write("GET /?token=" + token + " HTTP/1.1\r\n" + h + "\r\n");
  EXPECT_TRUE(asset.readUntilClosed(std::chrono::milliseconds(500), closed).starts_with("HTTP/1.1 200"));
  EXPECT_FALSE(closed);
}

// Programs holding connections open by the hundred (without the token, sending nothing) never
// keep the page out: past the cap the oldest of them goes, and the page gets its tree.
class WebServerCrowdedTest : public WebServerTest {
protected:
  WebServer::Options options() override {
    WebServer::Options o;
    o.maximumConnections = 40;
    return o;
  }
};

TEST_F(WebServerCrowdedTest, ConnectionsPastTheCapGoOldestFirstAndThePageGetsIn) {
  std::vector<std::unique_ptr<WebServerRawConnection>> crowd;
  for (int i = 0; i < 200; ++i) crowd.push_back(std::make_unique<WebServerRawConnection>(server->port()));
  WebServerBoundedPage page(server->port(), server->token());
  std::string tree;
  ASSERT_FALSE(page.read(tree));
  EXPECT_NE(tree.find("\"type\":\"tree\""), std::string::npos);
  int stillOpen = 0;
  for (auto& c : crowd) stillOpen += c->isOpenToReads() ? 1 : 0;
  EXPECT_LE(stillOpen, 40) << "connections beyond the cap were kept";
  EXPECT_GT(stillOpen, 0) << "the newest were closed instead of the oldest";
  // And the page keeps being served while more arrive.
  for (int i = 0; i < 100; ++i) crowd.push_back(std::make_unique<WebServerRawConnection>(server->port()));
  WebServerBoundedPage second(server->port(), server->token());
  ASSERT_FALSE(second.read(tree));
}

// A page that reads nothing while large patches come falls behind: what waits for it is
// dropped once it passes the queue's bound, and when the page reads again it gets the whole
// tree as it is then, followed by patches from there; it is never closed for it, so it does
// not come back for the whole tree again and again.
class WebServerUnreadPageTest : public WebServerTest {
protected:
  Builder content() override {
    return [](Context& ctx) {
      auto grown = ctx.state<int>("grown", 0);
      return VStack({Button("Grow", [grown] { grown.set(grown.get() + 1); }).accessibilityIdentifier("grow"),
                     Text("Grown " + std::to_string(grown.get()) + "."),
                     Text(std::string(3u << 20, static_cast<char>('a' + grown.get() % 26)))});
    };
  }
  WebServer::Options options() override {
    WebServer::Options o;
    o.writeTimeLimit = std::chrono::minutes(5);
    return o;
  }
};

TEST_F(WebServerUnreadPageTest, APageThatFallsBehindGetsTheWholeTreeOnceAndStaysConnected) {
  WebServerBoundedPage stalled(server->port(), server->token(), 64 << 10);
  std::string treeText;
  ASSERT_FALSE(stalled.read(treeText));
  std::string growId;
  std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& n) {
    if (n.contains("p") && n["p"].value("accessibilityIdentifier", "") == "grow") growId = n["id"];
    if (n.contains("c"))
      for (auto& c : n["c"]) walk(c);
  };
  walk(nlohmann::json::parse(treeText)["root"]);
  ASSERT_FALSE(growId.empty());
  const auto tap = nlohmann::json{{"type", "event"}, {"id", growId}, {"kind", "tap"}}.dump();
  // Each tap queues a 3 MiB patch the page does not read: 180 MiB in all, past the bound
  // (32 MiB) by the twelfth or so.
  constexpr int kTaps = 60;
  for (int i = 0; i < kTaps; ++i) ASSERT_FALSE(stalled.write(tap)) << "tap " << i;
  // Reading again: what was on its way, then the tree as it is, with every tap in it.
  std::size_t bytes = 0, trees = 0;
  std::string message;
  const std::string last = "Grown " + std::to_string(kTaps) + ".";
  for (;;) {
    ASSERT_FALSE(stalled.read(message));
    bytes += message.size();
    const bool tree = message.find(R"("type":"tree")") != std::string::npos;
    trees += tree ? 1 : 0;
    if (message.find(last) != std::string::npos) {
      EXPECT_TRUE(tree) << "the last tap came as a patch: no patch was dropped";
      break;
    }
  }
  EXPECT_EQ(trees, 1u) << "the whole tree more than once";
  EXPECT_LT(bytes, 48u << 20) << "every patch was kept for the page";
  // From that tree on the page gets patches again, and it was never closed.
  ASSERT_FALSE(stalled.write(tap));
  ASSERT_FALSE(stalled.read(message));
  EXPECT_NE(message.find(R"("type":"patch")"), std::string::npos);
  EXPECT_NE(message.find("Grown " + std::to_string(kTaps + 1) + "."), std::string::npos);
  std::size_t clients = 0;
  onLoop([&] { clients = server->connectedClients(); });
  EXPECT_EQ(clients, 1u);
}

// An event a handler throws on is not dropped in silence: the runtime hears what it said, and
// the page stays served.
class WebServerFailingEventTest : public WebServerTest {
protected:
  Builder content() override {
    return [](Context& ctx) {
      auto count = ctx.state<int>("count", 0);
      return VStack({Text("Count " + std::to_string(count.get())),
                     Button("Add", [count] { count.set(count.get() + 1); }).accessibilityIdentifier("add"),
                     Button("Save", [] { throw std::runtime_error("database or disk is full"); }).accessibilityIdentifier("save")});
    };
  }
};

TEST_F(WebServerFailingEventTest, AHandlersFailureReachesTheRuntime) {
  std::promise<std::string> reported;
  auto heard = reported.get_future();
  platform::ScopedConnection connection;
  onLoop([&] { connection = runtime->didFailEvent().connect([&](const std::string& what) { reported.set_value(what); }); });
  WebServerBoundedPage page(server->port(), server->token());
  std::string treeText;
  ASSERT_FALSE(page.read(treeText));
  auto tree = nlohmann::json::parse(treeText);
  const auto save = nodeWithIdentifier(tree["root"], "save"), add = nodeWithIdentifier(tree["root"], "add");
  ASSERT_FALSE(save.is_null());
  const auto tap = [](const nlohmann::json& node) { return nlohmann::json{{"type", "event"}, {"id", node["id"]}, {"kind", "tap"}}.dump(); };
  ASSERT_FALSE(page.write(tap(save)));
  ASSERT_EQ(heard.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(heard.get(), "database or disk is full");
  ASSERT_FALSE(page.write(tap(add)));
  EXPECT_TRUE(page.readUntil("\"Count 1\""));
  onLoop([&] { connection.disconnect(); });
}

// A port another program holds is said in the system's own words, without the library's places.
TEST_F(WebServerTest, APortInUseSaysSoInPlainWords) {
  Runtime other([](Context&) { return Text("other"); }, loop.get_executor());
  WebServer::Options o;
  o.port = server->port();
  WebServer second(other, o);
  try {
    second.start();
    ADD_FAILURE() << "the port was taken twice";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Address already in use");
  }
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
