/*
 * Builds the meetings list from the observed history and runs the retries started from it. Each
 * row gets closures that fill view state: a tap sets the meeting to push, Delete sets the pending
 * meeting and opens the confirmation, and Retry spawns a coroutine on the runtime's executor. The
 * detail screen is given the same retry flow, so both end in the same alert. Success is not
 * reported to the view directly; it shows through the history's changed record, while a failure
 * comes back through a callback.
 */
#include "app/screens/meetings/MeetingsListContent.h"

#include "app/screens/meetings/MeetingDetailView.h"
#include "app/meetings/MeetingsAppServices.h"
#include "app/screens/meetings/SwipeableMeetingCard.h"
#include "app/persistence/SharedSettings.h"
#include "core/models/MeetingRecordingError.h"
#include "core/services/meetings/MeetingHistoryManager.h"
#include "core/services/meetings/MeetingRecordingOrchestrator.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace orvale {

namespace asio = boost::asio;
using namespace ui;
using Level = LogEntry::LogLevel;

std::string MeetingsListContent::deleteMessage(const std::string& title) {
  return "Are you sure you want to delete \"" + title + "\"? This action cannot be undone.";
}

// Services, meeting and callback are taken by value because the coroutine goes on after its caller
// has returned. The settings are a reference and must outlive it. Each path ends either in success
// or in one call of failed, whose empty message means that no reason is known.
asio::awaitable<void> MeetingsListContent::retry(MeetingsAppServices services, SharedSettings& settings, MeetingRecord meeting,
                                                 std::function<void(std::optional<std::string>)> failed) {
  services.log("Starting retry for meeting: " + meeting.id.uuidString(), kLogCategory, Level::info);
  HapticManager::lightTap();
  // Logs before the message is moved into the callback; after the move it could no longer be read.
  const auto fail = [&](std::optional<std::string> message) {
    services.log("Retry failed: " + message.value_or(kUnknownError), kLogCategory, Level::error);
    HapticManager::error();
    failed(std::move(message));
  };

  // An orchestrator of this retry's own: two retries never share one.
  auto orchestrator = services.makeOrchestrator();
  // Without a choice the retry stops before retryTranscription is called, so a missing provider is
  // reported without starting the transcription.
  auto outcome = services.chooser->configure(*orchestrator, settings);
  if (!outcome.choice) {
    fail(outcome.error);
    co_return;
  }
  // The message is carried out of the handlers so that both kinds of exception end in the one fail
  // call below.
  std::optional<std::string> error;
  try {
    co_await orchestrator->retryTranscription(meeting.id);
  } catch (const MeetingRecordingError& e) {
    // Caught ahead of std::exception so that the user gets the localized description and not the
    // text of what().
    error = e.localizedDescription();
  } catch (const std::exception& e) {
    error = std::string(e.what());
  }
  if (error) {
    fail(error);
    co_return;
  }
  // The pipeline records its own failure on the meeting instead of throwing.
  const auto after = services.history->meeting(meeting.id);
  if (after && after->status == MeetingProcessingStatus::completed) {
    services.log("Retry completed successfully", kLogCategory, Level::info);
    HapticManager::success();
  } else {
    fail(after ? after->errorMessage : std::nullopt);
  }
}

