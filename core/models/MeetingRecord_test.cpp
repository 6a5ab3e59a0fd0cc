/*
 * Covers the meeting record together with the types it is built from: the diarized transcript and
 * its segments, the processing status and the settings. Two helpers supply the data: hostAndGuest
 * makes a small transcript, and fullRecord puts it into a record with every field set. The JSON
 * tests start from that full record, first for a round trip and then with one fault at a time.
 */
#include "core/models/MeetingRecord.h"
#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using platform::json::DecodingError;
using platform::json::Json;

// A has a name but no confidence, B a confidence but no name, so both the named and the unnamed
// form appear in one text. With no count given, the speakers are counted from the segments.
DiarizedTranscript hostAndGuest() {
  return DiarizedTranscript({{"A", "Hello", 0, 1500, std::nullopt}, {"B", "Hi there", 61500, 63000, 0.9}}, std::nullopt,
                            {{"A", "Host"}});
}

TEST(DiarizedTranscript, DisplayForms) {
  auto t = hostAndGuest();
  // A given name stands alone, while a speaker without one is shown as "Speaker" and the label.
  EXPECT_EQ(t.formattedText(), "[Host]: Hello\n\n[Speaker B]: Hi there");
  // B starts at 61500 ms, which is 61 whole seconds and so 01:01.
  EXPECT_EQ(t.formattedTextWithTimestamps(), "[00:00] Host: Hello\n\n[01:01] Speaker B: Hi there");
  EXPECT_EQ(t.plainText(), "Hello Hi there");
  EXPECT_EQ(t.totalDuration(), 63);
  EXPECT_EQ(t.speakerCount, 2);

  DiarizedTranscript empty(std::vector<SpeakerSegment>{});
  EXPECT_EQ(empty.plainText(), "");
  EXPECT_EQ(empty.formattedText(), "");
  EXPECT_EQ(empty.formattedTextWithTimestamps(), "");
  EXPECT_TRUE(empty.speakers().empty());
  EXPECT_EQ(empty.totalDuration(), 0);
  EXPECT_EQ(empty.speakerCount, 0);

  // Names are replaced whole: B's new name arrives, A's old one is gone.
  auto renamed = t.withSpeakerNames({{"B", "Guest"}});
  EXPECT_EQ(renamed.displayName("A"), "Speaker A");
  EXPECT_EQ(renamed.displayName("B"), "Guest");
  EXPECT_EQ(renamed.segments, t.segments);
}

TEST(DiarizedTranscript, CountsSpeakersAndTakesTheLastSegmentForDuration) {
  // B comes first in the list, so speakers() has to sort to give A before B. B's first segment
  // ends last, at 90 seconds, yet the duration comes from the final entry, 4000 ms.
  std::vector<SpeakerSegment> segs = {{"B", "x", 0, 90000, {}}, {"A", "y", 1000, 2000, {}}, {"B", "z", 3000, 4000, {}}};
  DiarizedTranscript counted(segs);
  EXPECT_EQ(counted.speakerCount, 2);
  EXPECT_EQ(counted.speakers(), (std::vector<std::string>{"A", "B"}));
  // A count that is passed in wins over the two speakers found in the segments.
  EXPECT_EQ(DiarizedTranscript(segs, 5).speakerCount, 5);
  EXPECT_EQ(counted.totalDuration(), 4);  // the last in list order, not the latest end
}

TEST(SpeakerSegment, Timestamps) {
  struct Case {
    std::int64_t ms;
    const char* text;
  } cases[] = {{0, "00:00"}, {59999, "00:59"}, {61500, "01:01"}, {3725400, "62:05"}};
  // Milliseconds are cut off, not rounded, and minutes run on past an hour: 3725400 ms is 3725
  // seconds, shown as 62:05. A record's formattedDuration shows the same length as 1:02:05.
  for (const auto& c : cases) EXPECT_EQ((SpeakerSegment{"A", "", c.ms, c.ms, {}}.formattedTimestamp()), c.text) << c.ms;
  SpeakerSegment s{"A", "", 1500, 4000, {}};
  EXPECT_DOUBLE_EQ(s.startTime(), 1.5);
  EXPECT_DOUBLE_EQ(s.duration(), 2.5);
}

