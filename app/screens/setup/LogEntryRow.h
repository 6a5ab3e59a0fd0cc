#pragma once
// One record of the diagnostic log as the diagnostics screen lists it: a dot in the level's
// colour, the source's badge, the category and the time, then the message on at most two lines.

#include "core/models/LogEntry.h"
#include "platform/text/Formatters.h"
#include "platform/ui/Runtime.h"

namespace orvale {

struct LogEntryRow {
  LogEntry entry;
  platform::Formatters formatters = platform::Formatters::current();

  ui::Node body(ui::Context& ctx) const;

  // Gray, blue, orange, red from debug to error; blue for the app, purple for the keyboard.
  static ui::Color levelColor(LogEntry::LogLevel level);
  static ui::Color sourceColor(LogEntry::LogSource source);
};

}  // namespace orvale
