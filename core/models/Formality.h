#pragma once
// The formality level of a translation, with the value the DeepL API takes for it.

#include "platform/RawEnum.h"

#include <string_view>

namespace orvale {

enum class Formality { formal, informal, neutral };
ORVALE_RAW_ENUM(Formality, {Formality::formal, "formal"}, {Formality::informal, "informal"},
                {Formality::neutral, "neutral"})

// The DeepL `formality` parameter: "prefer_more", "prefer_less" or "default".
std::string_view deepLValue(Formality formality);

}  // namespace orvale
