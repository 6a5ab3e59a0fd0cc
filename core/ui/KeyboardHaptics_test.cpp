/*
 * Checks the keyboard's feedback against a flag stored in a temporary home, with a recorder in
 * place of real haptics. The fixture points the haptics at that home before each test and undoes
 * it afterwards. One helper plays the operations in a fixed order, and its full record is compared
 * with a constant list.
 */
#include "core/ui/KeyboardHaptics.h"

#include "core/Constants.h"
#include "core/ui/HapticManager.h"
#include "platform/store/UserDefaults.h"
#include "platform/ui/Haptics.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using ui::HapticEvent;

class KeyboardHapticsTest : public ::testing::Test {
protected:
  void SetUp() override { KeyboardHaptics::setContainerPaths(home.paths()); }
  // The override is process-wide, so it is removed before the temporary home is destroyed with the
  // fixture.
  void TearDown() override { KeyboardHaptics::setContainerPaths(std::nullopt); }
  void store(platform::PropertyListValue v) {
    platform::UserDefaults::suite(home.paths(), std::string(Constants::appGroupIdentifier)).set(v, KeyboardHaptics::settingKey);
  }
  // The order of these calls must match the order of kAll.
  void everyOperation() {
    KeyboardHaptics::lightTap();
    KeyboardHaptics::mediumTap();
    KeyboardHaptics::heavyTap();
    KeyboardHaptics::success();
    KeyboardHaptics::warning();
    KeyboardHaptics::error();
    KeyboardHaptics::selection();
  }
  orvale::testing::TempHome home;
  ui::HapticRecorder rec;
};

// A selection has no style or strength of its own; it is recorded with an empty style and
// intensity 1.
const std::vector<HapticEvent> kAll{{"impact", "soft", 0.3}, {"impact", "soft", 0.5}, {"impact", "light", 0.6},
                                    {"impact", "soft", 0.4}, {"impact", "soft", 0.5}, {"impact", "light", 0.6},
                                    {"selection", "", 1}};

TEST_F(KeyboardHapticsTest, OnWhenTheFlagWasNeverWritten) {
  everyOperation();
  EXPECT_EQ(rec.events(), kAll);
}

TEST_F(KeyboardHapticsTest, OffWhenTheFlagIsFalseButTheGeneralFeedbackStays) {
  store(false);
  everyOperation();
  HapticManager::mediumTap();
  // The seven keyboard calls left no event, while the general tap, which does not read the flag,
  // left its one.
  EXPECT_EQ(rec.events(), (std::vector<HapticEvent>{{"impact", "medium", 1}}));
  store(true);  // read anew on every call
  KeyboardHaptics::lightTap();
  // The general tap from before plus this light tap make two.
  EXPECT_EQ(rec.events().size(), 2u);
}

TEST_F(KeyboardHapticsTest, ATextValueIsNoBooleanAndLeavesThemOn) {
  store("false");
  everyOperation();
  EXPECT_EQ(rec.events(), kAll);
}

}  // namespace
}  // namespace orvale
