/*
 * Draws the card from the session manager's live state and wires its single button. body() reads
 * the manager, builds a title row, a status line and the button from that reading, and joins them
 * in one row. The app name comes from the shared suite, while the remaining time is a node that
 * redraws itself. A tap is handled later, by a closure that asks the manager again. sessionManager
 * must be set before body() runs.
 */
#include "app/screens/home/TethraHomeCard.h"

#include "app/screens/home/TethraStatusText.h"
#include "app/tethra/TethraSessionManager.h"
#include "core/ui/HapticManager.h"

namespace orvale {

using namespace ui;

Node TethraHomeCard::body(Context& ctx) const {
  TethraSessionManager& manager = *sessionManager;
  // Ties this card to the manager, so a change in the session draws the card again.
  ctx.observe(manager);
  // One reading serves the badge, the status line, the button and the symbol, so they agree with
  // each other within a draw.
  const bool active = manager.isSessionActive.get();
  const bool dark = ctx.colorScheme() == ColorScheme::dark;
  const Color green = Color::named("green"), orange = Color::named("orange"), red = Color::named("red");

  std::vector<Node> title{Text("Tethra").font(Font::subheadline().weighted("semibold"))};
  if (active)
    title.push_back(Text("Active")
                        .font(Font::caption2().weighted("medium"))
                        .foregroundStyle(Color::white(1))
                        .padding("horizontal", 6)
                        .padding("vertical", 2)
                        .background(ColorView(green))
                        .clipShape("capsule")
                        .accessibilityIdentifier("tethraCard.badge"));
  Node status;
  if (active) {
    std::vector<Node> parts;
    // The separator is added together with the name. Without a name the line starts with the time,
    // "4:05" rather than "• 4:05".
    if (auto app = tethraSessionAppName(sharedDefaults)) {
      parts.push_back(Text(*app));
      parts.push_back(Text("•"));
    }
    parts.push_back(tethraRemainingTime(manager, [](std::optional<double> left) { return Text(tethraRemainingTimeText(left)); }));
    if (manager.isRecording.get()) {
      parts.push_back(Text("•"));
      parts.push_back(Circle().fill(red).frame(6, 6).accessibilityIdentifier("tethraCard.recording"));
    }
    status = HStack(std::move(parts), 4).font(Font::caption()).foregroundStyle(Color::secondary());
  } else {
    status = Text("Click Start to enable background dictation").font(Font::caption()).foregroundStyle(Color::secondary());
  }

  // The tap runs after body() has returned, so the closure holds copies of the pointer and the
  // callback instead of referring to the card. The manager must outlive the button.
  TethraSessionManager* target = sessionManager;
  auto onStart = onStartTap;
  Node button = Button(
                    [target, onStart] {
                      HapticManager::mediumTap();
                      // The state at the tap decides, not the label last drawn.
                      if (target->isSessionActive.get()) target->endSession();
                      else if (onStart) onStart();
                    },
                    Text(active ? "Stop" : "Start")
                        .font(Font::subheadline().weighted("medium"))
                        .foregroundStyle(Color::white(1))
                        .padding("horizontal", 16)
                        .padding("vertical", 8)
                        .background(ColorView(active ? red : orange))
                        .clipShape("capsule"))
                    .buttonStyle("plain")
                    .accessibilityIdentifier("tethraCard.button");

  // The title, status and button are moved into the row here, so they must be complete by now and
  // not be used afterwards.
  return HStack({Symbol(active ? "link.circle.fill" : "link.circle").font(Font::title2()).foregroundStyle(active ? green : orange),
                 VStack({HStack(std::move(title), 6), std::move(status.accessibilityIdentifier("tethraCard.status"))}, 2, "leading"),
                 Spacer(), std::move(button)},
                12)
      .padding(12)
      .background(RoundedRectangle(12).fill(dark ? Color::white(1, 0.08) : Color::rgb(0, 0, 0, 0.04)))
      .accessibilityIdentifier("tethraCard");
}

}  // namespace orvale
