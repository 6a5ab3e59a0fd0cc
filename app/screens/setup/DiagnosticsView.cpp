/*
 * Draws the diagnostics screen and runs its actions on the shared log. The body keeps what changes
 * in view state: a button's handler sets a busy flag at once and spawns a coroutine on the
 * runtime's executor, which reads the log and sets the states the labels are drawn from. Copy,
 * export and cloud save share the two filter states and read them when their coroutine gets there.
 * The text building, row picking and file writing are static functions that take the time and the
 * formatters as arguments, so they run without a screen.
 */
#include "app/screens/setup/DiagnosticsView.h"

#include "app/screens/providers/ProviderRowStyle.h"
#include "app/screens/settings/SettingsScreenFrame.h"
#include "app/screens/setup/LogEntryRow.h"
#include "core/LogSanitizer.h"
#include "core/services/SharedLogManager.h"
#include "platform/store/Containers.h"
#include "platform/store/UbiquityContainer.h"
#include "platform/ui/Haptics.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <cstdio>
#include <stdexcept>

namespace orvale {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace ui;
using TimeRange = LogExporter::TimeRange;
using MinLevel = LogExporter::MinLevel;

// The installed services stay owned by the environment: the returned pointer has an empty deleter
// and does not prolong their life. In the fallback the caller owns a fresh object, which the
// closures of the body keep alive by holding the pointer.
std::shared_ptr<DiagnosticsServices> DiagnosticsServices::of(Context& ctx) {
  try {
    // A lookup that throws std::logic_error is taken to mean that no services are installed; other
    // exceptions pass through.
    return std::shared_ptr<DiagnosticsServices>(&ctx.environmentObject<DiagnosticsServices>(), [](DiagnosticsServices*) {});
  } catch (const std::logic_error&) {
    return std::make_shared<DiagnosticsServices>();  // no services installed: the process's
  }
}

// Makes a new exporter for each call. The clock is handed over by address, so it must outlive the
// exporter.
LogExporter DiagnosticsServices::exporter(platform::Clock& clock) const {
  return LogExporter({log, &clock, temporaryFolder, formatters, std::nullopt, std::nullopt});
}

namespace {

// The case names the plain text's header shows, which are also the pickers' tags.
std::string_view diagnosticsRangeName(TimeRange range) {
  // There is no default case, so a compiler can warn when a new range is left out here. The empty
  // text after the switch is for a value outside the named ones.
  switch (range) {
    case TimeRange::currentSession: return "currentSession";
    case TimeRange::last1Hour: return "last1Hour";
    case TimeRange::last24Hours: return "last24Hours";
    case TimeRange::allTime: return "allTime";
  }
  return "";
}

// These names must differ from each other, since the level picker finds its value again by
// comparing them.
std::string_view diagnosticsLevelName(MinLevel minimum) {
  switch (minimum) {
    case MinLevel::all: return "all";
    case MinLevel::infoAndAbove: return "infoAndAbove";
    case MinLevel::warningsAndErrors: return "warningsAndErrors";
    case MinLevel::errorsOnly: return "errorsOnly";
  }
  return "";
}

// The plain text's own lower bounds: the current session is the last half hour here.
std::optional<platform::Date> plainTextLowerBound(TimeRange range, platform::Date now) {
  using std::chrono::seconds;
  // With now at 08:00:00 the current session starts at 07:30:00 and the last hour at 07:00:00. No
  // value means no lower bound, so every age passes.
  switch (range) {
    case TimeRange::currentSession: return now - seconds(1'800);
    case TimeRange::last1Hour: return now - seconds(3'600);
    case TimeRange::last24Hours: return now - seconds(86'400);
    case TimeRange::allTime: break;
  }
  return std::nullopt;
}

// Pads and does not cut: "INFO" at width 7 gets three spaces, while a longer text comes back whole
// and shifts its row. The width counts bytes.
std::string paddedRight(std::string_view text, std::size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

// The busy, done and idle labels are made alike, content first and a spacer last, so a row keeps
// its layout while its state changes.
Node diagnosticsBusyLabel(std::string text) {
  return HStack({ProgressView().scaleEffect(0.8), Text(std::move(text)), Spacer()});
}

Node diagnosticsDoneLabel(std::string text) {
  return HStack({Symbol("checkmark.circle.fill").foregroundStyle(Color::named("green")), Text(std::move(text)).foregroundStyle(Color::named("green")),
                 Spacer()});
}

Node diagnosticsIdleLabel(std::string symbol, std::string text) { return HStack({Symbol(std::move(symbol)), Text(std::move(text)), Spacer()}); }

}  // namespace

// The unit is picked from the byte count before rounding, so 1,048,575 bytes still count as KB and
// print as "1024.0 KB". A negative count would print as plain bytes. The largest possible count
// gives 18 characters, well within the buffer.
std::string DiagnosticsView::formatFileSize(std::int64_t bytes) {
  if (bytes < 1'024) return std::to_string(bytes) + " B";
  char out[32];
  if (bytes < 1'048'576)
    std::snprintf(out, sizeof out, "%.1f KB", static_cast<double>(bytes) / 1'024.0);
  else
    std::snprintf(out, sizeof out, "%.1f MB", static_cast<double>(bytes) / 1'048'576.0);
  return out;
}

std::string DiagnosticsView::buildPlainLogText(const std::vector<LogEntry>& entries, TimeRange range, MinLevel minimum, platform::Date now,
                                               const platform::Formatters& formatters) {
  // Filtering comes first because the header states how many records follow.
  const auto bound = plainTextLowerBound(range, now);
  // Holds pointers into the caller's vector to save copying the records; they stay valid because
  // that vector is not changed in this call.
  std::vector<const LogEntry*> passing;
  // The bound itself is inside the range: a record exactly 3,600 seconds old still belongs to the
  // last hour.
  for (const auto& e : entries)
    if ((!bound || e.timestamp >= *bound) && LogExporter::admits(minimum, e.level)) passing.push_back(&e);
  constexpr std::string_view pattern = "yyyy-MM-dd HH:mm:ss";
  std::string text = "Orvale Logs - " + formatters.pattern(now, pattern) + "\n";
  text += "Time Range: " + std::string(diagnosticsRangeName(range)) + "\n";
  text += "Level: " + std::string(diagnosticsLevelName(minimum)) + "\n";
  text += "Entries: " + std::to_string(passing.size()) + "\n";
  text += std::string(50, '-') + "\n\n";
  // Level and source are padded to 7 and 8 so that the columns line up, as in "[ERROR  ] [App
  // ]". A line break inside a message is kept, so one record can span several lines of text.
  for (const auto* e : passing) {
    text += "[" + formatters.pattern(e->timestamp, pattern) + "] [" + paddedRight(platform::rawValue(e->level), 7) + "] [" +
            paddedRight(platform::rawValue(e->source), 8) + "] [" + LogSanitizer::sanitize(e->category) + "] " +
            LogSanitizer::sanitize(e->message) + "\n";
  }
  return text;
}

// Relies on the log's order, oldest first, and compares no timestamps.
std::vector<LogEntry> DiagnosticsView::recentRows(const std::vector<LogEntry>& entries) {
  // The test of the size keeps the unsigned subtraction from wrapping on a short log. With 12
  // records from is 2, and the reverse copy runs from index 11 down to index 2.
  const std::size_t from = entries.size() > kRecentCount ? entries.size() - kRecentCount : 0;
  return {entries.rbegin(), entries.rend() - static_cast<std::ptrdiff_t>(from)};
}

// An empty result means success; a text is the message to show the user. The folder's own error
// brings its advice, and other standard exceptions are masked before they are shown.
std::optional<std::string> DiagnosticsView::saveToCloudDrive(const std::optional<fs::path>& container, const std::string& text,
                                                             platform::Date now, const platform::Formatters& formatters) {
  if (!container) return std::string(kNoCloudDrive);
  try {
    const auto folder = *container / "Documents" / "Logs";
    platform::ensurePrivateDirectory(folder);
    // The name carries the time down to the second, as in Orvale_Logs_2027-01-15_080002.txt, so
    // two saves within one second share a name.
    platform::writeFileAtomically(folder / ("Orvale_Logs_" + formatters.pattern(now, "yyyy-MM-dd_HHmmss") + ".txt"), text);
    return std::nullopt;
  } catch (const platform::PrivateFolderError& error) {
    return error.advice();
  } catch (const std::exception& error) {
    return "The log file could not be saved: " + LogSanitizer::sanitizeError(error);
  }
}

Node DiagnosticsView::body(Context& ctx) const {
  // Captured by value in the export and save closures, which keeps the pointer alive while their
  // coroutines are under way.
  auto services = DiagnosticsServices::of(ctx);
  auto recentEntries = ctx.state<std::vector<LogEntry>>("recentEntries");
  auto isExporting = ctx.state<bool>("isExporting", false);
  auto showShareSheet = ctx.state<bool>("showShareSheet", false);
  auto exportURL = ctx.state<std::optional<fs::path>>("exportURL");
  auto showClearConfirmation = ctx.state<bool>("showClearConfirmation", false);
  auto selectedTimeRange = ctx.state<TimeRange>("selectedTimeRange", TimeRange::last24Hours);
  auto selectedLevel = ctx.state<MinLevel>("selectedLevel", MinLevel::all);
  auto logFileSize = ctx.state<std::int64_t>("logFileSize", 0);
  auto isCopying = ctx.state<bool>("isCopying", false);
  auto showCopiedToast = ctx.state<bool>("showCopiedToast", false);
  auto isSavingToCloud = ctx.state<bool>("isSavingToiCloud", false);
  auto showSavedToCloudToast = ctx.state<bool>("showSavedToiCloudToast", false);
  auto cloudError = ctx.state<std::optional<std::string>>("iCloudError");

  // What the coroutines need is taken from ctx here, because they go on after body has returned.
  // The clock is a plain pointer and has to outlive them.
  const auto executor = ctx.runtime().executor();
  platform::Clock* clock = &ctx.clock();
  const auto timers = ctx.timers();
  const auto copyText = ctx.environment().copyText;
  SharedLogManager* log = services->log ? services->log : &SharedLogManager::shared();
  const platform::Formatters formatters = services->formatters ? *services->formatters : platform::Formatters::current();

  // Two loads that end in either order; nobody waits for them.
  auto load = [executor, log, recentEntries, logFileSize] {
    // Each coroutine holds copies of the log pointer and of its own state handle, so neither
    // depends on load's frame or on the other one's result.
    asio::co_spawn(executor, [log, recentEntries]() -> asio::awaitable<void> { recentEntries.set(co_await log->readEntries()); }, asio::detached);
    asio::co_spawn(executor, [log, logFileSize]() -> asio::awaitable<void> { logFileSize.set(co_await log->logFileSize()); }, asio::detached);
  };

  // ---- Recent Activity ----
  std::vector<Node> recent;
  // Draws from the last loaded state; a record written since then shows after the next load.
  const auto rows = recentRows(recentEntries.get());
  for (std::size_t i = 0; i < rows.size(); ++i)
    // Timestamps need not differ, so the rows are told apart by their place.
    recent.push_back(settingsRow(ctx, HStack({ctx.view(LogEntryRow{rows[i], formatters})}).id("logEntry." + std::to_string(i))));
  if (recent.empty())
    recent.push_back(settingsRow(ctx, VStack({Symbol("doc.text").font(Font::largeTitle()), Text("No recent activity").font(Font::subheadline())}, 8)
                                          .foregroundStyle(Color::secondary())
                                          .maxWidthInfinity()
                                          .accessibilityIdentifier("diagnostics.empty")));

  // ---- Export ----
  Binding<std::string> rangeTag([selectedTimeRange] { return std::string(diagnosticsRangeName(selectedTimeRange.get())); },
                                [selectedTimeRange](std::string tag) {
                                  // Just the ranges offered below are accepted, so an unknown tag,
                                  // or that of the current session, leaves the selection as it
                                  // was.
                                  for (auto r : {TimeRange::last1Hour, TimeRange::last24Hours, TimeRange::allTime})
                                    if (tag == diagnosticsRangeName(r)) selectedTimeRange.set(r);
                                });
  Binding<std::string> levelTag([selectedLevel] { return std::string(diagnosticsLevelName(selectedLevel.get())); },
                                [selectedLevel](std::string tag) {
                                  for (auto l : {MinLevel::all, MinLevel::infoAndAbove, MinLevel::warningsAndErrors, MinLevel::errorsOnly})
                                    if (tag == diagnosticsLevelName(l)) selectedLevel.set(l);
                                });
  // The options come from the same values as the loops in the bindings above. An option missing
  // there would show in the picker but could not be chosen.
  std::vector<PickerOption> rangeOptions, levelOptions;
  for (auto r : {TimeRange::last1Hour, TimeRange::last24Hours, TimeRange::allTime})
    rangeOptions.push_back({std::string(diagnosticsRangeName(r)), std::string(LogExporter::label(r)), ""});
  for (auto l : {MinLevel::all, MinLevel::infoAndAbove, MinLevel::warningsAndErrors, MinLevel::errorsOnly})
    levelOptions.push_back({std::string(diagnosticsLevelName(l)), std::string(LogExporter::label(l)), ""});

  auto copy = [=] {
    // Set before the coroutine starts, so the button is disabled while the log is read.
    isCopying.set(true);
    haptics::impact("light");
    asio::co_spawn(
        executor,
        [=]() -> asio::awaitable<void> {
          const auto entries = co_await log->readEntries();
          // The filters are read after the log has arrived, so a change made during the read
          // counts.
          const auto text = buildPlainLogText(entries, selectedTimeRange.get(), selectedLevel.get(), clock->now(), formatters);
          (void)copyText(text);
          isCopying.set(false);
          showCopiedToast.set(true);
          haptics::notification("success");
          // A later copy does not restart the period: the first one's end clears the badge.
          timers.schedule(kCopiedToastSeconds, [showCopiedToast] { showCopiedToast.set(false); });
        },
        asio::detached);
  };
  auto exportFile = [=] {
    isExporting.set(true);
    haptics::impact("light");
    asio::co_spawn(
        executor,
        [=]() -> asio::awaitable<void> {
          // The exporter is a temporary, but it lives until the whole awaited expression ends, so
          // it outlasts the export.
          auto file = co_await services->exporter(*clock).exportLogs(selectedTimeRange.get(), selectedLevel.get());
          if (!file) {
            isExporting.set(false);  // nothing written: nothing to offer
            co_return;
          }
          // The file is stored before the sheet is asked for, since the sheet's content reads it
          // from this state.
          exportURL.set(std::move(file));
          isExporting.set(false);
          showShareSheet.set(true);
        },
        asio::detached);
  };
  auto saveToCloud = [=] {
    isSavingToCloud.set(true);
    // Takes away the message of an earlier failure at the tap, not when the new attempt ends.
    cloudError.set(std::nullopt);
    haptics::impact("light");
    asio::co_spawn(
        executor,
        [=]() -> asio::awaitable<void> {
          // The folder is looked up before the log is read, so a missing one is reported without
          // that work.
          const auto container = services->cloudContainer ? services->cloudContainer() : platform::UbiquityContainer::shared().url();
          std::optional<std::string> error;
          if (!container) {
            error = std::string(kNoCloudDrive);
          } else {
            const auto entries = co_await log->readEntries();
            // One reading of the time serves the lower bound, the header and the file name, so the
            // three agree.
            const auto now = clock->now();
            error = saveToCloudDrive(container, buildPlainLogText(entries, selectedTimeRange.get(), selectedLevel.get(), now, formatters), now,
                                     formatters);
          }
          isSavingToCloud.set(false);
          if (error) {
            cloudError.set(std::move(error));
            haptics::notification("error");
            co_return;
          }
          showSavedToCloudToast.set(true);
          haptics::notification("success");
          timers.schedule(kSavedToastSeconds, [showSavedToCloudToast] { showSavedToCloudToast.set(false); });
        },
        asio::detached);
  };
  auto clear = [=] {
    haptics::notification("warning");
    asio::co_spawn(
        executor,
        [=]() -> asio::awaitable<void> {
          // The reload waits until the clearing has ended; started earlier it could read the old
          // records back onto the screen.
          co_await log->clearLogs();
          load();
        },
        asio::detached);
  };

  // Busy is tested first, so a second copy made while the badge is up shows its progress, and the
  // badge again if its period still runs.
  Node copyLabel = isCopying.get()         ? diagnosticsBusyLabel("Copying...")
                   : showCopiedToast.get() ? diagnosticsDoneLabel("Copied!")
                                           : diagnosticsIdleLabel("doc.on.doc", "Copy to Clipboard");
  // Export has no done label, because the share sheet itself shows that the file is ready.
  Node exportLabel = isExporting.get() ? HStack({ProgressView().scaleEffect(0.8), Text("Exporting..."), Spacer()})
                                       : HStack({Symbol("square.and.arrow.up"), Text("Export as File"), Spacer()});
  exportLabel.add(Symbol("chevron.right").font(Font::caption()).foregroundStyle(Color::secondary()));
  Node cloudLabel = isSavingToCloud.get()         ? diagnosticsBusyLabel("Saving to Cloud Folder...")
                    : showSavedToCloudToast.get() ? diagnosticsDoneLabel("Saved to Cloud Folder!")
                                                  : diagnosticsIdleLabel("icloud.and.arrow.up", "Save to Cloud Folder");

  std::vector<Node> exportRows{
      settingsRow(ctx, Picker("Time Range", rangeTag, std::move(rangeOptions)).accessibilityIdentifier("diagnostics.timeRange")),
      settingsRow(ctx, Picker("Log Level", levelTag, std::move(levelOptions)).accessibilityIdentifier("diagnostics.level")),
      settingsRow(ctx, Button(copy, std::move(copyLabel)).disabled(isCopying.get()).accessibilityIdentifier("diagnostics.copy")),
      settingsRow(ctx, Button(exportFile, std::move(exportLabel)).disabled(isExporting.get()).accessibilityIdentifier("diagnostics.export")),
      settingsRow(ctx, Button(saveToCloud, std::move(cloudLabel)).disabled(isSavingToCloud.get()).accessibilityIdentifier("diagnostics.cloud")),
  };
  std::vector<Node> footer{
      Text("Logs contain only metadata. No dictation content, API keys, or personal information is recorded.")};
  // The message stays in the footer until the next save attempt clears it.
  if (cloudError.get()) footer.push_back(Text(*cloudError.get()).foregroundStyle(Color::named("red")).accessibilityIdentifier("diagnostics.cloudError"));

  // ---- Manage ----
  std::vector<Node> manage{
      settingsRow(ctx, HStack({Text("Log File Size"), Spacer(),
                               Text(formatFileSize(logFileSize.get())).foregroundStyle(Color::secondary()).accessibilityIdentifier("diagnostics.size")})),
      settingsRow(ctx, Button([showClearConfirmation] { showClearConfirmation.set(true); },
                              HStack({Symbol("trash"), Text("Clear All Logs"), Spacer()}))
                           .role("destructive")
                           .accessibilityIdentifier("diagnostics.clear")),
  };

  Node content = settingsList(ctx, {Section(std::move(recent), "Recent Activity", "Showing last 10 entries. Export for full log."),
                                    Section(std::move(exportRows), Text("Export"), VStack(std::move(footer), 4, "leading")),
                                    Section(std::move(manage), "Manage")});
  inlineTitle(content, "Diagnostics");
  content.accessibilityIdentifier("diagnostics.screen");
  content.onAppear(load);
  // The pull starts the same two loads and returns at once: the spinner ends before they do.
  content.refreshable([load]() -> asio::awaitable<void> {
    load();
    co_return;
  });
  // The manage row just raises this alert; the log is cleared from the destructive button here and
  // nowhere else on the screen.
  content.alert("Clear Logs?", showClearConfirmation.binding(),
                {Button("Cancel", [] {}, "cancel"), Button("Clear", clear, "destructive")},
                "This will permanently delete all diagnostic logs. This action cannot be undone.");
  // The file is read when the sheet's content is built, and without one the sheet is empty.
  content.sheet(showShareSheet.binding(), [exportURL](Context&) {
    const auto& file = exportURL.get();
    return file ? ShareSheet({ShareItem::file(file->string())}) : EmptyView();
  });
  return content;
}

}  // namespace orvale
