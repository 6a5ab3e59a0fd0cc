/*
 * Draws a card as two layers: a row of action buttons at the bottom and a face over it that slides
 * sideways. A drag on the face writes one stored offset, and the next render places the face by it
 * and shows the buttons on the side its sign uncovers. A second stored value names the spring for
 * the next move, or is empty while the finger leads. The swipe buttons, the context menu and the
 * play symbol go through one wrapper that closes the card before calling back. The badges are
 * worked out from the mode and the privacy switch, apart from the drawing.
 */
#include "app/screens/powermodes/SwipeablePowerModeCard.h"

#include "app/persistence/SharedSettings.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "app/screens/powermodes/PowerModeIcon.h"
#include "core/ui/PresetGradient.h"
#include "platform/text/Text.h"

#include <algorithm>
#include <cmath>

namespace orvale {

using namespace ui;

// Follows the finger up to the width of two buttons, 2 * 70 = 140 points either way: 200 gives
// 140, -30 stays -30. Zero takes the second branch and stays zero.
double SwipeablePowerModeCard::draggingOffset(double w) {
  return w > 0 ? std::min(w, 2 * actionButtonWidth) : std::max(w, -2 * actionButtonWidth);
}

// The card ends fully open or closed, never in between. The comparison is strict: a drag of 51
// opens to 140, -90 opens to -140, and exactly 50 falls back to 0.
double SwipeablePowerModeCard::restingOffset(double w) {
  if (std::abs(w) > swipeThreshold) return w > 0 ? 2 * actionButtonWidth : -2 * actionButtonWidth;
  return 0;
}

// The order of the pushes is the order on the card. The usage badge has no condition, so the list
// is never empty.
std::vector<SwipeablePowerModeCard::Badge> SwipeablePowerModeCard::badges(const PowerMode& mode, bool forcePrivacyMode) {
  std::vector<Badge> out{{"usage", "clock.arrow.circlepath", platform::text::countText(mode.usageCount, "use")}};
  const auto& in = mode.inputConfig;
  // Either memory switch, or both, gives a single badge.
  if (in.includePowerModeMemory || in.includeGlobalMemory) out.push_back({"memory", "brain", "Memory"});
  // Needs the switch on and at least one document, so a count of 0 is never shown; the vaults
  // below follow the same rule.
  if (in.includeRAGDocuments && !mode.knowledgeDocumentIds.empty())
    out.push_back({"documents", "doc.text.magnifyingglass", std::to_string(mode.knowledgeDocumentIds.size())});
  if (in.includeObsidianVaults && !mode.obsidianVaultIds.empty())
    out.push_back({"vaults", "folder.fill", std::to_string(mode.obsidianVaultIds.size())});
  // Independent of the "blocked" test that follows. Under privacy mode a cloud override gives both
  // badges, a mode without an override gives just "blocked", and a local override gives just
  // "provider".
  if (mode.providerOverride)
    out.push_back({"provider", std::string(mode.providerOverride->icon()), std::string(mode.providerOverride->providerType.shortName())});
  // Privacy mode lets only on-device engines run: a mode without a local override is held back.
  if (forcePrivacyMode && (!mode.providerOverride || mode.providerOverride->providerType.isCloud()))
    out.push_back({"blocked", "lock.shield.fill", "Blocked"});
  return out;
}

namespace {

// One action under the card: a white symbol over its label, filling its column.
Node powerModeSwipeActionButton(std::string icon, std::string label, Color color, std::function<void()> action, std::string id) {
  // The fixed width is the constant that the offsets are built from: two buttons side by side
  // without spacing fill exactly the 140 points that an open card uncovers. Change it there and
  // both stay in step.
  return Button(std::move(action),
                VStack({Symbol(std::move(icon)).font(Font::title3()).foregroundStyle(Color::named("white")),
                        Text(std::move(label)).font(Font::caption2()).foregroundStyle(Color::named("white"))},
                       4)
                    .frameLimits({}, infinity, {}, infinity)
                    .background(color))
      .buttonStyle("plain")
      .frame(SwipeablePowerModeCard::actionButtonWidth, std::nullopt)
      .accessibilityIdentifier(std::move(id));
}

// Chooses by badge id. "usage" has no case of its own and takes the secondary colour at the end,
// as would a new id added without a case.
Color powerModeBadgeTint(const SwipeablePowerModeCard::Badge& b, const PowerMode& mode) {
  if (b.id == "memory" || b.id == "vaults") return Color::named("purple").opacity(0.8);
  if (b.id == "documents") return Color::named("green").opacity(0.8);
  // Reads the override without a test, which holds because badges() makes this id only for a mode
  // that has one. Pass the same mode to both functions.
  if (b.id == "provider") return mode.providerOverride->isLocal() ? Color::named("green").opacity(0.9) : Color::named("orange").opacity(0.9);
  if (b.id == "blocked") return Color::named("orange");
  return Color::secondary();
}

// A static local is built on first use and kept, so the returned reference stays valid. The card's
// state stores the spring's name, not the spring.
const SpringAnimation& powerModeCardReleaseSpring() {
  static const SpringAnimation spring{0.3, 0.7, 0};
  return spring;
}
const SpringAnimation& powerModeCardCloseSpring() {
  static const SpringAnimation spring{0.3, 0.825, 0};
  return spring;
}

}  // namespace

Node SwipeablePowerModeCard::body(Context& ctx) const {
  const bool forcePrivacy = ctx.environmentObject<SharedSettings>().forcePrivacyMode.get();
  // Both values live in the context's state and not in the card, whose body is const, so a swipe
  // is still open at the next render.
  auto offset = ctx.state<double>("offset", 0.0);
  auto animation = ctx.state<std::string>("offsetAnimation");
  // Read once, so the face, both button pairs and the published offset agree within one render.
  const double shift = offset.get();

  // Each button: its feedback, the card closing with the spring, then the callback.
  auto action = [offset, animation](std::function<void()> haptic, std::function<void()> callback) {
    return [offset, animation, haptic, callback] {
      haptic();
      animation.set(powerModeCardCloseSpring().name());
      offset.set(0);
      if (callback) callback();
    };
  };
  // Switches the symbol and the label between Archive and Restore; both call `onArchive`, so the
  // caller has to look at the mode's state to know which is meant.
  const bool archived = powerMode.isArchived;
  // The buttons under the card are out of reach (hidden) until a swipe uncovers them; the card's
  // menu (a right-click, the menu key) offers the same four without a pointer.
  Node leading = HStack({powerModeSwipeActionButton("pencil", "Edit", Color::named("blue"), action(&HapticManager::lightTap, onEdit), "powerModeCard.edit"),
                         powerModeSwipeActionButton("play.fill", "Run", Color::named("green"), action(&HapticManager::mediumTap, onRun), "powerModeCard.run")},
                        0)
                     .opacity(shift > 0 ? 1 : 0)
                     .hidden(!(shift > 0))
                     .frameLimits({}, {}, {}, infinity)
                     .accessibilityIdentifier("powerModeCard.leading");
  // Shown for a negative offset, the leading pair for a positive one; at 0 both are hidden.
  Node trailing = HStack({powerModeSwipeActionButton(archived ? "tray.and.arrow.up.fill" : "archivebox.fill", archived ? "Restore" : "Archive",
                                                     Color::named("orange"), action(&HapticManager::lightTap, onArchive), "powerModeCard.archive"),
                          powerModeSwipeActionButton("trash.fill", "Delete", Color::named("red"), action(&HapticManager::warning, onDelete),
                                                     "powerModeCard.delete")},
                         0)
                      .opacity(shift < 0 ? 1 : 0)
                      .hidden(!(shift < 0))
                      .frameLimits({}, {}, {}, infinity)
                      .accessibilityIdentifier("powerModeCard.trailing");
  // The entries use the same wrapper as the swipe buttons, so choosing one also closes a card that
  // a swipe left open.
  std::vector<Node> menu{Button(action(&HapticManager::lightTap, onEdit), Label("Edit", "pencil")).accessibilityIdentifier("powerModeCard.menu.edit"),
                         Button(action(&HapticManager::mediumTap, onRun), Label("Run", "play.fill")).accessibilityIdentifier("powerModeCard.menu.run"),
                         Button(action(&HapticManager::lightTap, onArchive), Label(archived ? "Restore" : "Archive", archived ? "tray.and.arrow.up.fill" : "archivebox.fill"))
                             .accessibilityIdentifier("powerModeCard.menu.archive"),
                         Button(action(&HapticManager::warning, onDelete), Label("Delete", "trash.fill"))
                             .role("destructive")
                             .accessibilityIdentifier("powerModeCard.menu.delete")};
  // The spacer keeps the pairs at opposite edges, where the face uncovers them: moving right frees
  // the left edge, moving left the right one.
  Node actions = HStack({std::move(leading), Spacer(), std::move(trailing)}, 0).frameLimits({}, infinity, {}, infinity);

  std::vector<Node> badgeRow;
  for (const auto& b : badges(powerMode, forcePrivacy)) {
    Node badge = HStack({Symbol(b.symbol).font(Font::caption2()), Text(b.text).font(Font::caption())}, 4)
                     .foregroundStyle(powerModeBadgeTint(b, powerMode))
                     .accessibilityIdentifier("powerModeCard.badge." + b.id);
    // The usage badge alone becomes a button. It keeps its badge identifier inside the button's
    // own, and does nothing when no history callback was given.
    if (b.id == "usage") {
      auto history = onShowHistory;
      badge = Button(
                  [history] {
                    if (history) history();
                  },
                  std::move(badge))
                  .buttonStyle("plain")
                  .accessibilityIdentifier("powerModeCard.history");
    }
    badgeRow.push_back(std::move(badge));
  }

  const ui::Gradient iconGradient = presetGradient(powerMode.iconColor);
  // The play symbol looks like a run button, so it is one: the same as the uncovered Run.
  Node play = Button(action(&HapticManager::mediumTap, onRun), Symbol("play.circle.fill").font(Font::title2()).foregroundStyle(iconGradient))
                  .buttonStyle("plain")
                  .accessibilityIdentifier("powerModeCard.play")
                  .accessibilityLabel("Run " + powerMode.name);
  Node tile = ZStack({RoundedRectangle(12).fill(presetGradient(powerMode.iconBackgroundColor)).opacity(0.2).frame(56, 56),
                      powerModeIcon(powerMode.icon, powerMode.iconColor, Font::title2())});
  // The background is nearly clear, so buttons left visible underneath would show through the
  // face. The rectangular content shape lets the gaps in the row, such as the spacer, take taps as
  // well.
  Node row = HStack({std::move(tile),
                     VStack({Text(powerMode.name).font(Font::headline()).foregroundStyle(Color::primary()), HStack(std::move(badgeRow), 12)}, 6,
                            "leading"),
                     Spacer(), std::move(play)},
                    16)
                 .padding(16)
                 .maxWidthInfinity()
                 .background(Color::primary().opacity(0.05))
                 .set(prop::contentShape, std::string("rectangle"));
  auto tap = onTap;
  Node face = Button(
                  [tap] {
                    if (tap) tap();
                  },
                  std::move(row))
                  .buttonStyle("plain")
                  .maxWidthInfinity()
                  .offset(shift, 0)
                  .onDragGesture(
                      10,
                      [offset, animation](const DragValue& v) {
                        // Clears the spring left by an earlier release, so the face stays under
                        // the finger and does not trail behind it.
                        animation.set(std::string());
                        // Uses the distance of this drag and not the place where the card rested:
                        // a card open at 140 that is dragged by -20 goes to -20, and on release to
                        // 0.
                        offset.set(draggingOffset(v.translationX));
                      },
                      [offset, animation](const DragValue& v) {
                        // From here the face springs to its resting place, as the name set is read
                        // together with the new offset at the next render.
                        animation.set(powerModeCardReleaseSpring().name());
                        offset.set(restingOffset(v.translationX));
                      })
                  .contextMenu(std::move(menu))
                  .accessibilityIdentifier("powerModeCard.face");
  // Empty before the first swipe and during a drag: the face then gets no animation and jumps
  // straight to its offset.
  if (!animation->empty()) face.animation(animation.get());

  // The actions come first and so lie under the face. The clip cuts off the part of the face that
  // a swipe pushes past the card's edge.
  return ZStack({std::move(actions), std::move(face)})
      .maxWidthInfinity()
      .clipShape("roundedRectangle", 12)
      .set(prop::swipeOffset, shift)
      .accessibilityIdentifier("powerModeCard." + powerMode.id.uuidString());
}

}  // namespace orvale
