#pragma once
// The home screen's statistics: dictations, Power Mode uses, recorded time and words, summed
// from the whole history and the whole Power Mode list. A given history store is summed afresh
// at every redraw; the app's record store keeps its totals with the history, and they are blank
// while the history is still being read at start.

#include "app/persistence/TranscriptionHistoryStore.h"
#include "core/models/TranscriptionRecord.h"
#include "platform/ui/Runtime.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvale {

struct QuickStatsCard {
  const TranscriptionHistoryStore* history = nullptr;  // the app's record store when none

  // "0m", "59m", "1h 0m": whole minutes of the truncated total, hours never folded into days.
  static std::string timeText(double totalSeconds);
  // 999, "1.0K", "1000.0K", "1.0M".
  static std::string wordsText(std::int64_t words);
  // A count of dictations or uses: the plain integer up to 999999, then the words' "1.0M" form,
  // since seven digits are wider than a quarter of the card in the narrowest window and the
  // page would break the number inside itself.
  static std::string countText(std::int64_t count);
  // A record's stored word count, else its text's pieces between U+0020 spaces.
  static std::int64_t words(const TranscriptionRecord& record);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
