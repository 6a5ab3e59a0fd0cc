/*
 * Maps each kind of note write to its label and icon name, converts a waiting write to and from
 * JSON, and builds the marked block for text added to an existing note. The shorter separator and
 * format overloads use the current formatters; the longer ones take them as an argument, which
 * makes the result repeatable. format builds on separator, so the two stay in step.
 */
#include "core/knowledge/PendingObsidianNote.h"

#include "platform/text/Formatters.h"
#include "platform/json/JSONCoding.h"

namespace orvale {

namespace json = platform::json;

std::string_view displayName(NoteAction action) {
  switch (action) {
    case NoteAction::create: return "Create New Note";
    case NoteAction::append: return "Append to Note";
    case NoteAction::appendToDaily: return "Add to Daily Note";
  }
  // Reached only by a value outside the enum, which then gets the create label.
  return "Create New Note";
}

std::string_view icon(NoteAction action) {
  switch (action) {
    case NoteAction::create: return "doc.badge.plus";
    case NoteAction::append: return "doc.text.below.ecg";
    case NoteAction::appendToDaily: return "calendar.badge.plus";
  }
  return "doc.badge.plus";
}

json::Json PendingObsidianNote::toJSON() const {
  return json::ObjectWriter()
      .set("id", id)
      .set("vaultId", vaultId)
      .set("action", action)
      .set("targetPath", targetPath)
      .set("content", content)
      .set("createdAt", createdAt)
      .set("processedAt", processedAt)
      .take();
}

PendingObsidianNote PendingObsidianNote::fromJSON(const json::Json& j) {
  json::ObjectReader r(j);
  // The values fill the struct by position, so this order must follow the field declarations: the
  // two identifiers share a type, and swapping them would still compile. Only processedAt may be
  // absent.
  return PendingObsidianNote{r.required<platform::UUID>("id"),        r.required<platform::UUID>("vaultId"),
                             r.required<NoteAction>("action"),        r.required<std::string>("targetPath"),
                             r.required<std::string>("content"),      r.required<platform::Date>("createdAt"),
                             r.optional<platform::Date>("processedAt")};
}

std::string NoteAppendFormat::separator(platform::Date timestamp, const platform::Formatters& formatters) {
  return "\n\n---\n*Added via Orvale at " + formatters.pattern(timestamp, "h:mm a") + "*\n\n";
}

std::string NoteAppendFormat::separator(platform::Date timestamp) { return separator(timestamp, platform::Formatters::current()); }

std::string NoteAppendFormat::format(std::string_view content, platform::Date timestamp, const platform::Formatters& formatters) {
  return separator(timestamp, formatters) + std::string(content);
}

std::string NoteAppendFormat::format(std::string_view content, platform::Date timestamp) {
  return format(content, timestamp, platform::Formatters::current());
}

}  // namespace orvale
