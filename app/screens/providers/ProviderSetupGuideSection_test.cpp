// The provider editor's setup guide: closed until asked, then the provider's steps, what it is
// best for, its cost, tips and pages, each page opened in the browser once clicked.
#include "app/screens/providers/ProviderSetupGuideSection.h"

#include "app/screens/providers/AIProviderEditorSheet.h"
#include "core/ui/ProviderSetupGuide.h"
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvale {
namespace {

using namespace ui;

struct GuideEditorHost {
  std::vector<std::string> opened;
  TestHost host;
  explicit GuideEditorHost(AIProvider provider)
      : host(AIProviderEditorSheet{AIProviderConfig::make(provider, ""), false, [](AIProviderConfig) {}, {}, nullptr}) {
    host.runtime().environment().openURL = [this](const std::string& url) {
      opened.push_back(url);
      return true;
    };
    host.pump();
  }
};

TEST(ProviderSetupGuideSection, TheEditorOpensTheGuideOfItsProvider) {
  struct Case {
    AIProvider provider;
    std::vector<std::string> links;  // the pages offered, in order
  };
  // The self-hosted server's key page is its website: offered once. Anthropic has no free usage.
  for (const auto& c : std::vector<Case>{{AIProvider::openAI, {"Website", "Get API Key", "Pricing", "Documentation"}},
                                         {AIProvider::anthropic, {"Website", "Get API Key", "Pricing", "Documentation"}},
                                         {AIProvider::local, {"Website", "Documentation"}}}) {
    SCOPED_TRACE(std::string(platform::rawValue(c.provider)));
    const ProviderSetupGuide guide = ProviderHelpDatabase::guide(c.provider);
    GuideEditorHost h(c.provider);
    auto& host = h.host;
    const Query row = byId("setupGuide." + std::string(platform::rawValue(c.provider)));
    ASSERT_TRUE(host.exists(row));
    EXPECT_FALSE(host.exists(byId("setupGuide.step1"))) << "closed until the user opens it";

    host.tap(row);
    for (const auto& step : guide.steps) {
      const Node shown = host.get(byId("setupGuide.step" + std::to_string(step.number)));
      EXPECT_NE(host.textOf(shown).find(step.title), std::string::npos) << step.title;
      EXPECT_NE(host.textOf(shown).find(*step.description), std::string::npos) << *step.description;
    }
    for (const auto& tip : guide.tips) EXPECT_TRUE(host.exists(byText(tip))) << tip;
    for (const auto& tag : guide.bestFor) EXPECT_TRUE(host.exists(byText(tag))) << tag;
    EXPECT_TRUE(host.exists(byText(guide.estimatedCost)));
    EXPECT_EQ(host.exists(byText("Free usage")), guide.freeCredits.has_value());

    std::vector<std::string> offered;
    for (const auto& [title, url] : ProviderSetupGuideSection::links(guide)) {
      offered.push_back(title);
      h.opened.clear();
      ASSERT_TRUE(host.tap(byId("setupGuide.link." + title))) << title;
      EXPECT_EQ(h.opened, std::vector<std::string>{url}) << title;
    }
    EXPECT_EQ(offered, c.links);
    for (const char* title : {"Website", "Get API Key", "Pricing", "Documentation"})
      EXPECT_EQ(host.exists(byId(std::string("setupGuide.link.") + title)),
                std::find(c.links.begin(), c.links.end(), title) != c.links.end())
          << title;

    // A cloud guide's first step opens the page where it starts; no other step has a page.
    h.opened.clear();
    const auto& first = guide.steps.front();
    EXPECT_EQ(host.exists(byId("setupGuide.step1.open")), first.actionURL.has_value());
    if (first.actionURL) {
      host.tap(byId("setupGuide.step1.open"));
      EXPECT_EQ(h.opened, std::vector<std::string>{*first.actionURL});
    }
    EXPECT_FALSE(host.exists(byId("setupGuide.step2.open")));

    host.tap(row);
    EXPECT_FALSE(host.exists(byId("setupGuide.step1")));
  }
}

}  // namespace
}  // namespace orvale
