/*
 * Checks the row's look by finding nodes in a test host by symbol or text and reading their
 * colours, corner radius and font styles.
 */
#include "app/screens/settings/SettingsRow.h"

#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;

TEST(SettingsRow, TileTitleAndOptionalSubtitle) {
  const Color tint = Color::named("purple");
  TestHost host(SettingsRow{"bolt.fill", tint, "Power Mode", "Voice workflows"});
  auto symbol = host.get(bySymbol("bolt.fill"));
  EXPECT_EQ(symbol.color(prop::foreground), tint) << host.dump();
  EXPECT_EQ(symbol.color(prop::background), tint.opacity(0.2));
  EXPECT_EQ(symbol.number(prop::cornerRadius), 6);
  EXPECT_EQ(host.get(byText("Power Mode")).font()->style, "callout");
  EXPECT_EQ(host.get(byText("Voice workflows")).font()->style, "caption");
  EXPECT_EQ(host.get(byText("Voice workflows")).color(prop::foreground), Color::secondary());

  // Without a subtitle there must be exactly one text node; an empty second line would still take
  // up space under the title.
  TestHost bare(SettingsRow{"gearshape", tint, "General", std::nullopt});
  EXPECT_TRUE(bare.exists(byText("General")));
  EXPECT_EQ(bare.findAll(byKind(NodeKind::Text)).size(), 1u) << bare.dump();
}

}  // namespace
}  // namespace orvale
