/*
 * Tests the sorting, wording and styling helpers of the update sheet directly, then the sheet
 * itself in a test host. A small presenter opens the sheet as soon as it is hosted, and a
 * catalogue fixture supplies a real manager whose pending changes can be inspected afterwards. The
 * two hosted tests differ in how the sheet is closed: swiping keeps the changes pending, while
 * confirming clears them and stores the version.
 */
#include "app/screens/settings/ConfigUpdateSheet.h"

#include "app/dictation/CatalogueTestSupport.h"
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;
using C = ConfigChange;

// A root view whose sheet is open from the start. The same binding goes to the sheet modifier and
// to the sheet's content, so setting it to false from the button closes the sheet.
struct Presenter {
  std::vector<ConfigChange> changes;
  RemoteConfigManager* manager;
  Node body(Context& ctx) const {
    auto shown = ctx.state<bool>("shown", true);
    // Local copies let the builder capture what it needs by value instead of referring back to
    // this view.
    auto sheetChanges = changes;
    auto m = manager;
    auto binding = shown.binding();
    Node root = Text("Root");
    root.sheet(binding, Builder([sheetChanges, binding, m](Context& c) {
                 return c.view(ConfigUpdateSheet{sheetChanges, binding, m});
               }));
    return root;
  }
};

const C priceUp{C::Value{C::PricingIncrease{AIProvider::openAI, "gpt-4o", 0.01, 0.02}}};
const C priceDown{C::Value{C::PricingDecrease{AIProvider::deepgram, "nova-3", 0.02, 0.01}}};
const C language{C::Value{C::NewLanguage{AIProvider::openAI, Language::polish, "Transcription", LanguageSupportLevel::good}}};
const C model{C::Value{C::NewModel{AIProvider::anthropic, ModelRemoteConfig{"claude-x", "Claude X", std::nullopt}, "Power Mode"}}};
// The old status comes first and the new one second, so this is a recovery and the next constant a
// decline.
const C recovered{C::Value{C::StatusChange{AIProvider::deepgram, ProviderOperationalStatus::down, ProviderOperationalStatus::operational}}};
const C degraded{C::Value{C::StatusChange{AIProvider::openAI, ProviderOperationalStatus::operational, ProviderOperationalStatus::degraded}}};

TEST(ConfigUpdateSheet, GroupsChangesInTheFixedSectionOrderKeepingTheirArrivalOrder) {
  // The input is deliberately out of section order. Its five changes make four sections because
  // the two price changes share one, and they keep their order although three others lie between
  // them.
  auto sections = ConfigUpdateSheet::sections({priceDown, model, degraded, language, priceUp});
  ASSERT_EQ(sections.size(), 4u);
  EXPECT_EQ(sections[0].first, ConfigChangeCategory::languages);
  EXPECT_EQ(sections[1].first, ConfigChangeCategory::pricing);
  EXPECT_EQ(sections[1].second, (std::vector<ConfigChange>{priceDown, priceUp}));
  EXPECT_EQ(sections[2].first, ConfigChangeCategory::models);
  EXPECT_EQ(sections[3].first, ConfigChangeCategory::status);
  EXPECT_EQ(ConfigUpdateSheet::countLine(1), "1 change for your providers");
  EXPECT_EQ(ConfigUpdateSheet::countLine(3), "3 changes for your providers");
  // Zero takes the plural form.
  EXPECT_EQ(ConfigUpdateSheet::countLine(0), "0 changes for your providers");
  EXPECT_EQ(ConfigUpdateSheet::symbol(recovered), "checkmark.circle.fill");
  EXPECT_EQ(ConfigUpdateSheet::color(recovered), Color::named("green"));
  EXPECT_EQ(ConfigUpdateSheet::symbol(degraded), "exclamationmark.triangle.fill");
  EXPECT_EQ(ConfigUpdateSheet::color(degraded), Color::named("orange"));
  EXPECT_EQ(ConfigUpdateSheet::symbol(priceUp), "arrow.up.circle.fill");
  EXPECT_EQ(ConfigUpdateSheet::color(priceUp), Color::named("orange"));
}

TEST(ConfigUpdateSheet, ShowsOnlyTheSectionsWithChangesAndSwipingAwayKeepsThemPending) {
  testing::CatalogueHome catalogue;
  catalogue.load(R"({})", "v7");
  // The pending list is set on the manager separately from the list given to the presenter. The
  // sheet draws the presenter's list, while the manager's is the one checked after closing.
  catalogue.manager->pendingChanges = std::vector<ConfigChange>{priceDown, model};
  TestHost host(Presenter{{priceDown, model}, catalogue.manager.get()});
  ASSERT_TRUE(host.presentedSheet());
  EXPECT_NE(host.dump().find("What's New"), std::string::npos);
  EXPECT_TRUE(host.exists(byText("2 changes for your providers")));
  EXPECT_TRUE(host.exists(byText("Pricing")));
  EXPECT_TRUE(host.exists(byText("Models")));
  // Only a price cut and a new model were given, so the other two section titles must be missing,
  // and so must the badge for a price rise.
  EXPECT_FALSE(host.exists(byText("Language")));
  EXPECT_FALSE(host.exists(byText("Status")));
  EXPECT_TRUE(host.exists(byText("Savings")));
  EXPECT_FALSE(host.exists(byText("Higher")));
  EXPECT_TRUE(host.exists(byText(priceDown.description())));
  EXPECT_TRUE(host.exists(byText(model.detail())));

  // Swiping the sheet away keeps the changes pending.
  ASSERT_TRUE(host.dismissPresented());
  EXPECT_FALSE(host.presentedSheet());
  EXPECT_TRUE(catalogue.manager->pendingChanges.get());
}

TEST(ConfigUpdateSheet, GotItRecordsTheVersionAndDismisses) {
  testing::CatalogueHome catalogue;
  // The version loaded here is the one expected in storage at the end.
  catalogue.load(R"({})", "v7");
  catalogue.manager->pendingChanges = std::vector<ConfigChange>{priceUp};
  TestHost host(Presenter{{priceUp}, catalogue.manager.get()});
  EXPECT_TRUE(host.exists(byText("1 change for your providers")));
  EXPECT_TRUE(host.exists(byText("Higher")));
  // One tap must have three effects: the sheet closes, the manager's pending changes are cleared
  // and the loaded version is written to the defaults.
  ASSERT_TRUE(host.tap(byText("Got it")));
  EXPECT_FALSE(host.presentedSheet());
  EXPECT_FALSE(catalogue.manager->pendingChanges.get());
  EXPECT_EQ(catalogue.standard.stringForKey("seen_config_changes_version"), "v7");
}

}  // namespace
}  // namespace orvale
