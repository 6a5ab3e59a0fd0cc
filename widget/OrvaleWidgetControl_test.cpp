/*
 * Tests the timer control both as drawn by a widget host and as plain values, and then the views
 * and JSON of the demo Live Activity. The control is flipped repeatedly to show that it redraws as
 * on, and its provider and content() are then called directly to follow a timer name. The
 * activity's views are read without a bundle.
 */
#include "widget/OrvaleWidgetControl.h"

#include "widget/OrvaleWidgetLiveActivity.h"
#include "widget/testing/WidgetTestSupport.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace orvale;
using namespace orvale::ui;
using namespace orvale::widget;
using orvale::widget::testing::BundleHost;
using orvale::widget::testing::within;

TEST(OrvaleWidgetControl, IsOnAfterEveryRenderOffInTheGalleryAndItsActionChangesNothing) {
  BundleHost b;
  const std::string control = "control." + std::string(OrvaleWidgetControl::kind);
  const std::string preview = "gallery.control." + std::string(OrvaleWidgetControl::kind);
  EXPECT_EQ(b.textOf(control), "On Start Timer");
  EXPECT_TRUE(b.t.get(byId(control)).flag(prop::isOn));
  EXPECT_EQ(b.textOf(preview), "Off Start Timer");
  EXPECT_FALSE(b.t.get(byId(preview)).flag(prop::isOn));
  EXPECT_EQ(within(b.t.get(byId(control)), bySymbol("timer")).size(), 1u);
  EXPECT_TRUE(b.t.exists(byText("An example control that runs a timer.")));

  // The drawn toggle is on each time, so the sequence asks for off, on and off again; all three
  // must end in the same text.
  for (bool flipTo : {false, true, false}) {
    // Counted before the flip to prove that a new render took place; otherwise the unchanged text
    // below could simply be the old drawing.
    const auto renders = b.t.runtime().renderCount();
    EXPECT_TRUE(b.t.toggle(byId(control), flipTo));
    EXPECT_GT(b.t.runtime().renderCount(), renders);
    EXPECT_EQ(b.textOf(control), "On Start Timer");
  }
  // Three flips give three performed intents, each recorded under its title.
  EXPECT_EQ(b.host->performedIntents(), std::vector<std::string>(3, "Start a timer"));
  EXPECT_TRUE(b.opened.empty());

  // The timer's name travels into the value and the intent only.
  TimerConfiguration named;
  named.timerName.value = "Tea";
  auto value = OrvaleWidgetControl::Provider{}.currentValue(named);
  EXPECT_EQ(value, (OrvaleWidgetControl::Value{true, "Tea"}));
  auto toggle = OrvaleWidgetControl::content(value);
  EXPECT_EQ(toggle.title, "Start Timer");
  // The cast reaches the intent's name through the toggle's action pointer. It yields null for
  // another intent type, so the ASSERT must come before the dereference.
  auto* intent = dynamic_cast<StartTimerIntent*>(toggle.action.get());
  ASSERT_NE(intent, nullptr);
  EXPECT_EQ(intent->name.get(), "Tea");
  EXPECT_EQ(OrvaleWidgetControl::Provider{}.previewValue(TimerConfiguration{}), (OrvaleWidgetControl::Value{false, "Timer"}));
  // This parameter is declared without a default and stays empty until assigned, unlike timerName,
  // which falls back to "Timer".
  EXPECT_EQ(StartTimerIntent().name.get(), std::nullopt);
}

TEST(OrvaleWidgetLiveActivity, DrawsItsTextsFromAState) {
  auto v = OrvaleWidgetLiveActivity::views({"demo"}, {"🐢"});
  // The lock screen is a stack, so its text is read through a host; the island's parts are single
  // nodes whose text property can be read directly.
  TestHost lock([v](Context&) { return v.lockScreen; });
  EXPECT_EQ(lock.textOf(lock.tree()), "Hello 🐢");
  EXPECT_EQ(v.island.expandedLeading->string(prop::text), "Leading");
  EXPECT_EQ(v.island.expandedTrailing->string(prop::text), "Trailing");
  EXPECT_EQ(v.island.expandedBottom->string(prop::text), "Bottom 🐢");
  // views() never assigns the center region, nor the URLs and keyline tint checked below, so they
  // must stay empty.
  EXPECT_FALSE(v.island.expandedCenter);
  EXPECT_EQ(v.island.compactLeading.string(prop::text), "L");
  EXPECT_EQ(v.island.compactTrailing.string(prop::text), "T 🐢");
  EXPECT_EQ(v.island.minimal.string(prop::text), "🐢");
  EXPECT_EQ(v.backgroundTint, Color::named("cyan"));
  EXPECT_EQ(v.systemActionForegroundColor, Color::named("black"));
  EXPECT_FALSE(v.island.widgetURL);
  EXPECT_FALSE(v.island.keylineTint);
  EXPECT_FALSE(v.lockScreenURL);
  EXPECT_EQ(OrvaleWidgetAttributes{"demo"}.toJSON().dump(), R"({"name":"demo"})");
  EXPECT_EQ(OrvaleWidgetAttributes::ContentState::fromJSON(OrvaleWidgetAttributes::ContentState{"x"}.toJSON()).emoji, "x");
}
