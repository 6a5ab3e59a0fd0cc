#pragma once
// The "Retry Settings": automatic retry of a failed transcription and how often, keeping the
// recordings of failed transcriptions and for how long, and the way to the kept ones.

#include "platform/ui/Runtime.h"

namespace orvale {

struct RetrySettingsView {
  static constexpr int kMinimumRetries = 1;
  static constexpr int kMaximumRetries = 10;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
