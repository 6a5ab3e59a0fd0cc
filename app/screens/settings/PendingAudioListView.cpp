/*
 * Builds the page of recordings still waiting for transcription and carries out its retry, use-raw
 * and delete actions. SharedSettings holds the queue; body works from a copy, sorts it newest
 * first and gives each row handlers that write back to the store. Retries and the pasteboard go
 * through PendingAudioServices, taken from the environment or from a process-wide standard set.
 * Single deletion and Clear All share one alert, and pendingToDelete decides which of the two it
 * describes and performs.
 */
#include "app/screens/settings/PendingAudioListView.h"

#include "app/dictation/DictationRecordStore.h"
#include "app/dictation/TranscriptionOrchestrator.h"
#include "app/persistence/SharedSettings.h"
#include "app/screens/providers/ProviderRowStyle.h"
#include "app/screens/root/SheetFrame.h"
#include "app/screens/settings/SettingsScreenFrame.h"
#include "core/Constants.h"
#include "core/models/FormattingMode.h"
#include "core/ui/HapticManager.h"
#include "platform/text/Formatters.h"
#include "platform/text/Text.h"
#include "platform/store/UserDefaults.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <cmath>

namespace orvale {

using namespace ui;

std::shared_ptr<PendingAudioServices> PendingAudioServices::standard() {
  auto s = std::make_shared<PendingAudioServices>();
  s->pasteboard = generalPasteboard();
  // One orchestrator of the process's own services, made at the first retry, runs them all.
  auto made = std::make_shared<std::unique_ptr<TranscriptionOrchestrator>>();
  // A std::function must be copyable and a unique_ptr is not, so the closure holds it through a
  // shared_ptr. Copies of retry then share one orchestrator, and any surviving copy keeps it
  // alive. The check takes no lock, so first calls must not overlap on different threads.
  s->retry = [made](platform::UUID id) {
    if (!*made) *made = std::make_unique<TranscriptionOrchestrator>(TranscriptionOrchestrator::Dependencies{});
    return (*made)->retryPendingAudio(id);
  };
  return s;
}

// Prefers the object in the environment, which lets a host supply its own services. A failed
// lookup arrives as std::logic_error and selects the standard set.
std::shared_ptr<PendingAudioServices> PendingAudioServices::of(Context& ctx) {
  try {
    auto& s = ctx.environmentObject<PendingAudioServices>();
    // The empty deleter makes this a borrowed handle: the environment remains the owner, and the
    // handle must not be used after that object is gone.
    return std::shared_ptr<PendingAudioServices>(&s, [](PendingAudioServices*) {});
  } catch (const std::logic_error&) {
    // Initialised once, so pages without their own services share the same set and with it the
    // same orchestrator.
    static auto standardServices = standard();
    return standardServices;
  }
}

// Fractions are dropped, not rounded: 59.9 gives "59s" and 75.9 gives "1m 15s". Negative input
// counts as 0. Minutes are not carried into hours, so 3600 gives "60m 0s".
std::string PendingAudioListView::formatDuration(double seconds) {
  const auto whole = static_cast<long long>(std::trunc(std::max(0.0, seconds)));
  if (whole < 60) return std::to_string(whole) + "s";
  return std::to_string(whole / 60) + "m " + std::to_string(whole % 60) + "s";
}

// The count and the cut both go through the text helpers, so they use the same unit instead of
// bytes. A transcript of exactly the limit is returned whole, and the dots come on top of the
// limit.
std::string PendingAudioListView::excerpt(const std::string& transcript) {
  if (platform::text::characterCount(transcript) <= kExcerptCharacters) return transcript;
  return std::string(platform::text::prefix(transcript, kExcerptCharacters)) + "...";
}

// Sorts its own by-value copy, so the caller's queue keeps its order. The sort is stable:
// recordings with the same creation time stay in queue order.
std::vector<PendingAudio> PendingAudioListView::newestFirst(std::vector<PendingAudio> queue) {
  std::stable_sort(queue.begin(), queue.end(), [](const PendingAudio& a, const PendingAudio& b) { return a.createdAt > b.createdAt; });
  return queue;
}

// Absent and empty text are treated alike, so neither produces an excerpt box or a Use Raw button.
std::optional<std::string> PendingAudioListView::partialTranscript(const PendingAudio& audio) {
  if (audio.rawTranscription && !audio.rawTranscription->empty()) return audio.rawTranscription;
  return std::nullopt;
}

namespace {

// Both pointers refer to string literals, which live as long as the program, so the struct can be
// copied freely.
struct PendingStatusLook {
  const char* label;
  const char* color;
};

PendingStatusLook pendingStatusLook(PendingAudioStatus s) {
  switch (s) {
    case PendingAudioStatus::pending: return {"Pending", "orange"};
    case PendingAudioStatus::processing: return {"Processing", "blue"};
    case PendingAudioStatus::partialSuccess: return {"Partial", "yellow"};
    case PendingAudioStatus::failed: return {"Failed", "red"};
  }
  // Reached when the value matches no enumerator. The switch has no default, which lets a compiler
  // warn when a new status is left unhandled.
  return {"Pending", "orange"};
}

// The fixed 20-point icon column makes the texts of the legend's rows start at the same place,
// whatever the symbol's width.
Node pendingInfoRow(std::string icon, std::string text) {
  return HStack({Symbol(std::move(icon)).font(Font::caption()).foregroundStyle(Color::secondary()).frame(20, std::nullopt),
                 Text(std::move(text)).font(Font::caption()).foregroundStyle(Color::secondary())},
                8);
}

// An empty title gives an icon without text, as the delete button uses it.
Node pendingButton(std::string title, std::string symbol, const char* tint, std::function<void()> action, std::string id) {
  Node label = title.empty() ? Symbol(std::move(symbol)).font(Font::caption())
                             : Label(std::move(title), std::move(symbol)).font(Font::caption().weighted("medium"));
  return Button(std::move(action), std::move(label)).buttonStyle("bordered").tint(Color::named(tint)).accessibilityIdentifier(std::move(id));
}

Node pendingAudioRow(const PendingAudio& audio, const platform::Formatters& formatters, std::function<void()> onRetry,
                     std::function<void()> onUseRaw, std::function<void()> onDelete) {
  const auto look = pendingStatusLook(audio.status);
  // The UUID prefix keeps the identifiers of one row's parts apart from those of other rows.
  const std::string rowId = "pending." + audio.id.uuidString();
  Node status = HStack({Circle().fill(Color::named(look.color)).frame(8, 8), Text(look.label).font(Font::caption2().weighted("medium"))}, 4)
                    .padding("horizontal", 8)
                    .padding("vertical", 4)
                    .background(Capsule().fill(Color::named(look.color).opacity(0.15)))
                    .accessibilityIdentifier(rowId + ".status");
  Node mode = Text(std::string(displayName(audio.mode)))
                  .padding("horizontal", 6)
                  .padding("vertical", 2)
                  .background(Capsule().fill(Color::named("blue").opacity(0.2)));
  std::vector<Node> parts{HStack({VStack({Text(formatters.dateTime(audio.createdAt, platform::DateStyle::mediumStyle, platform::DateStyle::shortStyle))
                                              .font(Font::callout().weighted("medium")),
                                          HStack({Text(PendingAudioListView::formatDuration(audio.duration)), std::move(mode)}, 8)
                                              .font(Font::caption())
                                              .foregroundStyle(Color::secondary())},
                                         2, "leading"),
                                  Spacer(), std::move(status)})};
  if (audio.lastError)
    parts.push_back(HStack({Symbol("exclamationmark.triangle.fill").foregroundStyle(Color::named("orange")),
                            Text(*audio.lastError).font(Font::caption()).foregroundStyle(Color::secondary())},
                           6)
                        .accessibilityIdentifier(rowId + ".error"));
  // Computed once and used for both the excerpt and the Use Raw button, so they appear or stay
  // away together.
  const auto partial = PendingAudioListView::partialTranscript(audio);
  if (partial)
    parts.push_back(VStack({Text("Partial transcription available:").font(Font::caption2()).foregroundStyle(Color::secondary()),
                            Text(PendingAudioListView::excerpt(*partial)).font(Font::caption()).foregroundStyle(Color::primary()).accessibilityIdentifier(rowId + ".excerpt")},
                           4, "leading")
                        .padding(8)
                        .background(RoundedRectangle(8).fill(Color::named("gray").opacity(0.1))));
  std::vector<Node> buttons{pendingButton("Retry", "arrow.clockwise", "blue", std::move(onRetry), rowId + ".retry")};
  if (partial) buttons.push_back(pendingButton("Use Raw", "doc.text", "green", std::move(onUseRaw), rowId + ".useRaw"));
  buttons.push_back(Spacer());
  buttons.push_back(pendingButton("", "trash", "red", std::move(onDelete), rowId + ".delete"));
  parts.push_back(HStack(std::move(buttons), 12));
  // Identity follows the recording and not its position, so a row stays the same row when others
  // are removed above it.
  return VStack(std::move(parts), 12, "leading").padding("vertical", 8).id(audio.id.uuidString());
}

// The whole transcript for the keyboard and the pasteboard.
void handOverPendingText(SharedSettings& settings, const PendingAudioServices& services, const std::string& text) {
  // The two targets are independent: without defaults the pasteboard is still written, and the
  // other way round.
  if (const auto& defaults = settings.defaults()) defaults->set(platform::PropertyListValue(text), std::string(Constants::Keys::lastTranscription));
  if (services.pasteboard) services.pasteboard(text);
}

}  // namespace

Node PendingAudioListView::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  // Handlers capture this pointer instead of the local reference, so the settings object has to
  // outlive them.
  SharedSettings* store = &settings;
  auto services = PendingAudioServices::of(ctx);
  auto showDeleteConfirmation = ctx.state<bool>("showDeleteConfirmation", false);
  // Empty means the alert is about the whole queue; a value means it is about that one recording.
  auto pendingToDelete = ctx.state<std::optional<PendingAudio>>("pendingToDelete");
  const auto executor = ctx.runtime().executor();

