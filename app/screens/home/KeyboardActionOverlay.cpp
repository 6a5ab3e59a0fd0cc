/*
 * Turns the handler's published state into one card. body reads the handler's fields, lookOf maps
 * the current action to a color, a symbol and an optional detail line, and statusIcon combines
 * that look with the status to draw the round icon. Two flags kept in the view's context, one for
 * the pulse and one for the cancel button, are set after the card appears and reset when it goes.
 * Control flows back to the handler only through the cancel button.
 */
#include "app/screens/home/KeyboardActionOverlay.h"

#include "app/tethra/KeyboardActionHandler.h"
#include "core/models/Language.h"
#include "core/ui/AppTheme.h"
#include "platform/text/Text.h"
#include "platform/ui/Haptics.h"

namespace orvale {

using namespace ui;
using Status = KeyboardActionStatus;

// The dots are added even when nothing was cut: "0123456789" gives Editing: "0123456789...", and a
// text of 100 characters keeps its first 30.
std::string KeyboardActionOverlay::editExcerpt(std::string_view originalText) {
  return "Editing: \"" + std::string(platform::text::prefix(originalText, kEditExcerptCharacters)) + "...\"";
}

// Used by body to gate the cancel button. complete, error and cancelled fall outside, and so would
// a new status until it is added here.
bool KeyboardActionOverlay::isLive(KeyboardActionStatus s) {
  return s == Status::pending || s == Status::starting || s == Status::recording || s == Status::processing ||
         s == Status::streaming;
}

namespace {

// What an action contributes to the card whatever its status. An empty detail means the card has
// no detail line.
struct ActionLook {
  Color color;
  std::string symbol;
  std::optional<std::pair<std::string, std::string>> detail;  // text and symbol
};

ActionLook lookOf(const std::optional<KeyboardAction>& action) {
  const Color accent = Color::rgb(0.35, 0.45, 0.95);
  // body asks for a look even when no action is set, so the icon needs this fallback.
  if (!action) return {accent, "sparkles", std::nullopt};
  const auto& a = *action;
  switch (a.type) {
    case KeyboardActionType::transcription: {
      // Indexed below by the numeric value of FormattingMode, so the entries must keep the enum's
      // order. A mode without an entry here would read past the end of the array.
      static const std::pair<std::string, std::string> modes[] = {
          {"Raw", "text.alignleft"}, {"Email", "envelope.fill"}, {"Formal", "briefcase.fill"}, {"Casual", "face.smiling.fill"}};
      // A dictation without a formatting mode is labelled Raw.
      const auto mode = a.formattingMode.value_or(FormattingMode::raw);
      return {accent, "waveform", modes[static_cast<int>(mode)]};
    }
    case KeyboardActionType::edit:
      if (a.originalText) return {Color::named("green"), "pencil", std::pair{KeyboardActionOverlay::editExcerpt(*a.originalText), std::string("pencil")}};
      return {Color::named("green"), "pencil", std::nullopt};
    case KeyboardActionType::aiProcess:
      // The first match wins, in the order context, Power Mode, translation. With contextName
      // "Work" and powerModeName "Tidy" the line reads "Work".
      if (a.contextName) return {Color::named("orange"), "sparkles", std::pair{*a.contextName, std::string("person.circle")}};
      if (a.powerModeName) return {Color::named("orange"), "sparkles", std::pair{*a.powerModeName, std::string("bolt.fill")}};
      // Translation without a target language still gets a line, with the general word in place of
      // a language name.
      if (a.translateEnabled)
        return {Color::named("orange"), "sparkles",
                std::pair{a.targetLanguage ? std::string(displayName(*a.targetLanguage)) : std::string("Translation"),
                          std::string("globe")}};
      return {Color::named("orange"), "sparkles", std::nullopt};
    case KeyboardActionType::prediction:
      if (a.activeContextName) return {Color::named("purple"), "text.bubble", std::pair{*a.activeContextName, std::string("person.circle")}};
      return {Color::named("purple"), "text.bubble", std::pair{std::string("AI Prediction"), std::string("sparkles")}};
    case KeyboardActionType::enableTethra:
      if (a.sourceAppName) return {Color::named("orange"), "link", std::pair{*a.sourceAppName, std::string("link")}};
      return {Color::named("orange"), "link", std::nullopt};
  }
  // Reached only for a type value that no case above handles, since each case returns.
  return {accent, "sparkles", std::nullopt};
}

// The circle starts in the action's color, and the status may override it: an edit is green while
// pending or processing, turns red while recording or on error, and gray when cancelled.
Node statusIcon(Status status, const ActionLook& look, bool pulse) {
  Color circle = look.color;
  Node mark;
  auto symbol = [](std::string name) {
    return Symbol(std::move(name)).font(Font::system(32, "bold")).foregroundStyle(Color::white(1));
  };
  auto spinner = [] { return ProgressView().tint(Color::white(1)).scaleEffect(1.5).accessibilityIdentifier("spinner"); };
  switch (status) {
    case Status::pending: mark = symbol(look.symbol); break;
    case Status::starting:
    case Status::processing:
    case Status::streaming: mark = spinner(); break;
    case Status::recording:
      circle = Color::named("red");
      // The dot has the same red as the circle behind it, so the white stroke is what makes it
      // stand out.
      mark = Circle().fill(Color::named("red")).stroke(Color::white(1), 2).frame(24, 24).accessibilityIdentifier("recordDot");
      break;
    case Status::complete:
      circle = Color::named("green");
      mark = symbol("checkmark");
      break;
    case Status::error:
      circle = Color::named("red");
      mark = symbol("exclamationmark.triangle.fill");
      break;
    case Status::cancelled:
      circle = Color::named("gray");
      mark = symbol(look.symbol);
      break;
  }
  // The animation repeats and reverses by itself, so a single change of pulse from false to true
  // keeps the icon swinging between 80 and 88 across. The flat color is also stored as a property,
  // because the gradient alone would be awkward to check in a test.
  return ZStack({Circle().fill(Gradient{{circle, circle.opacity(0.8)}, "topLeading", "bottomTrailing"}).frame(80, 80),
                 std::move(mark)})
      .scaleEffect(pulse ? 1.1 : 1.0)
      .animation("easeInOut(duration:0.8).repeatForever(autoreverses:true)")
      .set(prop::circleColor, circle)
      .accessibilityIdentifier("statusIcon");
}

}  // namespace

Node KeyboardActionOverlay::body(Context& ctx) const {
  // The cancel button's closure keeps this raw pointer, so the handler must outlive the view.
  // Without a handler nothing is drawn.
  KeyboardActionHandler* h = handler;
  if (!h) return EmptyView();
  // Ties redrawing to the handler, so a later change of status or text reaches the card.
  ctx.observe(*h);
  auto pulseAnimation = ctx.state<bool>("pulseAnimation", false);
  auto showCancelButton = ctx.state<bool>("showCancelButton", false);
  // The task below runs on after body has returned, so it captures this pointer and not ctx.
  platform::Clock* clock = &ctx.clock();

  const auto status = h->status.get();
  const auto& action = h->currentAction.get();
  const auto look = lookOf(action);

  std::vector<Node> text{Text(h->statusMessage.get()).font(Font::headline()).foregroundStyle(Color::primary())
                             .multilineTextAlignment("center")};
  if (action && look.detail)
    text.push_back(Label(look.detail->first, look.detail->second).font(Font::caption()).foregroundStyle(Color::secondary())
                       .lineLimit(1).accessibilityIdentifier("detail"));
  if (const auto& notice = h->providerNotice.get())
    text.push_back(Text(*notice).font(Font::caption()).foregroundStyle(Color::secondary()).multilineTextAlignment("center")
                       .accessibilityIdentifier("providerNotice"));
  std::vector<Node> card{statusIcon(status, look, pulseAnimation.get()), VStack(std::move(text), 8)};
  const auto& transcript = h->streamingTranscript.get();
  // A transcript left in the handler is hidden once the status moves on, for instance to
  // processing, and an empty one gets no box.
  if ((status == Status::recording || status == Status::streaming) && !transcript.empty())
    card.push_back(VStack({Text("Live transcript:").font(Font::caption2()).foregroundStyle(Color::tertiary()),
                           ScrollView(Text(transcript).font(Font::caption()).foregroundStyle(Color::secondary())
                                          .maxWidthInfinity("leading"),
                                      "vertical", 80)
                               .set(prop::showsIndicators, true)},
                          4, "leading")
                       .padding(12)
                       .background(Color::primary().opacity(0.05))
                       .clipShape("roundedRectangle", 8)
                       .accessibilityIdentifier("liveTranscript"));
  // Depends on the message alone, not on Status::error, so a message set during processing shows
  // as well.
  if (const auto& e = h->errorMessage.get())
    card.push_back(Text(*e).font(Font::caption()).foregroundStyle(Color::named("red")).multilineTextAlignment("center")
                       .padding("horizontal", 16).accessibilityIdentifier("errorLine"));
  // Both conditions are needed: the flag says the wait is over and stays set, while the status can
  // end at any moment and takes the button away.
  if (showCancelButton.get() && isLive(status))
    card.push_back(Button([h] {
                     haptics::impact("light");
                     h->cancelCurrentAction();
                   },
                          Text("Cancel").font(Font::subheadline()).foregroundStyle(Color::secondary()))
                       .transition("opacity"));

  const bool dark = ctx.colorScheme() == ColorScheme::dark;
  // The dimming comes first in the stack so that the card lies on top of it.
  return ZStack({ColorView(Color::named("black").opacity(0.6))
                     .set(prop::ignoresSafeArea, true)
                     .onTapGesture([] {})  // taps outside the card go nowhere
                     .accessibilityIdentifier("dimming"),
                 VStack(std::move(card), 24)
                     .padding(32)
                     .frameLimits(std::nullopt, 320, std::nullopt, std::nullopt)
                     .background(dark ? Color::named("black").opacity(0.85) : Color::white(1, 0.95))
                     .clipShape("roundedRectangle", 24)
                     .shadow(Color::named("black").opacity(0.2), 20, 0, 10)})
      .onAppear([pulseAnimation] { pulseAnimation.set(true); })
      .onDisappear([pulseAnimation, showCancelButton] {
        // Both flags go back to false, so the next appearance again has a change to start the
        // pulse and hides the button until a new wait is over.
        pulseAnimation.set(false);
        showCancelButton.set(false);
      })
      // Cancelled with the overlay, so a later one starts from the beginning.
      .task([clock, showCancelButton]() -> boost::asio::awaitable<void> {
        // The wait counts from the card's appearance, not from a change of status. The flag is set
        // whatever the status is by then, as body checks isLive itself.
        co_await clock->sleepFor(platform::seconds(kCancelDelaySeconds));
        showCancelButton.set(true);
      });
}

}  // namespace orvale
