#pragma once
// One option card of a clarifying question: a symbol picked from its title, the title and its
// description; it shrinks a little while pressed.

#include "core/models/PowerModeQuestion.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <string>

namespace orvale {

struct QuestionOptionButton {
  PowerModeQuestionOption option;
  std::function<void()> onSelect;

  static constexpr double kPressedScale = 0.98;
  // The first of the title's substring tests that holds (lower-cased, no word boundaries).
  static std::string symbolFor(const std::string& title);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
