/*
 * Checks the provider, selection and app icons, mostly by building one in a TestHost and reading
 * properties off the nodes it produces. A fixed set of names stands in for the asset catalogue, so
 * whether a logo is found is decided by the test and not by the image files on disk. The expected
 * sizes come from the metrics table and the expected colours from the brand, the tint rules or the
 * app's category.
 */
#include "core/ui/AppIcon.h"
#include "core/ui/ProviderIcon.h"

#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;
using Size = ProviderIcon::IconSize;
using Style = ProviderIcon::IconStyle;

// An asset catalogue holding exactly the given names.
AssetLookup catalogue(std::set<std::string> names) {
  // The set is captured by value because the lookup is used after this function has returned.
  return [names](std::string_view n) { return names.contains(std::string(n)); };
}

// A logo and a system symbol are both Image nodes; the tests tell them apart by whether assetName
// or systemName holds the expected string.
Node glyph(TestHost& host) { return host.get(byKind(NodeKind::Image)); }

TEST(ProviderIcon, LogoOnlyWhenTheCatalogueHasItOtherwiseTheSymbol) {
  auto all = catalogue({"openai", "anthropic", "gemini", "elevenlabs", "deepgram", "deepl", "azure"});
  EXPECT_TRUE(ProviderIcon::make(AIProvider::openAI, Size::medium, Style::filled, false, all).hasCustomIcon);
  // OpenAI has a logo name, but the empty catalogue does not hold it, so the icon falls back to
  // the symbol.
  TestHost missing(ProviderIcon::make(AIProvider::openAI, Size::medium, Style::filled, false, catalogue({})));
  EXPECT_EQ(glyph(missing).string(prop::systemName), "brain");
  // These five have no logo name in the table. The catalogue offers "local" and "assemblyai" to
  // show that a name resembling the provider is not picked up by itself.
  for (AIProvider p : {AIProvider::assemblyAI, AIProvider::local, AIProvider::appleSpeech, AIProvider::whisperKit,
                       AIProvider::parakeetMLX})
    EXPECT_FALSE(ProviderIcon::make(p, Size::small, Style::plain, false, catalogue({"local", "assemblyai"})).hasCustomIcon);
  TestHost logo(ProviderIcon::make(AIProvider::google, Size::large, Style::filled, false, all));
  EXPECT_EQ(glyph(logo).string(prop::assetName), "gemini");
  EXPECT_EQ(glyph(logo).string(prop::renderingMode), "template");
  // 40 * 0.55 = 22, the glyph side at the large size.
  EXPECT_EQ(glyph(logo).number(prop::width), 22);
}

TEST(ProviderIcon, StylesSizesAndDisabledTint) {
  // An empty fill or stroke means that the style draws no such circle; the last field is the
  // expected glyph colour.
  struct Case {
    Style style;
    bool disabled;
    std::optional<Color> fill, stroke;
    Color glyph;
  };
  const Color brand = Color::rgb(0.82, 0.55, 0.35);
  const Color sec = Color::secondary();
  // Being disabled changes the tint and not the white of a filled glyph, so the second row expects
  // a secondary circle under a white glyph, while the outline row expects secondary for both.
  for (const Case& c : {Case{Style::filled, false, brand, std::nullopt, Color::named("white")},
                        Case{Style::filled, true, sec, std::nullopt, Color::named("white")},
                        Case{Style::outline, true, std::nullopt, sec, sec},
                        Case{Style::plain, false, std::nullopt, std::nullopt, brand}}) {
    TestHost host(ProviderIcon::make(AIProvider::anthropic, Size::extraLarge, Style(c.style), c.disabled, catalogue({})));
    EXPECT_EQ(glyph(host).color(prop::foreground), c.glyph);
    auto circle = host.find(byKind(NodeKind::Shape));
    // The plain style must produce no shape at all; the other two must produce one.
    EXPECT_EQ(circle.has_value(), c.fill || c.stroke);
    if (c.fill) {
      // A filled circle stores a gradient, so the property is opened as one before its colour is
      // compared. The assertion ends the test before a null pointer could be read.
      auto* g = std::get_if<Gradient>(circle->prop(prop::fill));
      ASSERT_NE(g, nullptr);
      EXPECT_EQ(g->colors.front(), *c.fill);
    }
    if (c.stroke) {
      EXPECT_EQ(circle->color(prop::stroke), c.stroke);
      EXPECT_EQ(circle->number(prop::lineWidth), 1.5);
    }
    // 56 * 0.55 = 30.8 has no exact binary form, hence the tolerance; the frame of 56 is compared
    // exactly.
    EXPECT_NEAR(*glyph(host).number(prop::width), 30.8, 1e-9);
    EXPECT_EQ(host.get(byKind(NodeKind::ZStack)).number(prop::width), 56);
  }
}

