#pragma once
// One token budget: its value in the header, and when expanded an explanation, a slider in
// steps of 100, three presets and a way back to the default. Every change is written through
// `value` at once.

#include "platform/ui/Runtime.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvale {

struct TokenLimitRow {
  std::string title;        // shown verbatim
  std::string description;  // shown verbatim when expanded
  ui::Binding<std::int64_t> value;
  std::int64_t minimum = 0, maximum = 0;  // the slider's closed range
  std::int64_t defaultValue = 0;          // one of the presets

  ui::Node body(ui::Context& ctx) const;

  // minimum + q, the default and maximum - q, ascending, with q a quarter of the range
  // (integer division).
  static std::vector<std::int64_t> presetValues(std::int64_t minimum, std::int64_t maximum, std::int64_t defaultValue);
  // "%lld tokens": plain digits, no grouping.
  static std::string tokensText(std::int64_t value);
};

}  // namespace orvale
