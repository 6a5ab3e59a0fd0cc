/*
 * Checks the assembled bundle through a widget host, then the configuration intent's default and
 * the literals shared with the app. The first test finds members by identifier on the home, lock,
 * controls and gallery pages, then requests two activities and waits for the host to draw their
 * banners. The other two tests need no host and compare plain values.
 */
#include "widget/OrvaleWidgetBundle.h"

#include "core/Constants.h"
#include "platform/activities/ActivityCenter.h"
#include "platform/desktop/WidgetCenter.h"
#include "platform/json/JSONCoding.h"
#include "widget/ConfigurationAppIntent.h"
#include "widget/MeetingRecordingAttributes.h"
#include "widget/OrvaleWidgetLiveActivity.h"
#include "widget/WidgetLiterals.h"
#include "widget/testing/WidgetTestSupport.h"

#include <gtest/gtest.h>

using namespace orvale;
using namespace orvale::ui;
using namespace orvale::widget;
using orvale::widget::testing::BundleHost;
using orvale::widget::testing::within;
namespace pw = orvale::platform::widgets;

// The bundle as the desktop's widget host shows it: each member where a user looks for it, and
// each Live Activity the app starts drawn by the member that declares its attributes.
TEST(OrvaleWidgetBundle, EachMemberShowsWhereTheDesktopLooksForIt) {
  BundleHost b;
  const auto home = b.t.get(byId("page.home")), lock = b.t.get(byId("page.lock"));
  // Exactly one match is demanded, so a tile drawn twice fails as well as a missing one.
  for (const char* tile : {"systemSmall", "systemMedium"})
    EXPECT_EQ(within(home, byId(std::string("widget.TethraWidget.") + tile)).size(), 1u) << tile;
  for (const char* accessory : {"accessoryCircular", "accessoryRectangular"})
    EXPECT_EQ(within(lock, byId(std::string("widget.TethraWidget.") + accessory)).size(), 1u) << accessory;
  EXPECT_FALSE(b.t.exists(byId("widget.TethraWidget.systemLarge"))) << "a family the widget does not offer";
  EXPECT_EQ(within(b.t.get(byId("page.controls")), byId("control.marrowfield.Orvale.OrvaleWidget")).size(), 1u);
  // The first two strings come from the Tethra widget's configuration and the last two from the
  // timer control's, so both must have reached the gallery.
  const auto gallery = b.t.get(byId("page.gallery"));
  for (const char* text : {"Orvale", "Quick access to Tethra, Meeting recording, and Power Modes", "Timer",
                           "An example control that runs a timer."})
    EXPECT_FALSE(within(gallery, byText(text)).empty()) << text;

  // The center works on the host's own container and posts through the host's notifications, which
  // is how a request made here can reach the banners the host draws.
  platform::ActivityCenter center(b.container, [&](const std::string& name) { b.notifications->post(name); });
  // Attributes and state are handed over as JSON text, so these requests also exercise the toJSON
  // methods.
  const auto demo = center.request(OrvaleWidgetAttributes::activityType, OrvaleWidgetAttributes{"demo"}.toJSON().dump(),
                                   OrvaleWidgetAttributes::ContentState{"\xF0\x9F\x90\xA2"}.toJSON().dump());
  const auto meeting = center.request(MeetingRecordingAttributes::activityType, MeetingRecordingAttributes{"Weekly sync"}.toJSON().dump(),
                                      MeetingRecordingAttributes::ContentState{0, false, "Recording"}.toJSON().dump());
  // The id that each request returned is part of its banner's identifier, which keeps the two
  // activities apart.
  const std::string demoBanner = "activity." + demo + ".lockScreen", meetingBanner = "activity." + meeting + ".lockScreen";
  // The banners may appear some time after the requests, so the test waits for both. ASSERT ends
  // the test here, with the tree dumped, because the text checks below need both banners.
  ASSERT_TRUE(b.waitFor([&] { return b.t.exists(byId(demoBanner)) && b.t.exists(byId(meetingBanner)); })) << b.t.dump();
  EXPECT_EQ(b.textOf(demoBanner), "Hello \xF0\x9F\x90\xA2");
  // The title comes from the attributes, and the rest from the state {0, false, "Recording"},
  // whose 0 is drawn as 00:00.
  EXPECT_EQ(b.textOf(meetingBanner), "Weekly sync 00:00 \xE2\x80\xA2 Recording");
}

TEST(OrvaleWidgetBundle, TheConfigurationIntentDefaultsToTheSmilingFace) {
  ConfigurationAppIntent intent;
  EXPECT_EQ(intent.title(), "Configuration");
  // Nothing was assigned to the parameter, so get() yields its default, the same string that
  // parameters() must report below.
  EXPECT_EQ(intent.favoriteEmoji.get(), "\xF0\x9F\x98\x83");  // U+1F603
  EXPECT_EQ(intent.parameters(),
            (std::vector<pw::IntentParameterDescription>{{"favoriteEmoji", "Favorite Emoji", "\xF0\x9F\x98\x83"}}));
}

// The widget links none of the app's code: its literals must stay equal to the app's constants.
TEST(OrvaleWidgetBundle, ItsLiteralsEqualTheAppsConstants) {
  EXPECT_EQ(literals::appGroupIdentifier, Constants::appGroupIdentifier);
  EXPECT_EQ(literals::tethraSessionActiveKey, Constants::Keys::tethraSessionActive);
  EXPECT_EQ(literals::urlScheme, Constants::urlScheme);
  EXPECT_EQ(literals::tethraToggleHost, Constants::URLHosts::tethraToggle);
  // The expected URLs are put together from the app's own scheme, so changing it on one side only
  // fails here.
  const std::string scheme = std::string(Constants::urlScheme) + "://";
  EXPECT_EQ(literals::appURL, scheme);
  EXPECT_EQ(literals::tethraToggleURL, scheme + std::string(Constants::URLHosts::tethraToggle));
  // The hosts the router takes as literals of its own.
  EXPECT_EQ(literals::meetingURL, scheme + "meeting");
  EXPECT_EQ(literals::powerModeURL, scheme + "powermode-picker");
  // The reload the app posts after each session change reaches this kind.
  EXPECT_EQ(platform::WidgetCenter::reloadNotificationName(literals::tethraWidgetKind), "platform.widgetcenter.reload.TethraWidget");
}
