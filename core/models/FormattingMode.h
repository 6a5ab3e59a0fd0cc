#pragma once
// The built-in rewriting styles of dictated text. A language-model formatter uses the mode's
// prompt as its instruction when no custom prompt is given; `raw` is text left as dictated.

#include "platform/RawEnum.h"

#include <string_view>

namespace orvale {

enum class FormattingMode { raw, email, formal, casual };
ORVALE_RAW_ENUM(FormattingMode, {FormattingMode::raw, "raw"}, {FormattingMode::email, "email"},
                {FormattingMode::formal, "formal"}, {FormattingMode::casual, "casual"})

std::string_view displayName(FormattingMode m);
std::string_view icon(FormattingMode m);
// The instruction for the formatter; empty (not absent) for `raw`.
std::string_view prompt(FormattingMode m);

}  // namespace orvale
