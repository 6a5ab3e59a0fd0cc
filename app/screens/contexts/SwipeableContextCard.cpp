/*
 * Draws one context row as a face lying on top of two action buttons and lets a horizontal drag
 * slide the face aside to reach them. The drag handlers write the offset state; the next build
 * reads it once into `shift`, which moves the face and decides which button shows. Whether some
 * provider is unavailable is worked out first and steers the rest: name colour, second line,
 * trailing symbol, what a tap does, and whether the card takes a drag or a menu at all. The
 * callbacks come from the owner, and each is tested or replaced before use, so any may be left
 * empty.
 */
#include "app/screens/contexts/SwipeableContextCard.h"

#include "app/screens/contexts/ContextIconBadge.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "core/ui/PresetGradient.h"

#include <algorithm>

namespace orvale {

using namespace ui;

// Clamps the drag to the width of one button on either side: 30 gives 30, 120 gives 70, -90 gives
// -70. Zero takes the second branch and stays 0.
double SwipeableContextCard::draggingOffset(double w) {
  return w > 0 ? std::min(w, actionButtonWidth) : std::max(w, -actionButtonWidth);
}

// The comparison is strict, so the rest position is one of three values: 51 opens to 70, -60 opens
// to -70, and exactly 50 falls back to 0.
double SwipeableContextCard::restingOffset(double w) {
  if (std::abs(w) > swipeThreshold) return w > 0 ? actionButtonWidth : -actionButtonWidth;
  return 0;
}

namespace {

// One action under the card: a white symbol over its label, filling its column.
Node contextActionButton(std::string icon, std::string label, Color color, std::function<void()> action, std::string id) {
  // The label stretches without limit in both directions, so the caller has to fix the width; both
  // callers frame it to `actionButtonWidth`.
  return Button(std::move(action),
                VStack({Symbol(std::move(icon)).font(Font::title3()).foregroundStyle(Color::named("white")),
                        Text(std::move(label)).font(Font::caption2()).foregroundStyle(Color::named("white"))},
                       4)
                    .frameLimits({}, infinity, {}, infinity)
                    .background(color))
      .buttonStyle("plain")
      .accessibilityIdentifier(std::move(id));
}

// The colour is set on the stack, so symbol and text share it.
Node contextIndicator(std::string icon, std::string text, Color color) {
  return HStack({Symbol(std::move(icon)).font(Font::caption2()), Text(std::move(text)).font(Font::caption())}, 4).foregroundStyle(color);
}

}  // namespace

Node SwipeableContextCard::body(Context& ctx) const {
  // The card itself is const and rebuilt from its fields, so what must survive a rebuild, the
  // offset and the alert flag, is held by the context.
  auto offset = ctx.state<double>("offset", 0.0);
  auto showingInfo = ctx.state<bool>("showingUnavailableInfo", false);
  // An empty list means the context can run here. The same list later supplies the name on the
  // second line and the text of the alert.
  const auto unavailable = context.unavailableProviders(availability);
  const bool isUnavailable = !unavailable.empty();
  const Color tint = presetColor(context.color);
  // One reading serves the whole build, so the face and the two buttons beneath it agree on the
  // same position.
  const double shift = offset.get();

  // The card closes (animated) before the callback runs.
  auto onEditAction = onEdit;
  // The handlers capture copies of the callbacks and not `this`, because a tap arrives after this
  // call has returned and the card value may be gone by then.
  auto onDeleteAction = onDelete;
  Node editButton = contextActionButton("pencil", "Edit", Color::named("blue"),
                                        [offset, onEditAction] {
                                          HapticManager::lightTap();
                                          offset.set(0);
                                          if (onEditAction) onEditAction();
                                        },
                                        "contextCard.edit")
                        .frame(actionButtonWidth, std::nullopt);
  // The button is as wide as the offset an open card rests at, so 70 points of travel uncover it
  // exactly. Nothing here asks for confirmation: a question before deleting is up to `onDelete`.
  Node deleteButton = contextActionButton("trash.fill", "Delete", Color::named("red"),
                                          [offset, onDeleteAction] {
                                            HapticManager::warning();
                                            offset.set(0);
                                            if (onDeleteAction) onDeleteAction();
                                          },
                                          "contextCard.delete")
                          .frame(actionButtonWidth, std::nullopt);
  // The buttons under the card are out of reach (hidden) until a swipe uncovers them; the card's
  // menu (a right-click, the menu key) offers both without a pointer.
  Node actions = HStack({HStack({std::move(editButton)}, 0).opacity(shift > 0 ? 1 : 0).hidden(!(shift > 0)).frameLimits({}, {}, {}, infinity),
                         Spacer(),
                         HStack({std::move(deleteButton)}, 0).opacity(shift < 0 ? 1 : 0).hidden(!(shift < 0)).frameLimits({}, {}, {}, infinity)},
                        0)
                     .frameLimits({}, infinity, {}, infinity);

  // Unavailable wins over active: a context that is both shows the warning triangle, not the
  // Active badge, and the outline further down follows the same rule.
  std::vector<Node> nameRow{Text(context.name).font(Font::headline()).foregroundStyle(isUnavailable ? Color::secondary() : Color::primary())};
  if (isUnavailable) {
    nameRow.push_back(Symbol("exclamationmark.triangle.fill").font(Font::caption()).foregroundStyle(Color::named("orange")));
  } else if (isActive) {
    nameRow.push_back(Text("Active")
                          .font(Font::caption2().weighted("semibold"))
                          .foregroundStyle(AppTheme::accent())
                          .padding("horizontal", 6)
                          .padding("vertical", 2)
                          .background(AppTheme::accent().opacity(0.15))
                          .clipShape("capsule")
                          .accessibilityIdentifier("contextCard.active"));
  }
  Node secondLine;
  if (isUnavailable) {
    // `front()` needs a list that is not empty, which `isUnavailable` guarantees in this branch.
    // With several missing providers only the first is named here.
    secondLine = Text(unavailable.front().providerName + " unavailable")
                     .font(Font::caption())
                     .foregroundStyle(Color::named("orange").opacity(0.8))
                     .lineLimit(1)
                     .accessibilityIdentifier("contextCard.unavailable");
  } else {
    // Calling an empty `std::function` throws, so a handler that does nothing takes its place when
    // the owner gave none. This button sits inside the face, which is itself a button, and exists
    // only on an available card.
    std::vector<Node> indicators{Button(onShowHistory ? onShowHistory : std::function<void()>([] {}),
                                        contextIndicator("clock.arrow.circlepath", "History", Color::secondary()))
                                     .buttonStyle("plain")
                                     .accessibilityIdentifier("contextCard.history")};
    if (context.useContextMemory) indicators.push_back(contextIndicator("brain", "Memory", Color::named("purple").opacity(0.8)));
    if (context.domainJargon != DomainJargon::none)
      indicators.push_back(contextIndicator(std::string(icon(context.domainJargon)), std::string(displayName(context.domainJargon)),
                                            Color::named("blue").opacity(0.8)));
    secondLine = HStack(std::move(indicators), 12);
  }

  std::vector<Node> row{ui::view(ContextIconBadge{context.icon, context.color, 56, Font::title2(), isUnavailable ? 0.08 : 0.15, false,
                                                  isUnavailable}),
                        VStack({HStack(std::move(nameRow)), std::move(secondLine)}, 6, "leading"), Spacer()};
  if (isUnavailable) row.push_back(Symbol("info.circle").font(Font::title3()).foregroundStyle(Color::secondary()));
  else row.push_back(Symbol("chevron.right").font(Font::caption().weighted("semibold")).foregroundStyle(Color::tertiary()));

  auto onTapAction = onTap;
  // The tap does one of two things, chosen by the availability of this build: an unavailable
  // context raises the alert and never reaches `onTap`.
  Node face = Button(
                  [isUnavailable, showingInfo, onTapAction] {
                    if (isUnavailable) showingInfo.set(true);
                    else if (onTapAction) onTapAction();
                  },
                  HStack(std::move(row), 12).maxWidthInfinity().padding(16).background(Color::primary().opacity(isUnavailable ? 0.03 : 0.05)))
                  .buttonStyle("plain")
                  .maxWidthInfinity()
                  .accessibilityIdentifier("contextCard.face");
  // The modifiers change `face` in place, so their result is not assigned. Only the face is
  // shifted; the actions below stay put, which is what uncovers them. The outline is always there
  // and merely turns clear when the context is not active or not available.
  face.overlay(RoundedRectangle(12).stroke(isActive && !isUnavailable ? tint.opacity(0.5) : Color::clear(), 1.5))
      .opacity(isUnavailable ? 0.7 : 1)
      .offset(shift, 0);
  // Edit and Delete are attached only to an available card, both as menu entries and through the
  // drag, so a new action belongs inside this block if it must follow the same rule.
  if (!isUnavailable) {
    face.contextMenu({Button(
                          [onEditAction] {
                            HapticManager::lightTap();
                            if (onEditAction) onEditAction();
                          },
                          Label("Edit", "pencil"))
                          .accessibilityIdentifier("contextCard.menu.edit"),
                      Button(
                          [onDeleteAction] {
                            HapticManager::warning();
                            if (onDeleteAction) onDeleteAction();
                          },
                          Label("Delete", "trash.fill"))
                          .role("destructive")
                          .accessibilityIdentifier("contextCard.menu.delete")});
    // Both handlers use the translation of the current drag alone. With the card open at 70, a
    // drag of -20 puts the face at -20 and then lets it rest at 0, so a short pull in either
    // direction closes it.
    face.onDragGesture(
        10, [offset](const DragValue& v) { offset.set(draggingOffset(v.translationX)); },
        [offset](const DragValue& v) { offset.set(restingOffset(v.translationX)); });
  }

  // The order in the stack matters: the actions come first and lie under the face. The clip keeps
  // the shifted face within the rounded card, and the offset is also set as a property on the
  // node.
  Node card = ZStack({std::move(actions), std::move(face)})
                  .maxWidthInfinity()
                  .clipShape("roundedRectangle", 12)
                  .set(prop::swipeOffset, shift)
                  .accessibilityIdentifier("contextCard." + context.id.uuidString());
  card.alert("Provider Not Available", showingInfo.binding(), {Button("OK", [] {}, "cancel")}, unavailableProviderMessage(unavailable));
  return card;
}

}  // namespace orvale
