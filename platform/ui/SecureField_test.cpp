#include "platform/ui/TestHost.h"
#include "platform/ui/TreeDiff.h"

#include <gtest/gtest.h>

namespace orvale::ui {
namespace {

// A key form as the settings screens have one: the stored key is the field's starting value.
struct KeyForm {
  std::string stored;
  Node body(Context& ctx) const {
    auto key = ctx.state<std::string>("key", stored);
    return Form({Section({SecureField("API Key", key.binding()).accessibilityIdentifier("key"),
                          Button("Clear", [key] { key.set(""); }).accessibilityIdentifier("clear")})});
  }
};

// Everything of a rendered tree that leaves the app: the page's tree, a patch, the test dump.
void expectNowhere(const std::string& secret, const std::vector<std::pair<std::string, std::string>>& outputs) {
  for (const auto& [what, text] : outputs) EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << what << ":\n" << text;
}

TEST(SecureField, AStoredSecretIsInNoTreePatchOrDumpAndWhatIsTypedGoesToTheBindingOnly) {
  const std::string stored = "sk-stored-0123456789";
  TestHost host(KeyForm{stored});
  const Node first = host.tree();
  EXPECT_EQ(host.secureText(byId("key")), stored);
  EXPECT_TRUE(host.get(byId("key")).flag(prop::masked)) << "the page shows a mask while a secret is held";
  EXPECT_FALSE(host.get(byId("key")).has(prop::value));

  // The user types a new key: the binding has it, the page gets no echo of it.
  const std::string typed = "sk-typed-9876543210";
  ASSERT_TRUE(host.type(byId("key"), typed));
  EXPECT_EQ(host.secureText(byId("key")), typed);
  host.runtime().invalidate();
  const Node second = host.tree();
  const std::string patch = diffTrees(first, second);
  for (const auto& secret : {stored, typed})
    expectNowhere(secret, {{"tree", encodeTree(first)}, {"next tree", encodeTree(second)}, {"patch", patch},
                           {"dump", host.dump()}, {"text", host.textOf(second)}});

  // Cleared by the app: the mask goes, and that is all the patch says.
  host.tap(byId("clear"));
  EXPECT_EQ(host.secureText(byId("key")), "");
  EXPECT_FALSE(host.get(byId("key")).flag(prop::masked));
  const std::string cleared = diffTrees(second, host.tree());
  EXPECT_NE(cleared.find("\"masked\":false"), std::string::npos) << cleared;
  expectNowhere(typed, {{"patch after clearing", cleared}});
}

TEST(SecureField, AnEmptyFieldShowsNoMaskUntilSomethingIsTyped) {
  TestHost host(KeyForm{""});
  EXPECT_FALSE(host.get(byId("key")).flag(prop::masked));
  EXPECT_THROW(host.secureText(byId("clear")), std::runtime_error) << "a button is no secure field";
  host.type(byId("key"), "s");
  EXPECT_TRUE(host.get(byId("key")).flag(prop::masked));
  EXPECT_EQ(host.get(byId("key")).string(prop::fieldKind), "secure");
}

}  // namespace
}  // namespace orvale::ui
