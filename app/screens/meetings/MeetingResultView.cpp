/*
 * Builds the page of one finished meeting and the text shared from it. The tab picker and the
 * share button write two pieces of view state; body() reads the tab's tag to choose what goes into
 * the scroll view, while the share flag opens the sheet. transcriptText() serves both the
 * Transcript tab and, when the record has no notes, shareText(), so the two follow the same
 * timestamp setting.
 */
#include "app/screens/meetings/MeetingResultView.h"

#include "app/screens/meetings/MeetingShareSheet.h"
#include "platform/text/Text.h"

#include <algorithm>

namespace orvale {

using namespace ui;

// A diarized transcript takes precedence over the plain one. Without it includeTimestamps has no
// effect, since the plain text is returned as stored.
std::string MeetingResultView::transcriptText(const MeetingRecord& record) {
  if (!record.diarizedTranscript) return record.plainTranscript;
  return record.settings.includeTimestamps ? record.diarizedTranscript->formattedTextWithTimestamps()
                                           : record.diarizedTranscript->formattedText();
}

// Notes are chosen by presence, not by content: notes that are present but empty end the text
// after the date's blank line, and the transcript does not step in.
std::string MeetingResultView::shareText(const MeetingRecord& record, const platform::Formatters& formatters) {
  return "# " + record.title + "\n\n" + "Duration: " + record.formattedDuration() + "\n" + "Recorded: " +
         formatters.dateTime(record.recordedAt, platform::DateStyle::shortStyle, platform::DateStyle::shortStyle) + "\n\n" +
         (record.generatedNotes ? *record.generatedNotes : transcriptText(record));
}

Node MeetingResultView::body(Context& ctx) const {
  auto selectedTab = ctx.state<std::string>("selectedTab", "0");
  auto showingShareSheet = ctx.state<bool>("showingShareSheet", false);

  // The first string of each option is the tag that the picker stores and the branches below
  // compare, so the two must change together.
  std::vector<PickerOption> segments{{"0", "Notes", ""}, {"1", "Transcript", ""}};
  if (record.diarizedTranscript) segments.push_back({"2", "Speakers", ""});

  std::vector<Node> content;
  const std::string tab = selectedTab.get();
  if (tab == "0") {
    // Tests presence only, as shareText() does, so empty notes give an empty text instead of the
    // placeholder.
    if (record.generatedNotes)
      content.push_back(Text(*record.generatedNotes).font(Font::body()).accessibilityIdentifier("meetingResult.notes"));
    else
      content.push_back(VStack({Symbol("doc.text").font(Font::largeTitle()).foregroundStyle(Color::secondary()),
                                Text("No Notes Generated").font(Font::title3().weighted("semibold")),
                                Text(std::string(kNoNotesText))
                                    .font(Font::callout())
                                    .foregroundStyle(Color::secondary())},
                               8)
                            .accessibilityIdentifier("meetingResult.noNotes"));
  } else if (tab == "1") {
    content.push_back(Text(transcriptText(record))
                          .font(Font::body())
                          .textSelection(true)
                          .accessibilityIdentifier("meetingResult.transcript"));
  } else if (tab == "2" && record.diarizedTranscript) {
    // The branch has already checked the optional, so this dereference is valid. Without that
    // check a "2" left in the state would reach a record that has no speakers.
    const auto& transcript = *record.diarizedTranscript;
    for (const auto& label : transcript.speakers()) {
      // Matches the raw label, not the display name: a speaker "B" shown as "Alex" is still
      // counted by "B". Each card scans the whole list of segments.
      const auto count = std::count_if(transcript.segments.begin(), transcript.segments.end(),
                                       [&](const auto& s) { return s.speaker == label; });
      content.push_back(VStack({HStack({Symbol("person.circle.fill").foregroundStyle(Color::named("teal")),
                                        Text(transcript.displayName(label)).font(Font::headline())}),
                                Text(platform::text::countText(static_cast<std::int64_t>(count), "segment")).font(Font::caption()).foregroundStyle(Color::secondary())},
                               8, "leading")
                            .padding()
                            .maxWidthInfinity("leading")
                            .background(RoundedRectangle(12).fill(Color::secondary().opacity(0.1)))
                            .accessibilityIdentifier("meetingResult.speaker"));
    }
  }

  std::vector<Node> pageRows{Picker("View", selectedTab.binding(), std::move(segments), "segmented")
                                 .padding()
                                 .accessibilityIdentifier("meetingResult.tabs")};
  // A notice passed with a diarized transcript is ignored, so the presenter may hand one over
  // without checking the record.
  if (speakersNotice && !record.diarizedTranscript)
    pageRows.push_back(HStack({Symbol("person.2.fill").foregroundStyle(Color::named("orange")),
                               Text(*speakersNotice).font(Font::caption()).foregroundStyle(Color::secondary())},
                              8)
                           .maxWidthInfinity("leading")
                           .padding("horizontal", 16)
                           .accessibilityIdentifier("meetingResult.speakersNotice"));
  // Only the tab's content goes into the scroll view; the picker and the notice are rows outside
  // it and stay in place while a long transcript scrolls.
  pageRows.push_back(ScrollView(VStack(std::move(content), 16, "leading").padding()));
  Node page = VStack(std::move(pageRows), 0);
  page.navigationTitle(record.title).set(prop::navigationBarTitleDisplayMode, std::string("inline"));
  page.toolbar("cancellationAction", Button("Done", onDismiss).accessibilityIdentifier("meetingResult.done"));
  page.toolbar("primaryAction", Button([showingShareSheet] { showingShareSheet.set(true); }, Symbol("square.and.arrow.up"))
                                    .accessibilityIdentifier("meetingResult.share"));
  // The sheet's builder holds this copy instead of the view, so it stays valid if it runs after
  // this view object is gone.
  const MeetingRecord shown = record;
  page.sheet(showingShareSheet.binding(), [shown](Context& c) {
    // The share text is put together when the sheet is built, with the formatters current at that
    // moment.
    return c.view(MeetingShareSheet{{shareText(shown, platform::Formatters::current())}, shown.title});
  });
  return NavigationStack(std::move(page));
}

}  // namespace orvale
