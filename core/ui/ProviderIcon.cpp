/*
 * Turns a provider, a local engine or a stored selection into a round badge. One table gives a
 * provider its colour, symbol and logo name; make() asks the catalogue whether the logo is there
 * and keeps the answer in a flag, and body() later chooses logo or symbol from that flag without
 * asking again. Provider and local icons both end in providerBadge, which sizes and tints the
 * glyph and lays it over the circle the style calls for. The selection icon decides which of the
 * two to build, or draws a plain symbol when nothing is selected.
 */
#include "core/ui/ProviderIcon.h"

#include "platform/Bundle.h"

namespace orvale {

using namespace ui;
using IconSize = ProviderIcon::IconSize;
using IconStyle = ProviderIcon::IconStyle;

// A PNG is looked for first, and an SVG of the same name only if that fails, so either format is
// enough for a logo to count as present.
bool assetImageExists(std::string_view name) {
  auto& bundle = platform::Bundle::main();
  const std::string path = "assets/" + std::string(name);
  return bundle.url(path, "png") || bundle.url(path, "svg");
}

Color systemColor(NamedColor c) { return Color::named(std::string(platform::rawValue(c))); }

// The glyph side is frame times glyphScale: 28 * 0.55 = 15.4 at medium, 40 * 0.55 = 22 at large.
// Keep the two in step when changing a row, since providerBadge reads the product and not the
// scale.
ProviderIcon::Metrics ProviderIcon::metrics(IconSize size) {
  switch (size) {
    case IconSize::small: return {20, 0.5, 10, 4, 0, 0};
    case IconSize::medium: return {28, 0.55, 28 * 0.55, 6, 0, 0};
    case IconSize::large: return {40, 0.55, 40 * 0.55, 10, 40 * 0.3, 40 * 0.15};
    case IconSize::extraLarge: return {56, 0.55, 56 * 0.55, 14, 56 * 0.3, 56 * 0.15};
  }
  // Reached only by a value outside the enum, which gets the medium numbers.
  return {28, 0.55, 28 * 0.55, 6, 0, 0};
}

namespace {
struct ProviderLook {
  Color color;
  std::string_view symbol;
  std::string_view asset;  // empty: none
};
// Colour, symbol and logo name share one row so that a provider is described in a single place;
// the public accessors each return one field. The views point at string literals, so they stay
// valid after the returned struct is gone.
ProviderLook look(AIProvider p) {
  switch (p) {
    case AIProvider::openAI: return {Color::rgb(0.07, 0.64, 0.52), "brain", "openai"};
    case AIProvider::anthropic: return {Color::rgb(0.82, 0.55, 0.35), "sparkles", "anthropic"};
    case AIProvider::google: return {Color::rgb(0.26, 0.52, 0.96), "brain", "gemini"};
    case AIProvider::elevenLabs: return {Color::rgb(0, 0, 0), "waveform", "elevenlabs"};
    case AIProvider::deepgram: return {Color::rgb(0.15, 0.85, 0.75), "mic.fill", "deepgram"};
    case AIProvider::local: return {Color::named("purple"), "desktopcomputer", ""};
    case AIProvider::assemblyAI: return {Color::rgb(0, 0.47, 1.0), "waveform.circle.fill", ""};
    case AIProvider::deepL: return {Color::rgb(0.04, 0.21, 0.38), "character.book.closed.fill", "deepl"};
    case AIProvider::azure: return {Color::rgb(0, 0.47, 0.84), "cloud.fill", "azure"};
    case AIProvider::appleSpeech: return {Color::named("gray"), "laptopcomputer", ""};  // runs on this computer
    case AIProvider::whisperKit: return {Color::named("green"), "mic.fill", ""};
    case AIProvider::parakeetMLX: return {Color::named("orange"), "bird", ""};
  }
  return {Color::named("gray"), "questionmark", ""};
}

// Fitting inside a square keeps the proportions of a logo that is wider than it is high.
Node glyphFrame(Node image, double side) {
  image.set(prop::resizable, true).set(prop::aspectRatio, std::string("fit")).frame(side, side);
  return image;
}
}  // namespace

Color ProviderIcon::brandColor(AIProvider p) { return look(p).color; }
std::string_view ProviderIcon::symbol(AIProvider p) { return look(p).symbol; }
// Turns the table's marker for a missing logo into nullopt, so callers test an optional.
std::optional<std::string_view> ProviderIcon::assetName(AIProvider p) {
  auto a = look(p).asset;
  if (a.empty()) return std::nullopt;
  return a;
}

ProviderIcon ProviderIcon::make(AIProvider provider, IconSize size, IconStyle style, bool isDisabled, const AssetLookup& assets) {
  const auto asset = assetName(provider);
  // The order of the tests matters: the name must exist before it is dereferenced, and calling an
  // empty std::function would throw. Without a name or a lookup the flag is false and the symbol
  // is shown.
  return ProviderIcon{provider, size, style, isDisabled, asset && assets && assets(*asset)};
}

// Filled puts a white glyph on a tinted circle, outline a tinted glyph in a tinted ring, and plain
// draws the tinted glyph alone. The glyph is pushed last because later layers of the stack lie on
// top.
Node providerBadge(Node glyph, Color tint, IconSize size, IconStyle style) {
  const auto m = ProviderIcon::metrics(size);
  glyph = glyphFrame(std::move(glyph), m.glyph);
  glyph.foregroundStyle(style == IconStyle::filled ? Color::named("white") : tint);
  std::vector<Node> layers;
  if (style == IconStyle::filled) layers.push_back(Circle().fill(Gradient{{tint}}).set(prop::gradient, std::string("standard")));
  if (style == IconStyle::outline) layers.push_back(Circle().stroke(tint, 1.5));
  layers.push_back(std::move(glyph));
  Node badge = ZStack(std::move(layers));
  // Set for all three styles, so a plain icon takes up as much room as a filled one.
  badge.frame(m.frame, m.frame);
  return badge;
}

Node ProviderIcon::body(Context&) const {
  const Color tint = isDisabled ? Color::secondary() : brandColor(provider);
  const auto asset = assetName(provider);
  // The flag is a public field that can be set without make(), so the name is tested as well
  // before it is dereferenced. Template rendering lets the logo take the badge's foreground colour
  // instead of its own.
  Node glyph = hasCustomIcon && asset ? AssetImage(std::string(*asset)).set(prop::renderingMode, std::string("template"))
                                      : Symbol(std::string(symbol(provider)));
  return providerBadge(std::move(glyph), tint, size, style);
}

// Kept apart from the provider table: whisperKit is orange here and green there.
Color LocalProviderIcon::color(LocalModelType t) {
  switch (t) {
    case LocalModelType::whisperKit: return Color::named("orange");
    case LocalModelType::appleIntelligence: return Color::named("purple");
    case LocalModelType::appleTranslation: return Color::named("blue");
    case LocalModelType::ollama: return Color::named("gray");
    case LocalModelType::lmStudio: return Color::named("indigo");
  }
  return Color::named("gray");
}

std::string_view LocalProviderIcon::symbol(LocalModelType t) {
  switch (t) {
    case LocalModelType::whisperKit: return "mic.fill";
    case LocalModelType::appleIntelligence: return "brain.head.profile";
    case LocalModelType::appleTranslation: return "globe";
    case LocalModelType::ollama: return "desktopcomputer";
    case LocalModelType::lmStudio: return "display";
  }
  return "questionmark";
}

Node LocalProviderIcon::body(Context&) const { return providerBadge(Symbol(std::string(symbol(type))), color(type), size, style); }

Node ProviderSelectionIcon::body(Context&) const {
  if (!selection) return providerBadge(Symbol("sparkles"), fallbackColor, size, style);
  // The lookup runs again each time this body is built, because make() is called here.
  if (auto p = selection->providerType.cloudProvider()) return view(ProviderIcon::make(*p, size, style, false, assets), "ProviderIcon");
  // localType() is dereferenced untested: this line relies on a provider type that is not cloud
  // being local.
  return view(LocalProviderIcon{*selection->providerType.localType(), size, style}, "LocalProviderIcon");
}

}  // namespace orvale
