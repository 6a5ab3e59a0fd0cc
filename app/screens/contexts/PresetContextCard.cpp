/*
 * Draws one preset as a button whose look and tap both depend on whether any provider it needs is
 * unavailable. That is worked out once per build from the context and the given availability, and
 * it takes precedence over the active state throughout. The only state kept here is the flag that
 * presents the alert; whether the context is active comes from the caller, which hears of a tap
 * through the callback.
 */
#include "app/screens/contexts/PresetContextCard.h"

#include "app/screens/contexts/ContextIconBadge.h"
#include "core/ui/PresetGradient.h"

namespace orvale {

using namespace ui;

Node PresetContextCard::body(Context& ctx) const {
  auto showingInfo = ctx.state<bool>("showingUnavailableInfo", false);
  const auto unavailable = context.unavailableProviders(availability);
  const bool isUnavailable = !unavailable.empty();
  const Color tint = presetColor(context.color);

  std::vector<Node> nameRow{Text(context.name).font(Font::headline()).foregroundStyle(isUnavailable ? Color::secondary() : Color::primary()),
                            Text("PRESET")
                                .font(Font::caption2().weighted("semibold"))
                                .foregroundStyle(Color::secondary())
                                .padding("horizontal", 6)
                                .padding("vertical", 2)
                                .background(Color::secondary().opacity(0.2))
                                .clipShape("capsule")};
  if (isUnavailable)
    nameRow.push_back(Symbol("exclamationmark.triangle.fill").font(Font::caption()).foregroundStyle(Color::named("orange")));
  // The line has room for one provider, so only the first is named, while the alert is given the
  // whole list. `front()` is reached only when the list is not empty.
  Node secondLine = isUnavailable ? Text(unavailable.front().providerName + " unavailable")
                                        .font(Font::caption())
                                        .foregroundStyle(Color::named("orange").opacity(0.8))
                                  : Text(context.description).font(Font::caption()).foregroundStyle(Color::secondary());
  secondLine.lineLimit(1).accessibilityIdentifier("presetCard.secondLine");

  std::vector<Node> row{ui::view(ContextIconBadge{context.icon, context.color, 48, Font::title3(), isUnavailable ? 0.08 : 0.15, false,
                                                  isUnavailable}),
                        VStack({HStack(std::move(nameRow)), std::move(secondLine)}, 4, "leading"), Spacer()};
  // At most one trailing symbol is shown. A context that is both active and unavailable gets the
  // info symbol, not the check mark, and the outline below follows the same rule.
  if (isUnavailable) row.push_back(Symbol("info.circle").font(Font::title3()).foregroundStyle(Color::secondary()));
  else if (isActive) row.push_back(Symbol("checkmark.circle.fill").font(Font::title3()).foregroundStyle(tint));

  Node label = HStack(std::move(row), 12)
                   .maxWidthInfinity()
                   .padding(14)
                   .background(Color::primary().opacity(isUnavailable ? 0.03 : 0.05))
                   .clipShape("roundedRectangle", 12);
  label.overlay(RoundedRectangle(12).stroke(isActive && !isUnavailable ? tint.opacity(0.5) : Color::clear(), 1.5))
      .opacity(isUnavailable ? 0.7 : 1);

  // Copied into a local so that the button's action owns its callback and does not reach back into
  // this view through `this`.
  auto onTapAction = onTap;
  Node card = Button(
                  [isUnavailable, showingInfo, onTapAction] {
                    // An unavailable preset never reaches the callback; its tap only raises the
                    // flag that the alert is bound to. An empty callback makes the tap do nothing.
                    if (isUnavailable) showingInfo.set(true);
                    else if (onTapAction) onTapAction();
                  },
                  std::move(label))
                  .buttonStyle("plain")
                  .maxWidthInfinity()
                  .disabled(isUnavailable && isActive)
                  .accessibilityIdentifier("presetCard." + context.id.uuidString());
  // Attached on every build, even with an empty list, because the flag alone decides whether it is
  // presented.
  card.alert("Provider Not Available", showingInfo.binding(), {Button("OK", [] {}, "cancel")}, unavailableProviderMessage(unavailable));
  return card;
}

}  // namespace orvale
