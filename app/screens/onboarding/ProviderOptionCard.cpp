/*
 * Draws the API-key page's provider cards and its numbered instruction steps. The selector builds
 * one card per option and hands each a tap closure that reports the option through `onSelect`.
 * Nothing here stores the choice: the outline moves only when the caller rebuilds the selector
 * with a new `selected`.
 */
#include "app/screens/onboarding/ProviderOptionCard.h"

#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "core/ui/ProviderIcon.h"

namespace orvale {

using namespace ui;

Node ProviderOptionCard::body(Context& ctx) const {
  const auto& o = info(provider);
  const bool dark = ctx.colorScheme() == ColorScheme::dark;
  Node mark = isSelected ? Symbol("checkmark.circle.fill").font(Font::caption()).foregroundStyle(o.accent)
                         : Circle().stroke(Color::named("gray").opacity(0.3), 1.5).frame(16, 16);
  Node label = VStack({ctx.view(ProviderIcon{o.aiProvider, ProviderIcon::IconSize::large, ProviderIcon::IconStyle::filled, !isSelected, hasCustomIcon}),
                       Text(o.title).font(Font::subheadline().weighted("semibold")).foregroundStyle(isSelected ? Color::primary() : Color::secondary()),
                       std::move(mark)},
                      10);
  // A copy is faded to 15 %, because the outline still needs the option's gradient at full
  // strength.
  Gradient faint = o.gradient;
  for (auto& c : faint.colors) c = c.opacity(0.15);
  Node shape = isSelected ? RoundedRectangle(16).fill(faint).overlay(RoundedRectangle(16).stroke(o.accent, 2).foregroundStyle(o.gradient))
                          : RoundedRectangle(16).fill(dark ? Color::white(1, 0.05) : Color::white(1)).overlay(
                                RoundedRectangle(16).stroke(Color::named("gray").opacity(0.2), 1));
  label.maxWidthInfinity().padding("vertical", 16).background(std::move(shape));
  // The identifier contains the title, so rewording a title also changes the id that lookups use.
  return Button(onTap, std::move(label)).buttonStyle("plain").set(prop::selected, isSelected).accessibilityIdentifier("apiKey.option." + o.title);
}

Node ProviderSelector::body(Context& ctx) const {
  std::vector<Node> cards;
  for (FreeProviderOption option : kFreeProviderOptions) {
    // The closure holds its own copy of the callback, since a tap comes after this call has
    // returned. An unset `onSelect` still gives the haptic, and an unset `hasAsset` counts as no
    // custom icon.
    auto select = onSelect;
    cards.push_back(ctx.view(ProviderOptionCard{option, option == selected, hasAsset && hasAsset(info(option).assetName),
                                                [select, option] {
                                                  if (select) select(option);
                                                  HapticManager::lightTap();
                                                }}));
  }
  return HStack(std::move(cards), 12);
}

Node CompactInstructionStep::body(Context&) const {
  return HStack({ZStack({Circle().fill(AppTheme::accent()).frame(18, 18),
                         Text(number).font(Font::caption2().weighted("bold")).foregroundStyle(Color::named("white"))}),
                 Text(text).font(Font::footnote()).foregroundStyle(Color::primary())},
                10);
}

}  // namespace orvale
