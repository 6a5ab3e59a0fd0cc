#pragma once
// The options of a meeting before it is recorded: the context whose vocabulary and language it
// uses, the maximum duration, speaker separation with the expected number of speakers,
// timestamps and the Obsidian save. Every change goes straight into the bound settings; "Done"
// and a swipe both just close the sheet.

#include "core/models/ConversationContext.h"
#include "core/models/MeetingSettings.h"
#include "platform/ui/Runtime.h"

#include <string_view>
#include <vector>

namespace orvale {

struct MeetingSettingsSheet {
  static constexpr int kMinimumMinutes = 15;
  static constexpr int kMaximumMinutes = 180;
  static constexpr int kMinuteStep = 15;
  // Under the Output section: nothing saves a meeting to a vault on this system, so the switch
  // is drawn off and cannot be turned on.
  static constexpr std::string_view kObsidianNotYetText =
      "Auto-save to Obsidian is not available here: meetings are not saved to a vault, find them in Meetings.";

  ui::Binding<MeetingSettings> settings;
  std::vector<ConversationContext> contexts;

  // A context's option label: its icon, a blank, its name and, for a domain, " • " and the domain's name.
  static std::string contextLabel(const ConversationContext& context);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
