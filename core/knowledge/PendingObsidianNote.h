#pragma once
// A note write waiting to be carried out in a vault, the three ways of writing, and the block
// that marks an entry appended to an existing note.

#include "platform/text/Dates.h"
#include "platform/RawEnum.h"
#include "platform/UUID.h"
#include "platform/json/JSONFwd.h"

#include <optional>
#include <string>
#include <string_view>

namespace orvale {

namespace platform {
class Formatters;
}

enum class NoteAction { create, append, appendToDaily };
ORVALE_RAW_ENUM(NoteAction, {NoteAction::create, "create"}, {NoteAction::append, "append"},
                {NoteAction::appendToDaily, "appendToDaily"})
std::string_view displayName(NoteAction action);
std::string_view icon(NoteAction action);

struct PendingObsidianNote {
  platform::UUID id;
  platform::UUID vaultId;
  NoteAction action = NoteAction::create;
  std::string targetPath;
  std::string content;
  platform::Date createdAt;
  std::optional<platform::Date> processedAt;  // absent while pending

  platform::json::Json toJSON() const;
  static PendingObsidianNote fromJSON(const platform::json::Json& j);
};

struct NoteAppendFormat {
  // "\n\n---\n*Added via Orvale at 3:45 PM*\n\n": the time as "h:mm a" in the formatters'
  // locale and zone.
  static std::string separator(platform::Date timestamp, const platform::Formatters& formatters);
  static std::string separator(platform::Date timestamp);
  // The separator, then the content unchanged.
  static std::string format(std::string_view content, platform::Date timestamp, const platform::Formatters& formatters);
  static std::string format(std::string_view content, platform::Date timestamp);
};

}  // namespace orvale
