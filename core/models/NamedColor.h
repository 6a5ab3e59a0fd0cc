#pragma once
// The platform's standard named colours, as data: display enumerations name the colour they
// are shown in, and the UI layer decides how each name is drawn.

#include "platform/RawEnum.h"

namespace orvale {

enum class NamedColor { red, orange, yellow, green, mint, teal, cyan, blue, indigo, purple, pink, brown, gray, primary, secondary };
ORVALE_RAW_ENUM(NamedColor, {NamedColor::red, "red"}, {NamedColor::orange, "orange"}, {NamedColor::yellow, "yellow"},
                {NamedColor::green, "green"}, {NamedColor::mint, "mint"}, {NamedColor::teal, "teal"},
                {NamedColor::cyan, "cyan"}, {NamedColor::blue, "blue"}, {NamedColor::indigo, "indigo"},
                {NamedColor::purple, "purple"}, {NamedColor::pink, "pink"}, {NamedColor::brown, "brown"},
                {NamedColor::gray, "gray"}, {NamedColor::primary, "primary"}, {NamedColor::secondary, "secondary"})

}  // namespace orvale
