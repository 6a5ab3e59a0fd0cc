/*
 * Draws a header over one of three contents: a progress view, an error, or a list of rows to
 * choose from. The view model's state picks the content, and the body observes the model so that a
 * change redraws it. Both kinds of row hand their look and touch handling to pressableRow and keep
 * just a pressed flag of their own. Choosing a row plays the firm sound, inserts the text through
 * the view model and closes; closing without a choice plays the light sound.
 */
#include "keyboard/panels/SentencePredictionView.h"

#include "core/models/QuickAction.h"
#include "core/ui/KeyboardHaptics.h"
#include "keyboard/KeyboardViewModel.h"

#include <cmath>

namespace orvale::keyboard {

using namespace ui;

namespace {

// Shared by the header's symbol at full opacity and the number circles at 0.8.
Gradient purpleToBlue(double opacity) {
  return Gradient{{Color::named("purple", opacity), Color::named("blue", opacity)}, "topLeading", "bottomTrailing"};
}

// A state's content in the middle of all the room the panel offers.
Node centred(Node content) { return ZStack({std::move(content)}).frameLimits({}, infinity, {}, infinity); }

// A row's look, pressed or not, tracking the finger itself: the row acts when the finger is
// lifted within the slack, and its press look (slightly smaller, lighter) needs no haptic.
Node pressableRow(Node content, bool pressed, Color outline, State<bool> isPressed, std::function<void()> action) {
  // Measures the straight distance the finger has moved, not whether it is still over the row: 3
  // across and 4 down counts as 5. A touch that starts near an edge may thus end slightly outside
  // and still choose.
  auto within = [](const Touch& t) {
    const Point d = t.translation();
    return std::hypot(d.x, d.y) <= SentencePredictionView::kPressSlack;
  };
  return content.maxWidthInfinity()
      .padding("horizontal", 14)
      .padding("vertical", 12)
      .background(RoundedRectangle(12).fill(Color::white(1, pressed ? 0.15 : 0.08)))
      .overlay(RoundedRectangle(12).stroke(outline, 1))
      .scaleEffect(pressed ? 0.98 : 1)
      .animation("easeInOut(duration: 0.1)")
      .onTouch([isPressed, action, within](const Touch& t) {
        switch (t.phase) {
          case TouchPhase::began: isPressed.set(true); return;
          case TouchPhase::changed:
            // The state is written only when the answer changes, not on each move. Sliding out of
            // the slack drops the press look, and sliding back brings it up again.
            if (isPressed.get() != within(t)) isPressed.set(within(t));
            return;
          case TouchPhase::ended:
            // Cleared before the action runs, because the action may close the panel this row
            // belongs to.
            isPressed.set(false);
            // The distance is checked once more at the lift, so a finger that slid away can let go
            // without choosing anything.
            if (within(t) && action) action();
            return;
          // A cancelled touch only drops the look; the action does not run.
          case TouchPhase::cancelled: isPressed.set(false); return;
        }
      });
}

// The index counts from 1 and serves twice, as the number in the circle and as the end of the
// row's identifier.
struct SentenceOptionButton {
  std::string sentence;
  std::size_t index = 1;
  std::function<void()> action;

  Node body(Context& ctx) const {
    auto isPressed = ctx.state<bool>("isPressed", false);
    Node number = ZStack({Circle().fill(purpleToBlue(0.8)),
                          Text(std::to_string(index)).font(Font::system(12, "bold")).foregroundStyle(Color::white(1))})
                      .frame(24, 24);
    // The limit of three lines affects only what is shown; the action holds the whole sentence and
    // inserts all of it.
    Node content = HStack({std::move(number),
                           Text(sentence)
                               .font(Font::system(15))
                               .foregroundStyle(Color::white(1, 0.9))
                               .multilineTextAlignment("leading")
                               .lineLimit(3),
                           Spacer(),
                           Symbol("arrow.turn.down.left").font(Font::system(14)).foregroundStyle(Color::white(1, 0.4))},
                          12, "top");
    // The flag goes in twice: its present value sets this drawing's look, and the state itself
    // lets the touch handler change it later.
    return pressableRow(std::move(content), isPressed.get(), Color::white(1, 0.1), isPressed, action)
        .accessibilityIdentifier("sentence.option." + std::to_string(index));
  }
};

// The suggestion's type settles both its icon and its colour. The one colour is used at full
// strength for the icon and label, at 0.2 behind the icon and at 0.3 for the outline.
struct QuickSuggestionButton {
  QuickSuggestion suggestion;
  std::function<void()> action;