  const auto queue = settings.pendingAudioQueue.get();
  Node content;
  if (queue.empty()) {
    content = VStack({Symbol("checkmark.circle.fill").font(Font::system(60)).foregroundStyle(Color::named("green")),
                      Text("No Pending Recordings").font(Font::title3().weighted("semibold")),
                      Text("All transcriptions processed successfully!").font(Font::subheadline()).foregroundStyle(Color::secondary())},
                     16)
                  .padding()
                  .accessibilityIdentifier("pending.empty");
    content = ZStack({screenBackground(ctx), std::move(content)});
  } else {
    double total = 0;
    // Sums the full durations and truncates once when formatting. Recordings of 30.6 and 45.5 s
    // total 76.1 and show "1m 16s", although their rows read 30s and 45s.
    for (const auto& p : queue) total += p.duration;
    Node clearAll = Button(
                        [showDeleteConfirmation] {
                          HapticManager::warning();
                          showDeleteConfirmation.set(true);
                        },
                        Text("Clear All").font(Font::caption().weighted("medium")).foregroundStyle(Color::named("red")))
                        .accessibilityIdentifier("pending.clearAll");
    Node summary = HStack({VStack({Text(countText(static_cast<std::int64_t>(queue.size()), "pending recording")).font(Font::callout().weighted("medium")).accessibilityIdentifier("pending.count"),
                                   Text("Total: " + formatDuration(total)).font(Font::caption()).foregroundStyle(Color::secondary()).accessibilityIdentifier("pending.total")},
                                  4, "leading"),
                           Spacer(), std::move(clearAll)});

    // Fetched once for the whole list. Rows use it by reference while they are being built and do
    // not keep it.
    const platform::Formatters formatters = platform::Formatters::current();
    std::vector<Node> rows;
    for (const auto& audio : newestFirst(queue)) {
      // Captures the recording by value, because the sorted list it comes from is gone once the
      // page is built.
      auto onRetry = [store, services, audio, executor] {
        HapticManager::lightTap();
        // Marked as processing before the work is started, so the status is in the store before
        // the attempt can report its own result.
        store->updatePendingAudio(audio.id, PendingAudioStatus::processing, std::nullopt);
        if (services->retry) {
          // The function form keeps the service alive for as long as the attempt runs.
          boost::asio::co_spawn(executor, [retry = services->retry, id = audio.id]() { return retry(id); }, boost::asio::detached);
        } else {
          // Ends the attempt as failed, or the row would stay at Processing with nothing running.
          store->finishPendingAudioAttempt(audio.id, PendingAudioStatus::failed, "Retry is not available here. Use Raw or delete the recording.");
        }
      };
      auto onUseRaw = [store, services, audio] {
        const auto text = partialTranscript(audio);
        // The button is built under the same condition, so this guard matters if the handler is
        // ever attached without it.
        if (!text) return;
        HapticManager::success();
        // The text is handed over before the recording and its file are removed, so the last
        // stored transcript is gone only after the copies are written.
        handOverPendingText(*store, *services, *text);
        store->removePendingAudioAndFile(audio.id);
      };
      auto onDelete = [pendingToDelete, showDeleteConfirmation, audio] {
        // Nothing is deleted yet. The target is set before the alert is opened, so the alert finds
        // it and offers the single deletion.
        pendingToDelete.set(audio);
        showDeleteConfirmation.set(true);
      };
      rows.push_back(settingsRow(ctx, pendingAudioRow(audio, formatters, std::move(onRetry), std::move(onUseRaw), std::move(onDelete))));
    }
    Node legend = VStack({pendingInfoRow("arrow.clockwise", "Retry: Attempt transcription again"),
                          pendingInfoRow("doc.text", "Use Raw: Insert partial transcription (if available)"),
                          pendingInfoRow("trash", "Delete: Remove recording permanently")},
                         8, "leading");
    content = settingsList(ctx, {Section({settingsRow(ctx, std::move(summary))}), Section(std::move(rows), "Recordings"),
                                 Section({settingsRow(ctx, std::move(legend))}, "Actions")});
  }

