#pragma once
// The memory screen: every memory the app keeps on one page, filtered to all of them, the
// global one, one context's or one Power Mode's. The global card switches the global memory,
// sets its size limit and shows its text, the one the prompts carry; a history memory that
// holds text is listed beside it. Any memory opens in the editor sheet; "Clear All Memory"
// empties every one. Everything is read from and written through the settings store of the
// environment.

#include "platform/ui/Runtime.h"

#include <string_view>

namespace orvale {

struct MemoryView {
  enum class FilterMode { all, global, byContext, byPowerMode };
  // The segment labels, in declaration order: "All", "Global", "Context", "Power Mode".
  static std::string_view rawValue(FilterMode mode);

  static constexpr int kEditorMaxCharacters = 2000;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
