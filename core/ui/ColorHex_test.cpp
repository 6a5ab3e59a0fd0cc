/*
 * Runs the hex parser over a table of inputs and compares each channel as a whole byte, then
 * checks values that the theme hands out. The table covers the accepted lengths, trimming at the
 * ends and the fallback to black. The theme test reads colours back through their text form, so a
 * change in either the parser or the theme's constants shows up here.
 */
#include "core/ui/ColorHex.h"

#include "core/ui/AppTheme.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvale {
namespace {

struct HexCase {
  const char* input;
  int red, green, blue, alpha;
};

TEST(ColorHex, ParsesLikeTheThemeExpects) {
  // Three digits are doubled, so "abc" reads as AABBCC: 170, 187, 204. The length is judged on
  // characters before digits are read: "12G456" counts as six, and the 0x12 read before the G, 18,
  // lands in the lowest byte, blue.
  const HexCase cases[] = {
      {"#1C1C1E", 28, 28, 30, 255},
      {"1C1C1E", 28, 28, 30, 255},
      {"  #1C1C1E  ", 28, 28, 30, 255},
      {"FFF", 255, 255, 255, 255},
      {"#FFF", 255, 255, 255, 255},
      {"abc", 170, 187, 204, 255},
      {"80FF0000", 255, 0, 0, 128},      // eight characters: alpha first
      {"0xFFAABB", 255, 170, 187, 0},    // the prefix makes eight characters: alpha byte 0
      {"12G456", 0, 0, 18, 255},         // scanning stops at G
      {"", 0, 0, 0, 255},
      {"#", 0, 0, 0, 255},
      {"12345", 0, 0, 0, 255},
      {"1234567890", 0, 0, 0, 255},
      {"GGG", 0, 0, 0, 255},             // no hex digit at all
      {"(#F2F2F7)!", 242, 242, 247, 255},  // punctuation at both ends goes
      {"1C 1C1E", 0, 0, 0, 255},         // inner characters stay: seven characters, black
  };
  for (const auto& c : cases) {
    auto color = colorFromHex(c.input);
    // Channels are fractions of 1. Rounding matters, as a product a hair under 28 would be cut to
    // 27 by a plain cast.
    auto byte = [](double v) { return static_cast<int>(std::lround(v * 255)); };
    EXPECT_EQ(byte(color.red), c.red) << c.input;
    EXPECT_EQ(byte(color.green), c.green) << c.input;
    EXPECT_EQ(byte(color.blue), c.blue) << c.input;
    EXPECT_EQ(byte(color.alpha), c.alpha) << c.input;
  }
}

TEST(AppTheme, SharedValuesAndGradients) {
  // Equal addresses mean that accent() returns one shared object, not a new one per call.
  EXPECT_EQ(&AppTheme::accent(), &AppTheme::accent());
  EXPECT_EQ(AppTheme::accentGradient().colors.front(), AppTheme::accent());
  EXPECT_EQ(AppTheme::darkBase().describe(), "#1C1C1E");
  EXPECT_EQ(AppTheme::lightBase().describe(), "#F2F2F7");
  EXPECT_EQ(AppTheme::confettiColors().size(), 4u);
  EXPECT_DOUBLE_EQ(AppTheme::confettiColors()[3].alpha, 0.7);
  EXPECT_EQ(AppTheme::disabledGradient().startPoint, "leading");
  EXPECT_EQ(AppTheme::quickSpring(), (SpringAnimation{0.3, 0.7, 0}));
  EXPECT_EQ(AppTheme::cardShadow().color(ui::prop::fill)->describe(), "black@0.30");
}

}  // namespace
}  // namespace orvale
