#pragma once
// A clarifying question put to the user during a run: pick an option, type an answer, or answer
// by voice. The view only reports the choice through its two callbacks.

#include "core/models/PowerModeQuestion.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <string>

namespace orvale {

struct PowerModeQuestionView {
  PowerModeQuestion question;
  std::function<void(const std::string& answer)> onAnswer;
  std::function<void()> onVoiceAnswer;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
