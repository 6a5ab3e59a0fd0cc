/*
 * Draws the Tethra widget for each family from an entry and links its parts to the app's URLs. The
 * entry view picks a family view, which composes badges, texts and cards through the helpers
 * below. The accessory views put one URL on their root, while the small and medium ones hold three
 * separate links. Each family view finishes with clearContainer(), and the session flag changes
 * colours and words but not the layout.
 */
#include "widget/TethraWidgetViews.h"

#include "platform/widgets/WidgetViews.h"
#include "widget/WidgetLiterals.h"

namespace orvale::widget {

using platform::widgets::fittedTemplateImage;
using platform::widgets::Link;
using platform::widgets::WidgetFamily;
using ui::Color;
using ui::Font;
using ui::Node;

namespace {

const Color kGreen = Color::named("green");
const Color kOrange = Color::named("orange");
const Color kWhite15 = Color::named("white", 0.15);

// Turns the literals' string views into the owned strings passed to Link and widgetURL.
std::string url(std::string_view u) { return std::string(u); }

// A filled circle with its image centred on it.
Node badge(double diameter, Color fill, Node image) {
  // Only the disc is given the diameter; the image keeps its own size. An 18-point logo on a
  // 32-point disc leaves 7 points on each side.
  Node disc = ui::Circle();
  disc.fill(std::move(fill)).frame(diameter, diameter);
  return ui::ZStack({disc, std::move(image)});
}

Node text(std::string s, Font font, Color color) {
  Node t = ui::Text(std::move(s));
  t.font(std::move(font)).foregroundStyle(std::move(color));
  return t;
}

// Expands to the space offered, its content centred, on a rounded card of white at 15 %.
Node card(Node content, double cornerRadius) {
  Node bg = ui::RoundedRectangle(cornerRadius, true);
  bg.fill(kWhite15);
  Node framed = ui::ZStack({std::move(content)});
  // The background follows the frame limits so that the card covers the expanded area and not just
  // the content.
  framed.frameLimits(std::nullopt, ui::infinity, std::nullopt, ui::infinity).background(bg);
  return framed;
}

// A link that takes its share of the row, like the button it holds.
Node expandingLink(const ui::Context& c, std::string_view to, Node label) {
  Node link = Link(c, url(to), std::move(label));
  // Links in the same row carry the same limits, so none of them claims a larger share by its own
  // settings.
  link.frameLimits(std::nullopt, ui::infinity, std::nullopt, ui::infinity);
  return link;
}

Node clearContainer(Node n) { return platform::widgets::containerBackground(std::move(n), Color::clear()); }

}  // namespace

Node TethraWidgetEntryView::body(ui::Context& c) const {
  switch (family) {
    case WidgetFamily::systemSmall: return c.view(TethraSmallView{entry});
    case WidgetFamily::systemMedium: return c.view(TethraMediumView{entry});
    case WidgetFamily::accessoryCircular: return c.view(TethraCircularView{entry});
    case WidgetFamily::accessoryRectangular: return c.view(TethraRectangularView{entry});
    default: return c.view(TethraSmallView{entry});
  }
}

Node TethraCircularView::body(ui::Context& c) const {
  Node logo = fittedTemplateImage(std::string(literals::logoAsset), 24);
  // The logo is a template image, so its colour comes from this style: green during a session, the
  // primary colour otherwise.
  logo.foregroundStyle(entry.isActive ? kGreen : Color::primary());
  // Later children lie on top, so the background has to come before the logo.
  Node root = ui::ZStack({platform::widgets::AccessoryWidgetBackground(), logo});
  root.frameLimits(std::nullopt, ui::infinity, std::nullopt, ui::infinity);  // the background fills the widget
  return clearContainer(platform::widgets::widgetURL(root, c, url(literals::tethraToggleURL)));
}

Node TethraRectangularView::body(ui::Context& c) const {
  Node logo = fittedTemplateImage(std::string(literals::logoAsset), 20);
  logo.foregroundStyle(entry.isActive ? kGreen : Color::primary());
  Node name = platform::widgets::widgetAccentable(ui::Text("Orvale"));
  name.font(Font::headline());
  Node state = text(entry.isActive ? "On" : "Off", Font::caption(), Color::secondary());
  // The state shows twice: a session gives a green disc at 30 % and "On", no session a primary
  // disc at 10 % and "Off".
  Node root = ui::HStack(
      {badge(36, entry.isActive ? kGreen.opacity(0.3) : Color::primary().opacity(0.1), logo),
       ui::VStack({name, state}, 2, "leading"), ui::Spacer()},
      10, "center");
  root.maxWidthInfinity();  // the spacer keeps the content at the leading edge
  return clearContainer(platform::widgets::widgetURL(root, c, url(literals::tethraToggleURL)));
}

Node TethraSmallView::body(ui::Context& c) const {
  Node logo = fittedTemplateImage(std::string(literals::logoAsset), 18);
  // The logo stays white in both states because the solid disc behind it carries the state colour.
  logo.foregroundStyle(Color::named("white"));
  // During a session this is a green disc with "Active" in green; otherwise it is an orange disc
  // with "Start" in the secondary colour.
  Node status = ui::HStack(
      {badge(32, entry.isActive ? kGreen : kOrange, logo),
       ui::VStack({text("Tethra", Font::caption().weighted("semibold"), Color::primary()),
                   text(entry.isActive ? "Active" : "Start", Font::system(10), entry.isActive ? kGreen : Color::secondary())},
                  1, "leading"),
       ui::Spacer()},
      8, "center");
  // Applied after the row's padding, so the card reaches 10 points past the content at the sides
  // and 6 above and below.
  Node statusCard = ui::RoundedRectangle(12, true);
  statusCard.fill(kWhite15);
  // The row's spacer makes it as wide as the widget.
  status.maxWidthInfinity().padding("horizontal", 10).padding("vertical", 6).background(statusCard);

  // These two buttons take nothing from the entry and look the same whether or not a session runs.
  Node buttons = ui::HStack({expandingLink(c, literals::meetingURL, c.view(SmallWidgetButton{"mic.badge.plus", "Meeting", Color::named("blue")})),
                             expandingLink(c, literals::powerModeURL, c.view(SmallWidgetButton{"bolt.fill", "Power", Color::named("purple")}))},
                            8, "center");
  // The buttons may grow in both directions while the status link grows only in width, so spare
  // height goes to the buttons.
  buttons.frameLimits(std::nullopt, ui::infinity, std::nullopt, ui::infinity).accessibilityIdentifier("tethra.small.buttons");
  // The link wraps the row after it has been padded and given its card, so the whole card belongs
  // to the link and not just the text.
  Node statusLink = Link(c, url(literals::tethraToggleURL), status);
  statusLink.maxWidthInfinity();
  Node root = ui::VStack({statusLink, buttons}, 8, "center");
  // The padding is added before the limits, so the inset counts as part of the content that is
  // framed to the widget's size.
  root.padding(10).frameLimits(std::nullopt, ui::infinity, std::nullopt, ui::infinity);
  return clearContainer(root);
}

Node TethraMediumView::body(ui::Context& c) const {
  const bool active = entry.isActive;
  // Only the first button follows the session. The other two pass false, which keeps their
  // subtitles secondary and their discs at the weaker opacity.
  Node row = ui::HStack(
      {expandingLink(c, literals::tethraToggleURL,
            c.view(WidgetActionButton{"waveform.circle.fill", std::string(literals::logoAsset), "Tethra",
                                      active ? "Active" : "Start", active ? kGreen : kOrange, active})),
       expandingLink(c, literals::meetingURL,
            c.view(WidgetActionButton{"mic.badge.plus", std::nullopt, "Meeting", "Record", Color::named("blue"), false})),
       expandingLink(c, literals::powerModeURL,
            c.view(WidgetActionButton{"bolt.fill", std::nullopt, "Power", "Modes", Color::named("purple"), false}))},
      12, "center");
  row.padding(12).frameLimits(std::nullopt, ui::infinity, std::nullopt, ui::infinity).accessibilityIdentifier("tethra.medium.buttons");
  // Fills the whole widget; the size itself is not used.
  Node root = ui::ZStack({row});
  root.frameLimits(std::nullopt, ui::infinity, std::nullopt, ui::infinity);
  return clearContainer(root);
}

Node SmallWidgetButton::body(ui::Context&) const {
  Node symbol = ui::Symbol(icon);
  symbol.font(Font::system(14, "semibold")).foregroundStyle(color);
  // Disc and symbol share one colour, the disc at 20 %, so a caller sets both through a single
  // field.
  Node content = ui::VStack({badge(28, color.opacity(0.2), symbol), text(label, Font::system(9, "medium"), Color::primary())}, 4,
                            "center");
  return card(content, 10);
}

Node WidgetActionButton::body(ui::Context&) const {
  // Left empty here because exactly one of the branches below fills it before it is used.
  Node image;
  // A custom icon wins over the symbol: the Tethra button supplies both and shows the logo, while
  // Meeting and Power pass nullopt and show their symbols. The optional is dereferenced only
  // inside this branch.
  if (customIcon) {
    image = fittedTemplateImage(*customIcon, 26);
    image.foregroundStyle(accentColor);
  } else {
    image = ui::Symbol(icon);
    image.font(Font::system(22, "semibold")).foregroundStyle(accentColor);
  }
  // The title keeps the primary colour; only the subtitle reacts, so "Active" is green in a
  // session and "Start" is secondary without one.
  Node texts = ui::VStack({text(title, Font::caption().weighted("semibold"), Color::primary()),
                           text(subtitle, Font::caption2(), isActive ? accentColor : Color::secondary())},
                          2, "center");
  // For the Tethra button this means a green disc at 30 % in a session and an orange one at 20 %
  // otherwise.
  Node content = ui::VStack({badge(48, accentColor.opacity(isActive ? 0.3 : 0.2), image), texts}, 8, "center");
  return card(content, 16);
}

}  // namespace orvale::widget
