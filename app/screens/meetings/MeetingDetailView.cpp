/*
 * Builds the whole meeting page as one tree of nodes from a single copy of the record, taken at
 * the start of each pass. The status decides most of the branching: the emblem, the badge, the
 * buttons, the error card and the menu follow it, while the transcript, notes and detail rows
 * follow what the record holds. Sections are collected in a vector in screen order and stacked at
 * the end. Two state flags outlive a pass, one for a running retry and one for the share sheet.
 * The action closures set them and the nodes read them, so the buttons and the menu stay in step.
 */
#include "app/screens/meetings/MeetingDetailView.h"

#include "app/screens/meetings/MeetingDetailRow.h"
#include "app/screens/meetings/MeetingShareSheet.h"
#include "app/screens/meetings/MeetingStatusColor.h"
#include "app/screens/meetings/MeetingStatCard.h"
#include "app/meetings/MeetingsAppServices.h"
#include "core/services/meetings/MeetingHistoryManager.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "platform/text/Formatters.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <cstdio>

namespace orvale {

namespace asio = boost::asio;
using namespace ui;
using DetailStatus = MeetingProcessingStatus;

// Four decimals keep amounts below a cent visible: 0.01234 gives "$0.0123", where two decimals
// would give "$0.01". snprintf never writes past the buffer and ends the text with a null, so an
// enormous value is cut short.
std::string MeetingDetailView::costText(double dollars) {
  char text[48];
  std::snprintf(text, sizeof text, "$%.4f", dollars);
  return text;
}

namespace {

// These three statuses get spinners and the processing note in the header. Pending counts as in
// progress although no work may have begun; any other status gets a still symbol.
bool meetingInProgress(DetailStatus s) {
  return s == DetailStatus::recording || s == DetailStatus::pendingTranscription || s == DetailStatus::transcribing;
}

// The content is taken by value and moved into the stack, so callers hand over a finished node and
// must not use it afterwards.
Node meetingDetailSection(const std::string& title, Node content) {
  return VStack({Text(title).font(Font::caption().weighted("semibold")).foregroundStyle(Color::secondary()), std::move(content)},
                12, "leading")
      .maxWidthInfinity("leading");
}

// Shared by the undiarized transcript and the notes; the caller's identifier is what keeps the two
// blocks distinguishable when both are on screen.
Node meetingTextBlock(const std::string& text, const std::string& id) {
  return Text(text)
      .font(Font::subheadline())
      .foregroundStyle(Color::primary())
      .maxWidthInfinity("leading")
      .padding(16)
      .background(RoundedRectangle(12).fill(Color::primary().opacity(0.05)))
      .accessibilityIdentifier(id);
}

}  // namespace

// Actions are made before the sections because the row of buttons and the toolbar menu use the
// same closures. The order of the pushes into the section list is the order on screen.
Node MeetingDetailView::body(Context& ctx) const {
  const auto& services = MeetingsAppServices::of(ctx);
  // The services must carry a history before this screen is built, since it is dereferenced here.
  auto& history = *services.history;
  // Observing the history ties this screen to its changes; without it a finished retry would leave
  // the old status showing until something else rebuilt the page.
  ctx.observe(history);
  // Everything below reads m rather than the meeting member, which may be older. Mixing the two
  // could show a status from one moment beside a transcript from another.
  const MeetingRecord m = history.meeting(meeting.id).value_or(meeting);
  auto isRetrying = ctx.state<bool>("isRetrying", false);
  auto showShareSheet = ctx.state<bool>("showShareSheet", false);
  const Color statusColor = meetingStatusColor(m.status);
  const auto formatters = platform::Formatters::current();
  // Both halves are needed: a status that allows a retry is no use without a callback, and calling
  // an empty std::function throws.
  const bool canRetryHere = canRetry(m.status) && static_cast<bool>(onRetry);

  // The record and the pasteboard function are captured by value, so a press copies the transcript
  // as it stood when these nodes were built and does not depend on the locals of this call.
  const auto copy = [m, pasteboard = services.pasteboard] {
    pasteboard(m.bestTranscript());
    HapticManager::success();
  };
  // A button action is an ordinary function and cannot await, so it starts a coroutine on the
  // runtime's executor and returns at once. The init capture copies the callback, which keeps the
  // closure from holding a pointer to this view.
  const auto retry = [isRetrying, onRetry = onRetry, executor = ctx.runtime().executor()] {
    asio::co_spawn(
        executor,
        [isRetrying, onRetry]() -> asio::awaitable<void> {
          // The flag goes up before the first suspension, so the spinner and the disabled buttons
          // can show while the retry is still waiting.
          isRetrying.set(true);
          co_await onRetry();
          isRetrying.set(false);
        },
        asio::detached);
  };
  // Only raises the flag; the sheet attached to the page at the end is bound to it, so the button
  // and the menu item open the same sheet.
  const auto share = [showShareSheet] { showShareSheet.set(true); };

  std::vector<Node> sections;

  // Header.
  Node emblem = meetingInProgress(m.status)
                    ? ProgressView().scaleEffect(1.2)
                    : Symbol(std::string(iconName(m.status))).font(Font::system(36)).foregroundStyle(statusColor);
  // The badge repeats the spinner at half the emblem's scale, 0.6 against 1.2, and then names the
  // status in words.
  std::vector<Node> badge;
  if (meetingInProgress(m.status)) badge.push_back(ProgressView().scaleEffect(0.6));
  badge.push_back(Text(std::string(displayName(m.status))).font(Font::caption().weighted("semibold")));
  // The fixed 80 by 80 circle gives the spinner and the symbol the same room, so the header does
  // not shift when the status changes.
  std::vector<Node> header{
      ZStack({Circle().fill(statusColor.opacity(0.15)).frame(80, 80), std::move(emblem)}).accessibilityIdentifier("meetingDetail.emblem"),
      HStack(std::move(badge), 4)
          .foregroundStyle(statusColor)
          .padding("horizontal", 10)
          .padding("vertical", 4)
          .background(Capsule().fill(statusColor.opacity(0.15)))
          .accessibilityIdentifier("meetingDetail.badge")};
  if (meetingInProgress(m.status))
    header.push_back(Text("This meeting is being processed. You can close this screen.")
                         .font(Font::caption())
                         .foregroundStyle(Color::secondary())
                         .multilineTextAlignment("center")
                         .accessibilityIdentifier("meetingDetail.processingNote"));
  std::vector<Node> info{
      HStack({Symbol("clock").font(Font::caption()), Text(m.formattedDuration()).font(Font::subheadline())}, 4)
          .foregroundStyle(Color::secondary()),
      HStack({Symbol("calendar").font(Font::caption()),
              Text(formatters.dateTime(m.recordedAt, platform::DateStyle::mediumStyle, platform::DateStyle::shortStyle))
                  .font(Font::subheadline())},
             4)
          .foregroundStyle(Color::secondary())};
  // A count appears only from two speakers up: a record with one, or with no diarized transcript,
  // shows just duration and date.
  if (m.diarizedTranscript && m.diarizedTranscript->speakerCount >= 2)
    info.push_back(HStack({Symbol("person.2").font(Font::caption()),
                           Text(std::to_string(m.diarizedTranscript->speakerCount)).font(Font::subheadline())},
                          4)
                       .foregroundStyle(Color::named("blue").opacity(0.8))
                       .accessibilityIdentifier("meetingDetail.speakers"));
  header.push_back(HStack(std::move(info), 16).accessibilityIdentifier("meetingDetail.info"));
  sections.push_back(VStack(std::move(header), 12).maxWidthInfinity().padding("vertical", 8));

  // Actions: Copy and Share, or the retry, or nothing.
  std::vector<Node> actions;
  // This chain is exclusive, so a completed meeting gets Copy and Share here whatever the retry
  // test says.
  if (m.status == DetailStatus::completed) {
    // Copy stretches over the width that Share, fixed at 100, leaves free; both are 50 high so the
    // row lines up.
    actions.push_back(Button(copy, HStack({Symbol("doc.on.doc").font(Font::body().weighted("semibold")),
                                           Text("Copy").font(Font::callout().weighted("semibold"))},
                                          8)
                                       .foregroundStyle(Color::named("white"))
                                       .maxWidthInfinity()
                                       .frame(std::nullopt, 50)
                                       .background(ui::LinearGradient(Gradient{{statusColor, statusColor.opacity(0.8)}, "leading", "trailing"}))
                                       .clipShape("roundedRectangle", 12))
                          .accessibilityIdentifier("meetingDetail.copy"));
    actions.push_back(Button(share, HStack({Symbol("square.and.arrow.up").font(Font::body().weighted("semibold")),
                                            Text("Share").font(Font::callout().weighted("semibold"))},
                                           8)
                                        .foregroundStyle(Color::primary())
                                        .frame(100, 50)
                                        .background(RoundedRectangle(12).fill(Color::primary().opacity(0.1))))
                          .accessibilityIdentifier("meetingDetail.share"));
  } else if (canRetryHere) {
    // The running flag does two jobs: it swaps the arrow for a spinner and disables the button, so
    // a second press cannot start another retry once the row has been rebuilt.
    actions.push_back(Button(retry, HStack({isRetrying.get() ? ProgressView().scaleEffect(0.8)
                                                              : Symbol("arrow.clockwise").font(Font::body().weighted("semibold")),
                                            Text("Retry Transcription").font(Font::callout().weighted("semibold"))},
                                           8)
                                        .foregroundStyle(Color::named("white"))
                                        .maxWidthInfinity()
                                        .frame(std::nullopt, 50)
                                        .background(ui::LinearGradient(Gradient{{Color::named("orange"), Color::named("orange").opacity(0.8)},
                                                                            "leading", "trailing"}))
                                        .clipShape("roundedRectangle", 12))
                          .disabled(isRetrying.get())
                          .accessibilityIdentifier("meetingDetail.retry"));
  }
  // The row is added even when it holds no buttons, as for a recording in progress with no retry
  // offered, so its identifier is present for every status.
  sections.push_back(HStack(std::move(actions), 12).accessibilityIdentifier("meetingDetail.actions"));

  // The error card.
  if (m.status == DetailStatus::transcriptionFailed) {
    std::vector<Node> card{HStack({Symbol("exclamationmark.triangle.fill").foregroundStyle(Color::named("red")),
                                   Text("Transcription Failed").font(Font::subheadline().weighted("medium")).foregroundStyle(Color::named("red"))},
                                  8)};
    // The stored message is optional; without one the card still has its title and the fixed text
    // below.
    if (m.errorMessage) card.push_back(Text(*m.errorMessage).font(Font::subheadline()).foregroundStyle(Color::primary()));
    card.push_back(Text("Audio is preserved. You can retry transcription at any time.")
                       .font(Font::caption())
                       .foregroundStyle(Color::secondary()));
    // A single attempt goes unmentioned, which also keeps the plural right: 1 adds no line, 2
    // reads "Attempted 2 times".
    if (m.transcriptionAttempts >= 2)
      card.push_back(Text("Attempted " + std::to_string(m.transcriptionAttempts) + " times")
                         .font(Font::caption())
                         .foregroundStyle(Color::tertiary())
                         .accessibilityIdentifier("meetingDetail.attempts"));
    sections.push_back(meetingDetailSection(
        "ERROR", VStack(std::move(card), 12, "leading")
                     .padding(16)
                     .maxWidthInfinity("leading")
                     .background(RoundedRectangle(12).fill(Color::named("red").opacity(0.1)))
                     .accessibilityIdentifier("meetingDetail.error")));
  }

  // The transcript.
  if (!m.plainTranscript.empty()) {
    // The plain transcript decides whether the section appears, even though diarized segments take
    // its place when the record has them.
    Node transcript;
    if (m.diarizedTranscript) {
      const auto& d = *m.diarizedTranscript;
      const bool timestamps = m.settings.includeTimestamps;
      // The row builder captures the diarized transcript by value, though d is a reference into
      // the local record: a lazy stack may ask for rows after this function has returned.
      transcript = LazyVStack({ForEach(d.segments.size(), [d, timestamps](std::size_t i) {
                                const auto& segment = d.segments[i];
                                std::vector<Node> top{Text(d.displayName(segment.speaker))
                                                          .font(Font::caption().weighted("semibold"))
                                                          .foregroundStyle(Color::named("blue"))};
                                // Timestamps follow the settings stored with this meeting, and the
                                // speaker's name stands alone when they are off.
                                if (timestamps)
                                  top.push_back(Text(segment.formattedTimestamp())
                                                    .font(Font::caption2())
                                                    .foregroundStyle(Color::tertiary()));
                                return VStack({HStack(std::move(top), 8),
                                               Text(segment.text).font(Font::subheadline()).foregroundStyle(Color::primary())},
                                              6, "leading")
                                    .padding(12)
                                    .maxWidthInfinity("leading")
                                    .background(RoundedRectangle(8).fill(Color::primary().opacity(0.03)))
                                    .id(std::to_string(i));
                              })},
                              12)
                       .accessibilityIdentifier("meetingDetail.segments");
    } else {
      transcript = meetingTextBlock(m.plainTranscript, "meetingDetail.plainTranscript");
    }
    sections.push_back(meetingDetailSection("TRANSCRIPT", std::move(transcript)));
  }

  // Notes that are present but empty are treated like missing ones, so no heading stands above an
  // empty block.
  if (m.generatedNotes && !m.generatedNotes->empty())
    sections.push_back(meetingDetailSection("MEETING NOTES", meetingTextBlock(*m.generatedNotes, "meetingDetail.notes")));

  // Details.
  const auto divider = [] { return Divider().padding("horizontal", 16); };
  // Provider is always the first row, and each later row puts a divider before itself. No mix of
  // optional rows can therefore leave a divider at either end: with only diarization added the
  // list is Provider, divider, Audio Source, divider, Diarization.
  std::vector<Node> rows{ui::view(MeetingDetailRow{"Provider", m.provider.value_or("Unknown")})};
  // Tests for a stored estimate, not for its size, so an estimate of zero still gets a row reading
  // "$0.0000".
  if (m.estimatedCost) {
    rows.push_back(divider());
    rows.push_back(ui::view(MeetingDetailRow{"Est. Cost", costText(*m.estimatedCost)}));
  }
  rows.push_back(divider());
  rows.push_back(ui::view(MeetingDetailRow{"Audio Source", std::string(displayName(m.settings.audioSource))}));
  // Reports the setting the meeting was made with, not whether a diarized transcript came back.
  if (m.settings.requireDiarization) {
    rows.push_back(divider());
    rows.push_back(ui::view(MeetingDetailRow{"Diarization", "Enabled"}));
  }
  if (m.obsidianNotePath) {
    rows.push_back(divider());
    rows.push_back(ui::view(MeetingDetailRow{"Obsidian", *m.obsidianNotePath}));
  }
  // Zero spacing leaves the gaps to the rows' own padding, and clipping after the background
  // rounds the corners of the whole table.
  sections.push_back(meetingDetailSection(
      "DETAILS", VStack(std::move(rows), 0).background(Color::primary().opacity(0.05)).clipShape("roundedRectangle", 12)));

  // Statistics.
  sections.push_back(meetingDetailSection(
      "STATS",
      HStack({ui::view(MeetingStatCard{"Recorded",
                                       formatters.dateTime(m.recordedAt, platform::DateStyle::mediumStyle, platform::DateStyle::none),
                                       "calendar"}),
              ui::view(MeetingStatCard{"Duration", m.formattedDuration(), "clock"})},
             16)));

  // The menu: Share and Copy for a finished meeting, the retry for a retryable one; maybe empty.
  std::vector<Node> menu;
  // The menu tests the two conditions separately, unlike the button row, where completed excludes
  // the retry.
  if (m.status == DetailStatus::completed) {
    menu.push_back(Button(share, Label("Share", "square.and.arrow.up")).accessibilityIdentifier("meetingDetail.menu.share"));
    menu.push_back(Button(copy, Label("Copy Transcript", "doc.on.doc")).accessibilityIdentifier("meetingDetail.menu.copy"));
  }
  if (canRetryHere)
    menu.push_back(Button(retry, Label("Retry Transcription", "arrow.clockwise"))
                       .disabled(isRetrying.get())
                       .accessibilityIdentifier("meetingDetail.menu.retry"));

  // The colour lies first in the stack, so it is drawn beneath the scrolling content, and it
  // ignores the safe area to reach the screen's edges.
  Node page = ZStack({ColorView(AppTheme::darkBase()).set(prop::ignoresSafeArea, std::string("all")),
                      ScrollView(VStack(std::move(sections), 24).padding(16))});
  page.navigationTitle(m.title).set(prop::navigationBarTitleDisplayMode, std::string("large"));
  page.toolbar("topBarTrailing",
               Menu(Symbol("ellipsis.circle").font(Font::body().weighted("semibold")).foregroundStyle(Color::secondary()),
                    std::move(menu))
                   .accessibilityIdentifier("meetingDetail.menu"));
  // The sheet's builder owns a copy of the record, because it runs when the sheet is shown and not
  // during this pass.
  page.sheet(showShareSheet.binding(), [m](Context& c) { return c.view(MeetingShareSheet{{m.bestTranscript()}, m.title}); });
  return page;
}

}  // namespace orvale