TEST(MeetingRecord, DerivedValues) {
  MeetingRecord r;
  // 3599 and 3600 lie on either side of the switch to the form with hours, and 59.9 shows that
  // fractions are dropped.
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {{59.9, "00:59"}, {3599, "59:59"}, {3600, "1:00:00"}, {3725, "1:02:05"}, {36000, "10:00:00"}};
  for (const auto& c : cases) {
    r.duration = c.seconds;
    EXPECT_EQ(r.formattedDuration(), c.text) << c.seconds;
  }
  r.plainTranscript = "plain";
  // The timestamp setting has no effect until there is a diarized transcript to format.
  r.settings.includeTimestamps = true;
  EXPECT_EQ(r.bestTranscript(), "plain");
  EXPECT_EQ(r.speakerCount(), 1);
  r.diarizedTranscript = hostAndGuest();
  EXPECT_EQ(r.bestTranscript(), hostAndGuest().formattedTextWithTimestamps());
  r.settings.includeTimestamps = false;
  EXPECT_EQ(r.bestTranscript(), hostAndGuest().formattedText());
  EXPECT_EQ(r.speakerCount(), 2);
}

TEST(MeetingProcessingStatus, FlagsAndRawValues) {
  using S = MeetingProcessingStatus;
  // The flags are stated as rules over all statuses, so a table row in the wrong place fails here.
  for (S s : platform::allCases<S>()) {
    EXPECT_EQ(canRetry(s), s == S::pendingTranscription || s == S::transcriptionFailed);
    EXPECT_EQ(canDelete(s), s != S::recording && s != S::transcribing);
    EXPECT_EQ(audioRequired(s), s != S::completed);
    EXPECT_EQ(platform::fromRawValue<S>(platform::rawValue(s)), s);
  }
  EXPECT_EQ(displayName(S::recording), "Recording...");
  EXPECT_EQ(iconName(S::transcribing), "arrow.triangle.2.circlepath");
  // The label "Completed" is for display; the stored name is "completed", and case matters.
  EXPECT_FALSE(platform::fromRawValue<S>(std::string_view("Completed")));
  EXPECT_FALSE(platform::fromRawValue<MeetingAudioSource>(std::string_view("Dual")));
  EXPECT_EQ(platform::allCases<MeetingAudioSource>(),
            (std::vector{MeetingAudioSource::microphoneOnly, MeetingAudioSource::microphoneAndSystemAudio}));
}

TEST(MeetingSettings, DefaultsAreAFreshCopy) {
  auto d = MeetingSettings::defaultSettings();
  EXPECT_TRUE(d.requireDiarization);
  EXPECT_EQ(d.maxDurationMinutes, 120);
  EXPECT_FALSE(d.autoSaveToObsidian) << "nothing here saves a meeting to a vault";
  EXPECT_FALSE(d.includeTimestamps);
  EXPECT_FALSE(d.expectedSpeakerCount || d.language || d.contextId);
  EXPECT_EQ(d.audioSource, MeetingAudioSource::microphoneAndSystemAudio);
  EXPECT_EQ(d.userDisplayName, "Me");
  EXPECT_TRUE(d.wordBoost.empty());
  // Changes one copy and asks for another: still getting 120 shows that callers do not share a
  // settings object.
  d.maxDurationMinutes = 5;
  EXPECT_EQ(MeetingSettings::defaultSettings().maxDurationMinutes, 120);
}

