/*
 * Runs the password dialog in a test host and checks what the waiting coroutine gets back.
 * Requests are spawned on the host's loop and pumped until they are queued; the tests then type,
 * tap or dismiss as a person would, and read the outcome from a shared record. One test uses the
 * model directly, and the other reaches it through the system's authentication context.
 */
#include "app/security/PasswordPrompt.h"

#include "platform/ui/TestHost.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace orvale {
namespace {

namespace asio = boost::asio;
using platform::OwnerPasswordRequest;
using platform::SecretText;
using namespace ui;

// Separate from the password because a cancelled request also leaves that empty: done with no
// password means cancelled, not done means still waiting.
struct Prompted {
  bool done = false;
  std::optional<std::string> password;  // the test's own copy of what came back
};

struct PromptHost {
  std::shared_ptr<PasswordPromptModel> model = std::make_shared<PasswordPromptModel>();
  TestHost host{Builder([m = model](Context&) { return withPasswordPrompt(Text("The scene"), m); })};

  // Returns while the request may still be unanswered. The coroutine therefore shares ownership of
  // the model and the record instead of referring to this function's locals.
  std::shared_ptr<Prompted> ask(std::string reason) {
    auto out = std::make_shared<Prompted>();
    auto m = model;
    auto op = [m, out, reason]() -> asio::awaitable<void> {
      OwnerPasswordRequest request{reason, "Cancel"};
      std::optional<SecretText> reply = co_await m->requestPassword(std::move(request));
      // The length is passed along, so the copy does not depend on a terminating null.
      if (reply) out->password = std::string(reply->c_str(), reply->size());
      out->done = true;
    };
    asio::co_spawn(host.loop(), std::move(op), asio::detached);
    // Runs the coroutine far enough to queue its request, so requests line up in the order of the
    // ask() calls.
    host.pump();
    return out;
  }
};

TEST(PasswordPrompt, AsksOverTheSceneAndAnswersOnce) {
  PromptHost p;
  EXPECT_FALSE(p.host.presentedAlert().has_value());
  auto first = p.ask("Access settings");
  auto second = p.ask("Access transcription history");  // waits its turn
  auto alert = p.host.presentedAlert();
  ASSERT_TRUE(alert.has_value());
  EXPECT_EQ(alert->string(prop::message), "Access settings");
  EXPECT_EQ(alert->string(prop::title), "Enter your login password");
  EXPECT_TRUE(p.host.exists(byText("The scene")));

  p.host.type(byId("passwordPrompt.field"), "hunter2");
  p.host.tap(byId("passwordPrompt.ok"));
  EXPECT_TRUE(first->done);
  EXPECT_EQ(first->password, "hunter2");
  // An answer completes the request at the front and no other; the second now moves up to the
  // screen.
  EXPECT_FALSE(second->done);

  // the next request comes up with an empty field; Cancel answers none
  alert = p.host.presentedAlert();
  ASSERT_TRUE(alert.has_value());
  EXPECT_EQ(alert->string(prop::message), "Access transcription history");
  EXPECT_EQ(p.host.get(byId("passwordPrompt.field")).string(prop::value), "");
  p.host.type(byId("passwordPrompt.field"), "typed then cancelled");
  p.host.tap(byText("Cancel"));
  EXPECT_TRUE(second->done);
  EXPECT_FALSE(second->password.has_value());
  EXPECT_FALSE(p.host.presentedAlert().has_value());

  // Return in the field answers too; dismissing the dialog cancels
  auto third = p.ask("Access settings");
  p.host.type(byId("passwordPrompt.field"), "s3cret");
  p.host.submit(byId("passwordPrompt.field"));
  EXPECT_EQ(third->password, "s3cret");
  auto fourth = p.ask("Access settings");
  EXPECT_TRUE(p.host.dismissPresented());
  EXPECT_TRUE(fourth->done);
  EXPECT_FALSE(fourth->password.has_value());
}

TEST(PasswordPrompt, SystemContextCancelledFromTheDialog) {
  // The system context needs PAM for the owner check, so the test is skipped on machines where it
  // cannot start.
  if (!platform::OwnerAuthenticator{}.available()) GTEST_SKIP() << "PAM does not start for \"login\" here";
  PromptHost p;
  std::shared_ptr<platform::LAContext> context = platform::systemLAContextFactory(p.model)();
  context->localizedCancelTitle = "Cancel";
  // Stays empty until the evaluation completes, which separates no reply yet from a reply that
  // reports failure.
  auto reply = std::make_shared<std::optional<platform::LAEvaluation>>();
  auto op = [context, reply]() -> asio::awaitable<void> {
    std::string reason = "Access settings";
    *reply = co_await context->evaluatePolicy(platform::LAPolicy::deviceOwnerAuthentication, std::move(reason));
  };
  asio::co_spawn(p.host.loop(), std::move(op), asio::detached);
  // PAM starts on the pool before the dialog comes up
  ASSERT_TRUE(testing::eventually([&] {
    p.host.pump();
    return p.host.presentedAlert().has_value();
  }));
  EXPECT_EQ(p.host.presentedAlert()->string(prop::message), "Access settings");
  p.host.tap(byText("Cancel"));
  ASSERT_TRUE(reply->has_value());
  EXPECT_FALSE((*reply)->success);
  // A missing error becomes a default one, so the comparison can be made without dereferencing an
  // empty optional.
  EXPECT_EQ(platform::laErrorCode((*reply)->error.value_or(platform::ErrorValue{})), platform::LAErrorCode::userCancel);
}

}  // namespace
}  // namespace orvale