  Node body(Context& ctx) const {
    auto isPressed = ctx.state<bool>("isPressed", false);
    const Color kind = Color::named(std::string(color(suggestion.type)));
    Node badge = ZStack({Circle().fill(kind.opacity(0.2)),
                         Symbol(std::string(icon(suggestion.type))).font(Font::system(14, "semibold")).foregroundStyle(kind)})
                     .frame(28, 28)
                     .clipShape("circle");
    Node texts = VStack({Text(suggestion.shortLabel).font(Font::system(11, "medium")).foregroundStyle(kind),
                         Text(suggestion.text)
                             .font(Font::system(15))
                             .foregroundStyle(Color::white(1, 0.9))
                             .multilineTextAlignment("leading")
                             .lineLimit(3)},
                        4, "leading");
    Node content = HStack({std::move(badge), std::move(texts), Spacer(),
                           Symbol("arrow.turn.down.left").font(Font::system(14)).foregroundStyle(Color::white(1, 0.4))},
                          12, "top");
    return pressableRow(std::move(content), isPressed.get(), kind.opacity(0.3), isPressed, action)
        .accessibilityIdentifier("sentence.quick." + suggestion.id.uuidString());
  }
};

}  // namespace

Node SentencePredictionView::body(Context& ctx) const {
  auto vm = viewModel;
  if (vm) ctx.observe(*vm);
  auto s = services;
  auto close = onClose;
  // Used by the header's cross and by the error's Close button, so both ways out sound alike. The
  // sound is played here, so an onClose that also played one would sound twice.
  auto closeWithSound = [s, close] {
    if (s) s->playSound(KeyboardHaptics::lightSoundID);
    if (close) close();
  };
  // Makes one action for each row, with its own copy of the text. Closing empties the model's
  // predictions, so an action must not refer back into that list. The model is held weakly: if it
  // is gone, nothing is inserted, but the sound and the close still happen.
  auto choose = [s, close, weak = std::weak_ptr<KeyboardViewModel>(vm)](std::string text) {
    return [s, close, weak, text] {
      if (s) s->playSound(KeyboardHaptics::firmSoundID);
      if (auto m = weak.lock()) m->insertSentencePrediction(text);
      if (close) close();
    };
  };

  Node header = HStack({Symbol("sparkles").font(Font::system(16, "semibold")).foregroundStyle(purpleToBlue(1)),
                        Text("AI Suggestions").font(Font::system(14, "semibold")).foregroundStyle(Color::white(1)),
                        Spacer(),
                        Button(closeWithSound, Symbol("xmark.circle.fill").font(Font::system(20)).foregroundStyle(Color::white(1, 0.5)))
                            .buttonStyle("plain")
                            .accessibilityIdentifier("sentence.close")},
                       std::nullopt, "center")
                    .padding("horizontal", 16)
                    .padding("vertical", 12)
                    .background(Color::white(0.1));

  Node content;
  // Loading is tested first, so an error or rows left from an earlier request stay hidden while a
  // new one runs.
  if (vm && vm->isLoadingSentencePredictions.get()) {
    content = centred(VStack({ProgressView().tint(Color::white(1)).scaleEffect(1.2),
                              Text("Generating suggestions...").font(Font::system(14)).foregroundStyle(Color::white(1, 0.6))},
                             16))
                  .accessibilityIdentifier("sentence.loading");
  } else if (vm && vm->sentencePredictionError.get()) {
    // Reached whenever an error is set, even one with an empty text, since the test is for its
    // presence.
    content = VStack({Symbol("exclamationmark.triangle.fill").font(Font::system(32)).foregroundStyle(Color::named("orange")),
                      Text(*vm->sentencePredictionError.get())
                          .font(Font::system(14))
                          .foregroundStyle(Color::white(1, 0.7))
                          .multilineTextAlignment("center")
                          .padding("horizontal", 24)
                          .accessibilityIdentifier("sentence.error"),
                      Button(closeWithSound, Text("Close")
                                                 .font(Font::system(14, "medium"))
                                                 .foregroundStyle(Color::white(1))
                                                 .padding("horizontal", 24)
                                                 .padding("vertical", 10)
                                                 .background(RoundedRectangle(8).fill(Color::white(1, 0.15))))
                          .buttonStyle("plain")
                          .accessibilityIdentifier("sentence.errorClose")},
                     12);
    content = centred(std::move(content));
  } else {
    // Without a view model, or with both lists empty, no rows are added and the scroll view is
    // simply blank.
    std::vector<Node> rows;
    // Quick suggestions replace the plain sentences and are not mixed with them: five suggestions
    // and one sentence give five rows. Each row carries its suggestion's own id, not its place in
    // the list.
    if (vm && !vm->quickSuggestions.get().empty()) {
      for (const auto& q : vm->quickSuggestions.get())
        rows.push_back(view(QuickSuggestionButton{q, choose(q.text)}).id(q.id.uuidString()));
    } else if (vm) {
      // This reference is used only while the rows are built; each row copies its sentence.
      const auto& sentences = vm->sentencePredictions.get();
      // Two sentences become sentence.option.1 and sentence.option.2, chosen by i + 1.
      for (std::size_t i = 0; i < sentences.size(); ++i)
        rows.push_back(view(SentenceOptionButton{sentences[i], i + 1, choose(sentences[i])}));
    }
    content = ScrollView(VStack(std::move(rows), 8).maxWidthInfinity().padding(12))
                  .frameLimits({}, infinity, {}, infinity, "top")
                  .accessibilityIdentifier("sentence.rows");
  }
  // The content's background is applied here, once for all three states.
  return VStack({std::move(header), content.background(Color::white(0.08))}, 0)
      .frameLimits({}, infinity, {}, infinity)
      .transition("move(edge: .bottom).combined(opacity)")
      .accessibilityIdentifier("panel.sentencePredictions");
}

}  // namespace orvale::keyboard
