/*
 * Pins the preset palette: the raw strings, the labels and colours derived from them, and both
 * stops and the direction of each gradient. Expected values are written out by hand, so a changed
 * palette has to be changed here too.
 */
#include "core/models/PowerModeColorPreset.h"

#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

using namespace orvale;
using namespace orvale::platform;

TEST(PowerModeColorPreset, RawValuesNamesAndColours) {
  auto all = allCases<PowerModeColorPreset>();
  ASSERT_EQ(all.size(), 10u);
  EXPECT_EQ(all.front(), PowerModeColorPreset::orange);
  EXPECT_EQ(all.back(), PowerModeColorPreset::mint);
  // Lookup is case-sensitive, so a display name does not parse back into its preset.
  EXPECT_FALSE(fromRawValue<PowerModeColorPreset>("Indigo"));
  EXPECT_EQ(fromRawValue<PowerModeColorPreset>("indigo"), PowerModeColorPreset::indigo);
  EXPECT_EQ(displayName(PowerModeColorPreset::indigo), "Indigo");
  EXPECT_EQ(displayName(PowerModeColorPreset::mint), "Mint");
  EXPECT_EQ(id(PowerModeColorPreset::teal), "teal");
  EXPECT_EQ(json::encode(PowerModeColorPreset::teal), json::Json("teal"));
  // Proves that each preset has a NamedColor of the same raw value, which color() relies on when
  // it dereferences its lookup.
  for (auto p : all) EXPECT_EQ(rawValue(color(p)), rawValue(p));
}

TEST(PowerModeColorPreset, GradientsRunTopLeadingToBottomTrailing) {
  using P = PowerModeColorPreset;
  struct Case {
    P preset;
    NamedColor second;
  };
  // One row per preset; a preset added without a row here goes unchecked by this test.
  const Case table[] = {{P::orange, NamedColor::yellow}, {P::blue, NamedColor::cyan},   {P::purple, NamedColor::pink},
                        {P::pink, NamedColor::red},      {P::green, NamedColor::mint},  {P::red, NamedColor::orange},
                        {P::teal, NamedColor::blue},     {P::indigo, NamedColor::purple}, {P::yellow, NamedColor::orange},
                        {P::mint, NamedColor::green}};
  for (const auto& c : table) {
    auto g = gradient(c.preset);
    EXPECT_EQ(g.stops[0], (ColorStop{color(c.preset), 1.0})) << rawValue(c.preset);
    EXPECT_EQ(g.stops[1].color, c.second) << rawValue(c.preset);
    EXPECT_EQ(g.stops[1].opacity, c.preset == P::pink ? 0.8 : 1.0) << rawValue(c.preset);
    EXPECT_EQ(g.startPoint, (UnitPoint{0, 0}));
    EXPECT_EQ(g.endPoint, (UnitPoint{1, 1}));
  }
}
