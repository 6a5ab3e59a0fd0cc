/*
 * Builds the question card from top to bottom: the question text, one button per option and, if
 * free answers are allowed, a text field with a send button and a voice button. Option values and
 * typed text leave through the same answer callback, while voice has its own. The typed text and
 * the field's focus live in the context's state, so they last across rebuilds, and nothing here
 * clears them after an answer. Each answering button plays a medium haptic before it calls out,
 * even if its callback is unset.
 */
#include "app/screens/powermodes/run/PowerModeQuestionView.h"

#include "app/screens/powermodes/run/QuestionOptionButton.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"

namespace orvale {

ui::Node PowerModeQuestionView::body(ui::Context& ctx) const {
  using namespace ui;
  auto customAnswer = ctx.state<std::string>("customAnswer");
  auto isCustomAnswerFocused = ctx.state<bool>("isCustomAnswerFocused", false);
  std::vector<Node> items{
      Symbol("bubble.left.and.text.bubble.right.fill").font(Font::system(48)).foregroundStyle(AppTheme::powerGradient()),
      Text("I need more information").font(Font::title3().weighted("semibold")).foregroundStyle(Color::primary()),
      Text(question.questionText)
          .font(Font::body())
          .foregroundStyle(Color::primary())
          .multilineTextAlignment("center")
          .padding(16)
          .background(Color::primary().opacity(0.05))
          .clipShape("roundedRectangle", 8)
          .padding("horizontal", 24),
  };
  std::vector<Node> options;
  for (const auto& option : question.options) {
    // The closure holds its own copies of the callback and the option's value. It captures neither
    // this nor the loop's reference, so a later tap does not depend on the view value that built
    // the button.
    auto onAnswer = this->onAnswer;
    options.push_back(ctx.view(QuestionOptionButton{option, [onAnswer, value = option.value] {
                                                      HapticManager::mediumTap();
                                                      // Calling an empty std::function throws, so an unset
                                                      // callback has to be checked for and the tap then
                                                      // only plays its haptic.
                                                      if (onAnswer) onAnswer(value);
                                                    }})
                          .id(option.id.uuidString()));
  }
  items.push_back(VStack(std::move(options), 10).padding("horizontal", 16));
  // Without free answers the divider, the field and the voice button are all left out, so the
  // options are the only way to answer.
  if (question.allowFreeform) {
    // Taken once per build, for the send button's colour and enabled state. Nothing is trimmed, so
    // three spaces count as text and enable the button.
    const bool hasText = !customAnswer->empty();
    // A function and not a single node, because the row needs two separate lines, one on each side
    // of "OR".
    auto line = [] { return Rectangle().fill(Color::primary().opacity(0.2)).frameLimits({}, infinity, 1, 1); };
    auto send = Button(
                    [customAnswer, onAnswer = onAnswer] {
                      // Reads the live state at the moment of the tap, whereas the disabled flag
                      // dates from the last build. An empty answer is therefore never sent, even
                      // if the two differ.
                      if (customAnswer->empty()) return;
                      HapticManager::mediumTap();
                      if (onAnswer) onAnswer(*customAnswer);  // exactly as typed, and kept in the field
                    },
                    Symbol("arrow.right.circle.fill")
                        .font(Font::title2())
                        .foregroundStyle(hasText ? AppTheme::powerAccent() : Color::secondary().opacity(0.3)))
                    .disabled(!hasText)
                    .accessibilityIdentifier("sendAnswer");
    // No submit action: the return key sends nothing.
    auto field = TextField("Type custom answer...", customAnswer.binding())
                     .textFieldStyle("plain")
                     .focused(isCustomAnswerFocused.binding())
                     .accessibilityIdentifier("customAnswer");
    auto onVoice = onVoiceAnswer;
    items.push_back(VStack(
        {HStack({line(), Text("OR").font(Font::caption().weighted("medium")).foregroundStyle(Color::secondary()), line()})
             .padding("horizontal", 32),
         HStack({std::move(field), std::move(send)}, 12)
             .padding("horizontal", 16)
             .padding("vertical", 12)
             .background(Color::primary().opacity(0.08))
             .clipShape("roundedRectangle", 8)
             .onTapGesture([isCustomAnswerFocused] { isCustomAnswerFocused.set(true); })
             .padding("horizontal", 16),
         Button(
             [onVoice] {
               HapticManager::mediumTap();
               if (onVoice) onVoice();
             },
             HStack({Symbol("mic.fill").font(Font::body()), Text("Answer by Voice").font(Font::callout().weighted("semibold"))}, 8)
                 .foregroundStyle(Color::named("white"))
                 .frameLimits({}, infinity, 50, 50)
                 .background(ui::LinearGradient(AppTheme::powerGradient()))
                 .clipShape("roundedRectangle", 12))
             .padding("horizontal", 32)},
        16));
  }
  return VStack(std::move(items), 24);
}

}  // namespace orvale
