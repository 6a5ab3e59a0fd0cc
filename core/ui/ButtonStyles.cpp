/*
 * Turns plain labels and content into themed nodes by chaining modifiers. The primary and
 * secondary styles share wideStyle and differ only in weight and colours, while the icon style has
 * its own fixed square. The pressed flag comes in as an argument and affects only the scale, so
 * the styles keep no state of their own.
 */
#include "core/ui/ButtonStyles.h"

#include "core/ui/AppTheme.h"

namespace orvale {

using namespace ui;

namespace {
// The order of modifiers matters: width, minimum height and padding come before the background so
// that the fill covers them, and the clip follows so that it rounds that fill.
Node wideStyle(Node label, bool pressed, Font font, Color foreground, Color fill) {
  return label.font(font)
      .foregroundStyle(foreground)
      .maxWidthInfinity()
      .frameLimits(std::nullopt, std::nullopt, 44, std::nullopt)
      .padding("vertical", 6)
      .background(ColorView(fill))
      .clipShape("roundedRectangle", AppTheme::cornerRadiusMedium)
      .scaleEffect(pressed ? 0.97 : 1.0)
      .animation(AppTheme::quickSpring().name());
}
}  // namespace

Node PrimaryButtonStyle::makeBody(Node label, bool isPressed) const {
  return wideStyle(std::move(label), isPressed, Font::callout().weighted("semibold"), Color::named("white"),
                   isDisabled ? Color::named("gray") : AppTheme::accent());
}

Node SecondaryButtonStyle::makeBody(Node label, bool isPressed) const {
  return wideStyle(std::move(label), isPressed, Font::callout().weighted("medium"), AppTheme::accent(),
                   AppTheme::accent().opacity(0.15));
}

// The 44-point square is fixed, unlike the wide styles, where 44 is only a minimum height.
Node IconButtonStyle::makeBody(Node label, bool isPressed) const {
  return label.font(Font::body())
      .foregroundStyle(Color::secondary())
      .frame(44, 44)
      .background(ColorView(Color::primary().opacity(0.1)))
      .clipShape("roundedRectangle", AppTheme::cornerRadiusSmall)
      .scaleEffect(isPressed ? 0.95 : 1.0)
      .animation(AppTheme::quickSpring().name());
}

Node ModeBadge::body(Context&) const {
  return HStack({Symbol(icon).font(Font::footnote().weighted("medium")), Text(text).font(Font::footnote().weighted("semibold"))},
                6)
      .foregroundStyle(color)
      .padding("horizontal", 12)
      .padding("vertical", 6)
      .background(ColorView(color.opacity(0.15)))
      .clipShape("capsule");
}

Node ThemedStatItem::body(Context&) const {
  return VStack({Symbol(icon).font(Font::callout()).foregroundStyle(AppTheme::accent()),
                 Text(value).font(Font::headline()).foregroundStyle(Color::primary()),
                 Text(label).font(Font::caption2()).foregroundStyle(Color::secondary())},
                4);
}

Node glassBackground(Node content, double cornerRadius, bool includeShadow) {
  // content is this function's own copy, and the modifiers change it in place, so the caller's
  // node is untouched.
  content.background(MaterialView("ultraThinMaterial").set(prop::ignoresSafeArea, true))
      .clipShape("roundedRectangle", cornerRadius);
  // The other branch sets a clear, zero-sized shadow, so the shadow properties have values in both
  // cases.
  if (includeShadow)
    content.shadow(Color::named("black").opacity(0.3), AppTheme::cardShadowRadius, 0, AppTheme::cardShadowY);
  else
    content.shadow(Color::clear(), 0, 0, 0);
  return content;
}

Node ThemedBackground::body(Context& ctx) const {
  const Color& base = ctx.colorScheme() == ColorScheme::dark ? AppTheme::darkBase() : AppTheme::lightBase();
  // body is const, so the background is added to a copy; the stored content stays bare and
  // repeated calls do not pile up backgrounds.
  Node n = content;
  return n.background(ColorView(base).set(prop::ignoresSafeArea, true));
}

// Wrapping in a view defers the choice of colour until body runs with a context, which this
// function does not have.
Node themedBackground(Node content) { return view(ThemedBackground{std::move(content)}, "ThemedBackground"); }

}  // namespace orvale