TEST(ProviderIcon, SelectionIconFollowsTheSelection) {
  // With no selection the fallback colour becomes the tint, and the plain style leaves the glyph
  // without a circle.
  TestHost none(ProviderSelectionIcon{std::nullopt, Size::small, Style::plain, Color::named("pink"), catalogue({})});
  EXPECT_EQ(glyph(none).string(prop::systemName), "sparkles");
  EXPECT_EQ(glyph(none).color(prop::foreground), Color::named("pink"));
  EXPECT_FALSE(none.exists(byKind(NodeKind::Shape)));

  // The stored model name has no part in the choice of icon; the provider alone leads to the
  // "deepl" logo.
  TestHost cloud(ProviderSelectionIcon{ProviderSelection{ProviderType::cloud(AIProvider::deepL), std::string("any")},
                                       Size::medium, Style::outline, Color::named("pink"), catalogue({"deepl"})});
  EXPECT_EQ(glyph(cloud).string(prop::assetName), "deepl");
  // Pink is passed here too but must not appear: once there is a selection, the engine's own
  // colour is used.
  TestHost local(ProviderSelectionIcon{ProviderSelection{ProviderType::local(LocalModelType::lmStudio), std::nullopt},
                                       Size::medium, Style::filled, Color::named("pink"), catalogue({})});
  EXPECT_EQ(glyph(local).string(prop::systemName), "display");
  auto* g = std::get_if<Gradient>(local.get(byKind(NodeKind::Shape)).prop(prop::fill));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->colors.front(), Color::named("indigo"));
}

// Several identifiers may share one logo, but a match needs the whole identifier in the same
// letter case. Lower case, an added suffix, a missing last part and a leading space each give no
// result.
TEST(AppIcon, TableLookupIsExact) {
  EXPECT_EQ(AppIcon::knownAppCount(), 99u);
  EXPECT_EQ(AppIcon::customIconName("com.twitter.twitter"), "x");
  EXPECT_EQ(AppIcon::customIconName("com.atebits.Tweetie2"), "x");
  EXPECT_EQ(AppIcon::customIconName("com.mastodon.app"), AppIcon::customIconName("org.joinmastodon.app"));
  for (auto near : {"net.whatsapp.whatsapp", "net.whatsapp.WhatsApp.extra", "net.whatsapp", " net.whatsapp.WhatsApp"})
    EXPECT_FALSE(AppIcon::customIconName(near).has_value()) << near;
}

TEST(AppIcon, TileGlyphAndBadge) {
  AppInfo slack = AppInfo::make("com.tinyspeck.chatlyio", "Slack", AppCategory::work);
  TestHost logo(AppIcon::make(slack, Size::large, Style::filled, true, catalogue({"slack"})));
  EXPECT_EQ(glyph(logo).string(prop::assetName), "slack");
  EXPECT_FALSE(glyph(logo).has(prop::foreground));  // its own colours
  Node badge = logo.get(byId("categoryBadge"));
  EXPECT_EQ(std::get<std::vector<double>>(*badge.prop(prop::offset)), (std::vector<double>{2, 2}));
  // Narrows the shapes to the circular one, whose side is the badge value of the large size, 40 *
  // 0.3 = 12.
  EXPECT_NEAR(*logo.get(byKind(NodeKind::Shape) && Query{"circle", [](const Node& n) { return n.string(prop::shape) == "circle"; }})
                   .number(prop::width),
              12, 1e-9);
  EXPECT_EQ(logo.get(byKind(NodeKind::Shape)).color(prop::fill), Color::named("black").opacity(0.05));
  // The tile's fill follows the colour scheme, from black at 0.05 to white at 0.1; pump() runs
  // between the change and the next read.
  logo.runtime().setColorScheme(ColorScheme::dark);
  logo.pump();
  EXPECT_EQ(logo.get(byKind(NodeKind::Shape)).color(prop::fill), Color::named("white").opacity(0.1));

  // Differs from the identifier above only in letter case, so the logo is not used although the
  // catalogue holds "slack", and the category's symbol and colour appear instead.
  AppInfo odd = AppInfo::make("com.tinyspeck.ChatlyIO", "Slack?", AppCategory::work);
  TestHost symbol(AppIcon::make(odd, Size::medium, Style::outline, true, catalogue({"slack"})));
  EXPECT_EQ(glyph(symbol).string(prop::systemName), std::string(icon(AppCategory::work)));
  EXPECT_EQ(glyph(symbol).color(prop::foreground), systemColor(color(AppCategory::work)));
  EXPECT_FALSE(symbol.exists(byId("categoryBadge")));  // no badge at medium size
  EXPECT_EQ(symbol.get(byKind(NodeKind::Shape)).color(prop::stroke), Color::secondary().opacity(0.3));
}

}  // namespace
}  // namespace orvale
