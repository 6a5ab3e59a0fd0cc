// The writer behind the web renderer's messages: what it writes must parse back to the same
// strings and numbers, whatever the text holds.

#include "platform/ui/JsonWriter.h"
#include "platform/ui/TreeDiff.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace orvale::ui {
namespace {

// Each case is checked twice: against the exact bytes written, and against what an independent
// parser reads back. For invalid input the parsed text differs from the input, since the
// replacement characters stay in it.
TEST(JsonWriter, StringsAreEscapedAndInvalidUtf8Replaced) {
  struct Case {
    std::string in, written, parsed;
  };
  // The case with a zero byte gives its length, 6, because a string built from a plain literal
  // would end at that byte. The last two cases show that replacement goes byte by byte: the cut E2
  // 82 gives two U+FFFD, and the surrogate ED A0 80 gives three, as its second and third bytes
  // cannot start a sequence either.
  const std::vector<Case> cases{
      {"plain", R"("plain")", "plain"},
      {"say \"hi\"\\", R"("say \"hi\"\\")", "say \"hi\"\\"},
      {"a\nb\tc\r\b\f", R"("a\nb\tc\r\b\f")", "a\nb\tc\r\b\f"},
      {std::string("nul\0x\x1f", 6), R"("nul\u0000x\u001f")", std::string("nul\0x\x1f", 6)},
      {"caf\xC3\xA9 \xF0\x9F\x8E\x99", "\"caf\xC3\xA9 \xF0\x9F\x8E\x99\"", "caf\xC3\xA9 \xF0\x9F\x8E\x99"},
      {"bad \xFF end", "\"bad \xEF\xBF\xBD end\"", "bad \xEF\xBF\xBD end"},
      {"cut \xE2\x82", "\"cut \xEF\xBF\xBD\xEF\xBF\xBD\"", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate \xED\xA0\x80", "\"surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (auto& c : cases) {
    std::string out;
    JsonWriter(out).string(c.in);
    EXPECT_EQ(out, c.written);
    EXPECT_EQ(nlohmann::json::parse(out).get<std::string>(), c.parsed) << out;
  }
}

TEST(JsonWriter, NumbersRoundTripInTheirShortestForm) {
  struct Case {
    double in;
    std::string written;
  };
  // 1e300 is expected with an exponent because that is shorter than its 301 digits, and a third
  // stops at the 16 digits that are enough to read the same double back.
  const std::vector<Case> cases{{0, "0"}, {2, "2"}, {0.1, "0.1"}, {-1.5, "-1.5"}, {1e300, "1e+300"},
                                {1.0 / 3, "0.3333333333333333"}, {std::numeric_limits<double>::infinity(), "\"inf\""},
                                {-std::numeric_limits<double>::infinity(), "\"-inf\""},
                                {std::numeric_limits<double>::quiet_NaN(), "null"}};
  for (auto& c : cases) {
    std::string out;
    JsonWriter(out).number(c.in);
    EXPECT_EQ(out, c.written);
    // Infinities are written as strings and NaN as null, so only finite values can be read back as
    // a double.
    if (std::isfinite(c.in)) {
      EXPECT_EQ(nlohmann::json::parse(out).get<double>(), c.in);
    }
  }
}

TEST(JsonWriter, AnEncodedTreeParsesWithEveryKindOfProperty) {
  // One tree that mixes the value types a property can hold: text, numbers, a font, colours, a
  // list of points, and gradients both without stops and with them. The 4 at the end is the
  // stack's spacing.
  Node n = VStack({Text("Say \"hi\"").font(Font::system(13, "bold")).foregroundStyle(Color::rgb(1, 0.5, 0)),
                   Path({0, 1.5, 2, 3}).fill(Gradient{{Color::named("red"), Color::named("blue", 0.5)}}),
                   Rectangle().frame(std::nullopt, 10).maxWidthInfinity(),
                   Text("Faded").mask(Gradient{{Color::clear(), Color::named("black"), Color::named("black")},
                                               "leading",
                                               "trailing",
                                               {GradientStop{0}, GradientStop{8}, GradientStop{20, true}}})},
                  4);
  // Parsing throws on malformed output, so a misplaced comma or quote anywhere in the tree fails
  // the test before any property is looked at.
  auto j = nlohmann::json::parse(encodeTree(n));
  EXPECT_EQ(j["k"], "VStack");
  EXPECT_EQ(j["p"]["spacing"], 4.0);
  auto& text = j["c"][0];
  EXPECT_EQ(text["p"]["text"], "Say \"hi\"");
  EXPECT_EQ(text["p"]["font"]["font"]["size"], 13.0);
  EXPECT_EQ(text["p"]["font"]["font"]["weight"], "bold");
  EXPECT_EQ(text["p"]["foreground"]["color"]["rgb"], (nlohmann::json{1.0, 0.5, 0.0}));
  EXPECT_EQ(j["c"][1]["p"]["points"], (nlohmann::json{0.0, 1.5, 2.0, 3.0}));
  EXPECT_EQ(j["c"][1]["p"]["fill"]["gradient"]["colors"][1]["a"], 0.5);
  // The unbounded width arrives as the string "inf", the form JsonWriter::number gives an
  // infinity, since JSON has no number for it.
  EXPECT_EQ(j["c"][2]["p"]["maxWidth"], "inf");
  // Stops go to the page only when given, each with its distance and the edge it counts from.
  EXPECT_FALSE(j["c"][1]["p"]["fill"]["gradient"].contains("stops"));
  EXPECT_EQ(j["c"][3]["p"]["mask"]["gradient"]["stops"],
            nlohmann::json::parse(R"([{"points":0,"fromEnd":false},{"points":8,"fromEnd":false},{"points":20,"fromEnd":true}])"));
}

// A list repeats a few fonts and colours thousands of times: each goes to the page with only
// what it sets (the page reads a missing weight, design or digit style as none, a missing
// alpha as opaque).
TEST(JsonWriter, FontsAndColoursCarryOnlyWhatTheySet) {
  struct FontCase {
    Font font;
    const char* json;
  };
  // Both sides are parsed before they are compared, so the order of the keys does not matter, but
  // an extra key, such as an empty weight, fails the case.
  const FontCase fonts[] = {
      {Font::caption2(), R"({"style":"caption2"})"},
      {Font::caption2().weighted("medium"), R"({"style":"caption2","weight":"medium"})"},
      {Font::system(8), R"({"size":8})"},
      {Font::system(13, "bold", "rounded"), R"({"weight":"bold","design":"rounded","size":13})"},
      {Font::body().designed("monospaced").weighted("semibold"), R"({"style":"body","weight":"semibold","design":"monospaced"})"},
  };
  for (const auto& c : fonts)
    EXPECT_EQ(nlohmann::json::parse(encodeTree(Text("x").font(c.font)))["p"]["font"]["font"], nlohmann::json::parse(c.json)) << c.json;
  // Digit style is set straight on the field, and must appear as "mono" only when it is true: the
  // cases above expect no such key.
  Font digits = Font::caption();
  digits.monospacedDigit = true;
  EXPECT_EQ(nlohmann::json::parse(encodeTree(Text("1").font(digits)))["p"]["font"]["font"], nlohmann::json::parse(R"({"style":"caption","mono":true})"));

  struct ColorCase {
    Color color;
    const char* json;
  };
  // An alpha of 0 has to be written out: left off, the page would read the colour as opaque. The
  // opaque cases expect no "a" at all.
  const ColorCase colors[] = {
      {Color::primary(), R"({"name":"primary"})"},
      {Color::named("orange").opacity(0.15), R"({"name":"orange","a":0.15})"},
      {Color::rgb(0, 0.5, 1), R"({"rgb":[0,0.5,1]})"},
      {Color::white(1, 0), R"({"rgb":[1,1,1],"a":0})"},
  };
  for (const auto& c : colors) {
    EXPECT_EQ(nlohmann::json::parse(encodeTree(Text("x").foregroundStyle(c.color)))["p"]["foreground"]["color"], nlohmann::json::parse(c.json))
        << c.json;
    // The same colour must come out alike inside a gradient, so each case is also run as the
    // single colour of a fill.
    EXPECT_EQ(nlohmann::json::parse(encodeTree(Circle().fill(Gradient{{c.color}})))["p"]["fill"]["gradient"]["colors"][0],
              nlohmann::json::parse(c.json))
        << c.json;
  }
}

}  // namespace
}  // namespace orvale::ui
