/*
 * Serves small pages from a runtime and web server and drives them with a client over the server's
 * own address, then checks both the tree the client receives and the effects on the page. The
 * runtime and server are created, queried and destroyed inside loop.run, while the client is used
 * directly from the test body. Values that page callbacks write and the test reads are therefore
 * held in shared atomics. Teardown has an order: client first, then the server, then the runtime
 * it was built on.
 */
#include "tests/support/UIClient.h"

#include "platform/ui/Runtime.h"
#include "platform/ui/WebServer.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace orvale;
using orvale::testing::TestLoop;
using orvale::testing::UIClient;

namespace {

// A page with a counter, a field and a part that comes and goes.
struct CounterPage {
  // The builder makes a new CounterPage each time it is called, so the tally lives outside the
  // page and is shared by pointer.
  std::shared_ptr<std::atomic<int>> taps;
  ui::Node body(ui::Context& ctx) const {
    auto count = ctx.state<int>("count", 0);
    auto text = ctx.state<std::string>("text", "");
    // A local copy lets the button's action hold the tally itself instead of capturing this, so a
    // tap does not depend on this page value still existing.
    auto t = taps;
    std::vector<ui::Node> rows{
        ui::Text("Count " + std::to_string(count.get())).accessibilityIdentifier("count"),
        ui::Button("Add", [count, t] {
          count.set(count.get() + 1);
          ++*t;
        }).accessibilityIdentifier("add"),
        ui::TextField("Name", text.binding()).accessibilityIdentifier("name"),
        ui::Text("Hello " + text.get()).accessibilityIdentifier("greeting")};
    // The node exists at count 1 and is gone at count 2, so two taps exercise both an insertion
    // and a removal.
    if (count.get() % 2 == 1) rows.push_back(ui::Text("odd").accessibilityIdentifier("odd"));
    return ui::VStack(std::move(rows)).accessibilityIdentifier("page");
  }
};

}  // namespace

TEST(UIClientTest, DrivesAPageThroughTheRenderersProtocol) {
  TestLoop loop;
  auto taps = std::make_shared<std::atomic<int>>(0);
  std::unique_ptr<ui::Runtime> runtime;
  std::unique_ptr<ui::WebServer> server;
  loop.run([&] {
    runtime = std::make_unique<ui::Runtime>(ui::Builder([taps](ui::Context& c) { return c.view(CounterPage{taps}); }),
                                            loop.executor());
    server = std::make_unique<ui::WebServer>(*runtime, ui::WebServer::Options{});
    server->start();
    runtime->render();
  });
  std::string address;
  loop.run([&] { address = server->url(); });

  auto client = UIClient::connect(address);
  ASSERT_TRUE(client->waitForId("count"));
  EXPECT_EQ(client->textOf(client->findById("count")->id), "Count 0");
  // The phase is polled because it changes after the client connects, and it is read on the loop,
  // where the runtime is used.
  EXPECT_TRUE(client->waitUntil([&](const UIClient&) {
    ui::ScenePhase phase{};
    loop.run([&] { phase = runtime->scenePhase(); });
    return phase == ui::ScenePhase::active;
  }));

  ASSERT_TRUE(client->tap("add"));
  // The "odd" node shows that the tree for count 1 has arrived, so the count text can be checked
  // next without a wait of its own.
  ASSERT_TRUE(client->waitUntil([](const UIClient& c) { return c.findById("odd").has_value(); }));
  EXPECT_EQ(client->findById("count")->string(ui::prop::text), "Count 1");
  ASSERT_TRUE(client->tap("add"));
  ASSERT_TRUE(client->waitUntil([](const UIClient& c) { return !c.findById("odd"); }));
  EXPECT_EQ(*taps, 2);

  ASSERT_TRUE(client->type("name", "Ada"));
  ASSERT_TRUE(client->waitUntil([](const UIClient& c) { return c.findById("greeting")->string(ui::prop::text) == "Hello Ada"; }));
  // An unknown identifier gives false from both calls instead of an exception; the wait is kept to
  // 100 ms because it has to run out.
  EXPECT_FALSE(client->tap("missing"));
  EXPECT_FALSE(client->waitForId("missing", std::chrono::milliseconds(100)));

  client.reset();
  loop.run([&] {
    server->stop();
    server.reset();
    runtime.reset();
  });
}

TEST(UIClientTest, RefusesAnAddressWithoutAToken) {
  // A refused address is reported by throwing, which is why the other tests use the client without
  // a null check.
  EXPECT_THROW(UIClient::connect("http://127.0.0.1:1/"), std::runtime_error);
}

TEST(UIClientTest, SendsTheCursorAndThePredictedEndOfADrag) {
  TestLoop loop;
  auto cursor = std::make_shared<std::atomic<std::size_t>>(0);
  auto predicted = std::make_shared<std::atomic<int>>(0);
  std::unique_ptr<ui::Runtime> runtime;
  std::unique_ptr<ui::WebServer> server;
  std::string address;
  loop.run([&] {
    runtime = std::make_unique<ui::Runtime>(
        ui::Builder([cursor, predicted](ui::Context& ctx) {
          auto text = ctx.state<std::string>("text", "");
          return ui::VStack({ui::TextEditor(text.binding(), ui::Binding<std::size_t>([cursor] { return cursor->load(); },
                                                                                   [cursor](std::size_t c) { *cursor = c; }))
                                 .accessibilityIdentifier("editor")})
              .onDragGesture(10, [](const ui::DragValue&) {},
                             [predicted](const ui::DragValue& v) { *predicted = static_cast<int>(v.predictedEndTranslationX); })
              .accessibilityIdentifier("area");
        }),
        loop.executor());
    server = std::make_unique<ui::WebServer>(*runtime, ui::WebServer::Options{});
    server->start();
    runtime->render();
    address = server->url();
  });
  auto client = UIClient::connect(address);
  // Cursor 1 differs from both the initial 0 and the end of "abc", 3, so the value can have come
  // only from this call.
  ASSERT_TRUE(client->type("editor", "abc", 1));
  ASSERT_TRUE(orvale::testing::eventually([&] { return cursor->load() == 1; }));
  auto area = client->findById("area");
  ASSERT_TRUE(area);
  // The actual and predicted distances differ, 30 against 250, so a handler given the wrong one
  // would never store 250.
  client->send(area->id, "dragEnd", R"({"dx":30,"dy":0,"pdx":250,"pdy":0})");
  ASSERT_TRUE(orvale::testing::eventually([&] { return predicted->load() == 250; }));
  client.reset();
  loop.run([&] {
    server->stop();
    server.reset();
    runtime.reset();
  });
}
