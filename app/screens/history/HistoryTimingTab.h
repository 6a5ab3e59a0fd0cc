#pragma once
// The record detail's "Timing" tab: each processing step's time, the stored total, and when
// and how long the recording was.

#include "core/models/TranscriptionRecord.h"
#include "platform/ui/Runtime.h"

#include <string>

namespace orvale {

struct HistoryTimingTab {
  TranscriptionRecord record;
  bool dark = false;

  // "0 seconds", "59 seconds", "1m 0s", "62m 5s"; "—" when not finite or beyond 64 bits.
  static std::string durationText(double seconds);
  // The stored total in whole milliseconds: "12345ms"; "—" when not finite or beyond 64 bits.
  static std::string totalText(double seconds);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