Node MeetingsListContent::body(Context& ctx) const {
  const MeetingsAppServices services = MeetingsAppServices::of(ctx);
  auto& history = *services.history;
  // Ties the list to the history, so that a new, deleted or newly transcribed meeting builds it
  // again.
  ctx.observe(history);
  auto showingDeleteConfirmation = ctx.state<bool>("showingDeleteConfirmation", false);
  auto meetingToDelete = ctx.state<std::optional<MeetingRecord>>("meetingToDelete", std::nullopt);
  auto navigateToDetail = ctx.state<std::optional<MeetingRecord>>("navigateToDetail", std::nullopt);
  auto retryError = ctx.state<std::optional<std::string>>("retryError", std::nullopt);
  auto showRetryError = ctx.state<bool>("showRetryError", false);
  const auto executor = ctx.runtime().executor();

  // The retry flow; the alert's state is reached weakly, so a retry outlives the list.
  auto errorBinding = retryError.binding();
  auto showBinding = showRetryError.binding();
  SharedSettings* store = services.settings;
  const auto runRetry = [services, store, errorBinding, showBinding](MeetingRecord m) {
    // Uses the services' own settings where there are some, else the shared ones. The retry keeps
    // a reference to whichever is picked.
    return retry(services, store ? *store : SharedSettings::shared(), std::move(m),
                 [errorBinding, showBinding](std::optional<std::string> message) {
      // The message is set before the flag, so the alert has its text by the time it is shown.
      errorBinding.set(std::move(message));
      showBinding.set(true);
    });
  };

  const auto& meetings = history.meetings.get();
  std::vector<Node> column{
      VStack({Text("Recorded meetings and their transcriptions.").font(Font::subheadline()).foregroundStyle(Color::secondary())},
             8, "leading")
          .maxWidthInfinity("leading")
          .padding("horizontal", 16)
          .padding("top", 8)};
  if (!meetings.empty()) {
    // A copy, because rows are built later by index: the history may change its vector by then,
    // and an index must still fit the count given to ForEach.
    const auto rows = meetings;
    column.push_back(
        LazyVStack({ForEach(rows.size(),
                            [rows, navigateToDetail, meetingToDelete, showingDeleteConfirmation, runRetry, executor](std::size_t i) {
                              const MeetingRecord& m = rows[i];
                              // Stays empty for a status that cannot be retried, which gives the
                              // card no retry to call.
                              std::function<void()> onRetry;
                              if (canRetry(m.status))
                                onRetry = [runRetry, m, executor] { asio::co_spawn(executor, runRetry(m), asio::detached); };
                              return ui::view(SwipeableMeetingCard{m,
                                                                   [navigateToDetail, m] {
                                                                     HapticManager::lightTap();
                                                                     navigateToDetail.set(m);
                                                                   },
                                                                   [meetingToDelete, showingDeleteConfirmation, m] {
                                                                     meetingToDelete.set(m);
                                                                     showingDeleteConfirmation.set(true);
                                                                   },
                                                                   onRetry, 70, 50})
                                  .id(m.id.uuidString());
                            })},
                   12)
            .padding("horizontal", 16)
            .accessibilityIdentifier("meetings.list"));
  } else {
    column.push_back(VStack({Symbol("calendar.badge.clock").font(Font::system(48)).foregroundStyle(AppTheme::accentGradient()),
                             Text("No Meetings").font(Font::headline()),
                             Text("Start a meeting recording with Meeting on the Record tab")
                                 .font(Font::subheadline())
                                 .foregroundStyle(Color::secondary())
                                 .multilineTextAlignment("center")},
                            16)
                         .padding(32)
                         .accessibilityIdentifier("meetings.empty"));
  }
  column.push_back(Spacer().frame(std::nullopt, 32));

  Node list = ScrollView(VStack(std::move(column), 16)).accessibilityIdentifier("meetings.scroll");

  // The optional meeting doubles as the pushed flag, so the two cannot disagree. Going back sets
  // false and clears it; setting true does nothing, as there would be no meeting to show.
  Binding<bool> pushed([navigateToDetail] { return navigateToDetail->has_value(); },
                       [navigateToDetail](bool shown) {
                         if (!shown) navigateToDetail.set(std::nullopt);
                       });
  list.navigationDestination(pushed, [navigateToDetail, runRetry](Context& c) -> Node {
    const auto m = navigateToDetail.get();
    if (!m) return Node();
    MeetingDetailView::RetryAction onRetry;
    // The status tested is that of the record copied at the tap. Unlike a row's action, this one
    // returns the awaitable instead of spawning it.
    if (canRetry(m->status)) onRetry = [runRetry, m = *m] { return runRetry(m); };
    return c.view(MeetingDetailView{*m, onRetry});
  });

  // Built on each pass from the pending meeting, and empty while none is pending.
  std::string message;
  if (const auto& pending = meetingToDelete.get()) message = deleteMessage(pending->title);
  MeetingHistoryManager* historyPtr = &history;
  list.alert("Delete Meeting?", showingDeleteConfirmation.binding(),
             {Button("Cancel", [meetingToDelete] { meetingToDelete.set(std::nullopt); }, "cancel")
                  .accessibilityIdentifier("meetings.cancelDelete"),
              Button(
                  "Delete",
                  [meetingToDelete, historyPtr] {
                    // The pending meeting is cleared after the deletion, which still needs its id.
                    // With none pending, the button deletes nothing and gives no haptic.
                    if (const auto& pending = meetingToDelete.get()) {
                      historyPtr->deleteMeeting(pending->id);
                      HapticManager::mediumTap();
                    }
                    meetingToDelete.set(std::nullopt);
                  },
                  "destructive")
                  .accessibilityIdentifier("meetings.confirmDelete")},
             std::move(message));
  list.alert("Retry Failed", showRetryError.binding(),
             {Button("OK", [retryError] { retryError.set(std::nullopt); }).accessibilityIdentifier("meetings.retryOK")},
             retryError->value_or(kUnknownError));
  return list;
}

}  // namespace orvale
