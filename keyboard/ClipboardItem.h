#pragma once
// One entry of the keyboard's clipboard: a recent dictation (rebuilt from the app's history
// at every load) or a pinned text (kept under "pinnedClipboardItems"). Dates travel as seconds
// since 2001; an unknown source makes the entry, and so its whole list, unreadable.

#include "platform/text/Dates.h"
#include "platform/RawEnum.h"
#include "platform/UUID.h"
#include "platform/json/JSONFwd.h"

#include <string>

namespace orvale::keyboard {

enum class ClipboardItemSource { transcription, custom, system };
ORVALE_RAW_ENUM(ClipboardItemSource, {ClipboardItemSource::transcription, "transcription"},
                {ClipboardItemSource::custom, "custom"}, {ClipboardItemSource::system, "system"})

struct ClipboardItem {
  platform::UUID id;
  std::string text;
  platform::Date timestamp;
  ClipboardItemSource source = ClipboardItemSource::transcription;
  bool isPinned = false;

  bool operator==(const ClipboardItem&) const = default;

  // The trimmed text; over 50 characters, its first 47 and "...".
  std::string previewText() const;
  // "Just now", "5m ago", "3h ago", "2d ago" (whole units, cut toward zero).
  std::string timeAgoText(platform::Date now) const;

  platform::json::Json toJSON() const;
  static ClipboardItem fromJSON(const platform::json::Json& j);
};

}  // namespace orvale::keyboard