// Gives every field of the record a value other than its default, so a field lost on the way
// through JSON makes the comparison fail.
MeetingRecord fullRecord() {
  MeetingRecord r;
  r.id = *platform::UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  r.title = "Weekly";
  r.recordedAt = *platform::parseISO8601("2026-12-01T08:30:00Z");
  r.duration = 1234.5;
  r.status = MeetingProcessingStatus::completed;
  r.errorMessage = "boom";
  r.diarizedTranscript = hostAndGuest();
  r.plainTranscript = "Hello Hi there";
  r.generatedNotes = "notes";
  // A random id will do, as the test compares the record with its own decoded copy and not with
  // fixed text.
  r.powerModeId = platform::UUID::random();
  r.estimatedCost = 0.05;
  r.provider = "AssemblyAI";
  r.settings.expectedSpeakerCount = 3;
  r.settings.language = "de";
  r.settings.contextId = platform::UUID::random();
  r.settings.wordBoost = {"Orvale"};
  r.obsidianNotePath = "Meetings/Weekly.md";
  r.audioFileName = "x.m4a";
  r.transcriptionAttempts = 2;
  return r;
}

TEST(MeetingRecord, JSONRoundTripAndAbsentKeys) {
  auto r = fullRecord();
  Json j = r.toJSON();
  EXPECT_EQ(j["recordedAt"], "2026-12-01T08:30:00Z");
  EXPECT_EQ(j["id"], "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(j["settings"]["audioSource"], "dual");
  // A's segment has no confidence, so leaving out absent values holds inside nested objects too.
  EXPECT_EQ(j["diarizedTranscript"]["segments"][0].contains("confidence"), false);
  EXPECT_EQ(MeetingRecord::fromJSON(j), r);

  MeetingRecord bare;
  bare.recordedAt = r.recordedAt;
  Json b = bare.toJSON();
  for (const char* key : {"errorMessage", "diarizedTranscript", "generatedNotes", "powerModeId", "estimatedCost",
                          "provider", "obsidianNotePath", "audioFileName"})
    EXPECT_FALSE(b.contains(key)) << key;
  for (const char* key : {"expectedSpeakerCount", "language", "contextId"}) EXPECT_FALSE(b["settings"].contains(key));
  // A null reads as no value and an unknown key is ignored, so the record still equals the bare
  // one.
  b["generatedNotes"] = nullptr;
  b["unknown"] = 1;
  EXPECT_EQ(MeetingRecord::fromJSON(b), bare);
}

TEST(MeetingRecord, DecodingFailsOnMissingOrBadRequiredValues) {
  Json good = fullRecord().toJSON();
  // Each entry pairs the place of the fault with the change that causes it. Faults inside settings
  // or the transcript must make the whole record fail, not just the nested part.
  std::vector<std::pair<std::string, std::function<void(Json&)>>> cases = {
      {"transcriptionAttempts", [](Json& j) { j.erase("transcriptionAttempts"); }},
      {"settings", [](Json& j) { j.erase("settings"); }},
      {"status", [](Json& j) { j["status"] = "done"; }},
      {"id", [](Json& j) { j["id"] = "not-a-uuid"; }},
      {"title", [](Json& j) { j["title"] = nullptr; }},
      {"settings.audioSource", [](Json& j) { j["settings"]["audioSource"] = "Dual"; }},
      {"diarizedTranscript.segments", [](Json& j) { j["diarizedTranscript"]["segments"][1].erase("endMs"); }},
      {"duration", [](Json& j) { j["duration"] = "long"; }},
  };
  for (auto& [key, mutate] : cases) {
    // Works on a fresh copy, so one case's fault does not carry over into the next.
    Json j = good;
    mutate(j);
    try {
      MeetingRecord::fromJSON(j);
      // Reached only if decoding did not throw; it records the failure and lets the remaining
      // cases run.
      ADD_FAILURE() << key;
    } catch (const DecodingError& e) {
      // The message must name at least the outer key: "settings.audioSource" is cut to "settings".
      // Without a dot, find returns npos and substr keeps the whole key.
      EXPECT_NE(std::string(e.what()).find(key.substr(0, key.find('.'))), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace orvale
