#pragma once
// The finished meeting, shown when its processing ends: its notes, its transcript and, for a
// transcript with speakers, a card per speaker, in three tabs, with the meeting shared as one
// text. It only reads; "Done" hands back to the presenter.

#include "core/models/MeetingRecord.h"
#include "platform/Formatters.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <string>

namespace orvale {

struct MeetingResultView {
  MeetingRecord record;
  std::function<void()> onDismiss;

  // The transcript as the record's own settings render it.
  static std::string transcriptText(const MeetingRecord& record);
  // "# title", the duration, the recording date (numeric date and short time), then the notes
  // when there are any, else the transcript.
  static std::string shareText(const MeetingRecord& record, const platform::Formatters& formatters);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
