/*
 * Draws one log entry as a small row: a coloured dot, a source badge, the category and the time,
 * with the message below. Two static lookups choose the colours and body places them in the row.
 * Category and message are sanitized while the row is built, so the entry it holds keeps its own
 * text.
 */
#include "app/screens/setup/LogEntryRow.h"

#include "core/LogSanitizer.h"

namespace orvale {

using namespace ui;

Color LogEntryRow::levelColor(LogEntry::LogLevel level) {
  switch (level) {
    case LogEntry::LogLevel::debug: return Color::named("gray");
    case LogEntry::LogLevel::info: return Color::named("blue");
    case LogEntry::LogLevel::warning: return Color::named("orange");
    case LogEntry::LogLevel::error: return Color::named("red");
  }
  // Reached when the level matches none of the four cases; the dot then looks like a debug one.
  return Color::named("gray");
}

Color LogEntryRow::sourceColor(LogEntry::LogSource source) {
  return source == LogEntry::LogSource::keyboard ? Color::named("purple") : Color::named("blue");
}

Node LogEntryRow::body(Context&) const {
  // One colour serves the badge twice: in full for its text and at a fifth of its opacity for the
  // capsule behind.
  const Color source = sourceColor(entry.source);
  // Keyboard and older lines may hold what today's writer masks; the screen masks them again.
  return VStack({HStack({Circle().fill(levelColor(entry.level)).frame(8, 8),
                         Text(std::string(platform::rawValue(entry.source)))
                             .font(Font::caption2().weighted("medium"))
                             .foregroundStyle(source)
                             .padding("horizontal", 6)
                             .padding("vertical", 2)
                             .background(Capsule().fill(source.opacity(0.2))),
                         Text(LogSanitizer::sanitize(entry.category)).font(Font::caption()).foregroundStyle(Color::secondary()), Spacer(),
                         Text(formatters.pattern(entry.timestamp, "HH:mm:ss")).font(Font::caption2()).foregroundStyle(Color::tertiary())}),
                 Text(LogSanitizer::sanitize(entry.message)).font(Font::caption()).foregroundStyle(Color::primary()).lineLimit(2)},
                4, "leading");
}

}  // namespace orvale
