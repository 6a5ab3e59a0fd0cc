#include "widget/OrvaleWidgetBundle.h"

#include "core/Constants.h"
#include "platform/desktop/WidgetCenter.h"
#include "widget/ConfigurationAppIntent.h"
#include "widget/WidgetLiterals.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

using namespace orvale;
using namespace orvale::widget;
namespace pw = orvale::platform::widgets;

TEST(OrvaleWidgetBundle, DeclaresItsFourMembersInOrder) {
  orvale::testing::TempHome home;
  auto bundle = OrvaleWidgetBundle::make(home.paths());
  ASSERT_EQ(bundle.members.size(), 4u);
  EXPECT_EQ(bundle.members[0].name, "TethraWidget");
  EXPECT_EQ(bundle.members[1].name, "OrvaleWidgetControl");
  EXPECT_EQ(bundle.members[2].name, "OrvaleWidgetLiveActivity");
  EXPECT_EQ(bundle.members[3].name, "MeetingRecordingLiveActivity");

  const auto& tethra = std::get<pw::StaticConfiguration>(bundle.members[0].configuration);
  EXPECT_EQ(tethra.kind, "TethraWidget");
  EXPECT_EQ(tethra.displayName, "Orvale");
  EXPECT_EQ(tethra.description, "Quick access to Tethra, Meeting recording, and Power Modes");
  EXPECT_EQ(tethra.supportedFamilies,
            (std::vector<pw::WidgetFamily>{pw::WidgetFamily::accessoryCircular, pw::WidgetFamily::accessoryRectangular,
                                           pw::WidgetFamily::systemSmall, pw::WidgetFamily::systemMedium}));
  const auto& control = std::get<pw::ControlConfiguration>(bundle.members[1].configuration);
  EXPECT_EQ(control.kind, "marrowfield.Orvale.OrvaleWidget");
  EXPECT_EQ(control.displayName, "Timer");
  EXPECT_EQ(std::get<pw::ActivityConfiguration>(bundle.members[2].configuration).attributesType, "OrvaleWidgetAttributes");
  EXPECT_EQ(std::get<pw::ActivityConfiguration>(bundle.members[3].configuration).attributesType, "MeetingRecordingAttributes");
  EXPECT_EQ(bundle.containingAppURL, "orvale://");
}

TEST(OrvaleWidgetBundle, TheConfigurationIntentDefaultsToTheSmilingFace) {
  ConfigurationAppIntent intent;
  EXPECT_EQ(intent.title(), "Configuration");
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
  const std::string scheme = std::string(Constants::urlScheme) + "://";
  EXPECT_EQ(literals::appURL, scheme);
  EXPECT_EQ(literals::tethraToggleURL, scheme + std::string(Constants::URLHosts::tethraToggle));
  // The hosts the router takes as literals of its own.
  EXPECT_EQ(literals::meetingURL, scheme + "meeting");
  EXPECT_EQ(literals::powerModeURL, scheme + "powermode-picker");
  // The reload the app posts after each session change reaches this kind.
  EXPECT_EQ(platform::WidgetCenter::reloadNotificationName(literals::tethraWidgetKind), "platform.widgetcenter.reload.TethraWidget");
}
