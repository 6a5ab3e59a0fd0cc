#pragma once
// What the keyboard's programmable button does: the button next to return and the quick-action
// button of the prediction row run one of these. Stored as its text in the shared suite and the
// cloud store, written by the app's keyboard settings and read by the keyboard: one type for
// both processes.

#include "platform/RawEnum.h"

#include <string_view>

namespace orvale {

enum class ProgrammableButtonAction { aiSparkles, transcribe, translate, aiFormat };
ORVALE_RAW_ENUM(ProgrammableButtonAction, {ProgrammableButtonAction::aiSparkles, "ai_sparkles"},
                {ProgrammableButtonAction::transcribe, "transcribe"}, {ProgrammableButtonAction::translate, "translate"},
                {ProgrammableButtonAction::aiFormat, "ai_format"})

// The pickers' label of an action.
constexpr std::string_view displayName(ProgrammableButtonAction action) {
  switch (action) {
    case ProgrammableButtonAction::aiSparkles: return "AI Sparkles";
    case ProgrammableButtonAction::transcribe: return "Transcribe";
    case ProgrammableButtonAction::translate: return "Translate";
    case ProgrammableButtonAction::aiFormat: return "AI Format";
  }
  return "";
}

}  // namespace orvale
