#pragma once
// The clipboard's source of recent entries: one record of the app's history as the keyboard reads it.

#include "platform/text/Dates.h"
#include "platform/UUID.h"
#include "platform/json/JSONFwd.h"

#include <string>

namespace orvale::keyboard {

// The keyboard's reading of one record of the app's "transcriptionHistory": only these three
// keys, all required; the rest of the app's record is ignored.
struct ClipboardHistoryRecord {
  platform::UUID id;
  std::string text;
  platform::Date timestamp;

  bool operator==(const ClipboardHistoryRecord&) const = default;
  platform::json::Json toJSON() const;
  static ClipboardHistoryRecord fromJSON(const platform::json::Json& j);
};

}  // namespace orvale::keyboard
