#pragma once
// The finished meeting, shown when its processing ends: its notes, its transcript and, for a
// transcript with speakers, a card per speaker, in three tabs, with the meeting shared as one
// text. It only reads; "Done" hands back to the presenter.

#include "core/models/MeetingRecord.h"
#include "platform/text/Formatters.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvale {

struct MeetingResultView {
  MeetingRecord record;
  std::function<void()> onDismiss;
  // Shown above the tabs of a meeting without speakers: why it has none and what would give them.
  std::optional<std::string> speakersNotice;

  // The notes tab of a meeting without notes: nothing in this system writes them yet.
  static constexpr std::string_view kNoNotesText =
      "Orvale does not write meeting notes yet. The Transcript tab holds the whole meeting, and Share sends it.";

  // The transcript as the record's own settings render it.
  static std::string transcriptText(const MeetingRecord& record);
  // "# title", the duration, the recording date (numeric date and short time), then the notes
  // when there are any, else the transcript.
  static std::string shareText(const MeetingRecord& record, const platform::Formatters& formatters);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
