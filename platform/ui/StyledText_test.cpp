/*
 * Checks that styled runs read as one text while each keeps its own font, and that a scroll
 * request follows a change of revision rather than each render. Both tests build their views
 * inline and read the results back through TestHost.
 */
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

using namespace orvale::ui;

TEST(StyledText, RunsKeepTheirOwnFontsAndTheWholeText) {
  TestHost host(Builder([](Context&) {
    return VStack({StyledText({TextRun{"Total: "}, TextRun{"42", Font::body().weighted("bold")}, TextRun{" items"}}).font(Font::title2()),
                   Text("plain").strikethrough(Color::secondary())});
  }));
  auto text = host.get(byText("Total: 42 items"));
  EXPECT_EQ(host.textOf(text), "Total: 42 items");  // the runs are not counted twice
  const auto runs = textRuns(text);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1], (TextRun{"42", Font::body().weighted("bold")}));
  // The title font set on the whole text is not copied into a run that has none.
  EXPECT_FALSE(runs[0].font);
  EXPECT_EQ(textRuns(host.get(byText("plain"))), std::vector<TextRun>{TextRun{"plain"}});
  EXPECT_EQ(host.get(byText("plain")).color(prop::strikethrough), Color::secondary());
}

TEST(ScrollTo, RequestsOnlyWhenTheRevisionChangesAboveZero) {
  // Changing the revision does not by itself render; the tap changes `tick`, and the new render
  // picks the revision up.
  auto revision = std::make_shared<std::uint64_t>(0);
  TestHost host(Builder([revision](Context& c) {
    auto tick = c.state<int>("tick", 0);
    return ScrollView(VStack({Text("body " + std::to_string(*tick)), Text("end").id("bottom")}))
        .scrollTo("bottom", "bottom", *revision)
        .onTapGesture([tick] { tick.set(*tick + 1); });
  }));
  // Forces the first render while the revision is still 0.
  host.tree();
  EXPECT_TRUE(host.scrollRequests().empty());
  *revision = 1;
  host.tap(byKind(NodeKind::ScrollView));
  ASSERT_EQ(host.scrollRequests().size(), 1u);
  EXPECT_EQ(host.scrollRequests()[0].target, "bottom");
  EXPECT_EQ(host.scrollRequests()[0].anchor, "bottom");
  host.tap(byKind(NodeKind::ScrollView));  // the same revision again asks for nothing
  EXPECT_EQ(host.scrollRequests().size(), 1u);
}