  // Read at build time, so the message and the buttons below are chosen together from the same
  // value.
  const auto target = pendingToDelete.get();
  std::vector<Node> buttons;
  std::string message;
  if (target) {
    message = "This recording will be permanently deleted.";
    // The handler keeps just the id, which is enough for the store to find the recording.
    buttons = {Button(
                   "Delete",
                   [store, pendingToDelete, id = target->id] {
                     HapticManager::mediumTap();
                     store->removePendingAudioAndFile(id);
                     // Delete and Cancel both clear the target, so a later Clear All gets the
                     // message and buttons for the whole queue.
                     pendingToDelete.set(std::nullopt);
                   },
                   "destructive"),
               Button("Cancel", [pendingToDelete] { pendingToDelete.set(std::nullopt); }, "cancel")};
  } else {
    message = "All pending recordings will be permanently deleted.";
    buttons = {Button(
                   "Delete All",
                   [store] {
                     HapticManager::mediumTap();
                     // Iterates over a copy, because each removal changes the queue in the store.
                     const auto snapshot = store->pendingAudioQueue.get();
                     for (const auto& p : snapshot) store->removePendingAudioAndFile(p.id);
                   },
                   "destructive"),
               Button("Cancel", [] {}, "cancel")};
  }
  // Attached after both branches, so the empty page and the list carry the same alert and title.
  content.alert("Delete Recording?", showDeleteConfirmation.binding(), std::move(buttons), std::move(message));
  inlineTitle(content, "Pending Recordings");
  return content;
}

}  // namespace orvale
