#pragma once
// What the keyboard's programmable button does, stored as its text in the shared suite and
// the cloud store; the keyboard reads and writes the same four texts.

#include "platform/RawEnum.h"
#include "platform/json/JSONFwd.h"

namespace orvale {

enum class ProgrammableButtonAction { aiSparkles, transcribe, translate, aiFormat };
ORVALE_RAW_ENUM(ProgrammableButtonAction, {ProgrammableButtonAction::aiSparkles, "ai_sparkles"},
                {ProgrammableButtonAction::transcribe, "transcribe"}, {ProgrammableButtonAction::translate, "translate"},
                {ProgrammableButtonAction::aiFormat, "ai_format"})

}  // namespace orvale
