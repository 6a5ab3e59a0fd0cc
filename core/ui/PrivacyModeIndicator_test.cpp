/*
 * Drives the indicator through a fake store: hidden at first, then shown under both colour
 * schemes, then hidden again. One host and one store serve throughout, so each flag change has to
 * reach a view that already exists.
 */
#include "core/ui/PrivacyModeIndicator.h"

#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;

// Meets the PrivacyModeStore concept with its ObservableObject base and a flag getter that returns
// bool.
struct FakeStore : platform::ObservableObject {
  platform::Published<bool> privacy{this, false};
  bool forcePrivacyMode() const { return privacy.get(); }
};

TEST(PrivacyModeIndicator, FollowsTheStoreInBothSchemes) {
  auto store = std::make_shared<FakeStore>();
  TestHost host(PrivacyModeIndicator<FakeStore>{});
  host.setEnvironmentObject(store);
  EXPECT_FALSE(host.exists(byText("Private")));
  store->privacy = true;
  for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
    host.runtime().setColorScheme(scheme);
    host.pump();
    Node stack = host.get(byKind(NodeKind::HStack));
    EXPECT_EQ(stack.color(prop::foreground), Color::named("white"));
    EXPECT_EQ(stack.number(prop::paddingEdges, "horizontal"), 10);
    EXPECT_EQ(stack.number(prop::paddingEdges, "vertical"), 5);
    Node capsule = host.get(byKind(NodeKind::Shape));
    // The green fill is a separate shape node in the background slot, not a property of the stack.
    EXPECT_EQ(capsule.slot(), Slot::Background);
    EXPECT_EQ(capsule.color(prop::fill), Color::named("green"));
    EXPECT_TRUE(host.exists(bySymbol("lock.shield.fill")));
    EXPECT_EQ(host.get(byText("Private")).font()->describe(), "caption2 semibold");
  }
  EXPECT_FALSE(host.tap(byText("Private")));  // nothing reacts to a tap
  store->privacy = false;
  // Looked up without a pump in between, so the store's change must show at once.
  EXPECT_FALSE(host.exists(byText("Private")));
}

}  // namespace
}  // namespace orvale
