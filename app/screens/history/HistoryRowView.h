#pragma once
// One history record as a card: what kind of record it is and what produced it, how long
// ago, the edit's instructions, the typing context or the raw input, the result (the text or
// the suggestions), and a footer with duration, costs, provider and "Details". A tap on the
// result copies through `onCopy` and shows "Copied!" for 1.2 s.

#include "core/models/TranscriptionRecord.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <string>

namespace orvale {

struct HistoryRowView {
  TranscriptionRecord record;
  ui::ColorScheme colorScheme = ui::ColorScheme::light;
  std::function<void()> onCopy;
  std::function<void()> onDetails;

  static constexpr double kCopiedSeconds = 1.2;
  // A little under the lowest card (one line of text in a wide window): the list builds enough
  // of them to fill a tall window at first, and no more.
  static constexpr double kEstimatedHeight = 160;

  // "42s", "2m 5s", "62m 5s": whole seconds, no hours; "—" for a duration that is not finite
  // or does not fit a 64-bit count.
  static std::string durationText(double seconds);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
