/*
 * Runs the history against real files in a temporary home, with a clock that stands still and
 * warnings collected in a list. The fixture opens managers on one folder; opening another while
 * the first still exists shows what reached the disk, and stands in for the next process after a
 * crash. Some tests write meetings.json by hand before opening, to feed the loader records that
 * the public methods would not produce. Standard output is captured where a load or save is meant
 * to fail, since that is where the failure is printed.
 */
#include "core/services/meetings/MeetingHistoryManager.h"

#include "platform/audio/AudioCodec.h"
#include "platform/store/Containers.h"
#include "platform/json/JSONCoding.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

namespace orvale {
namespace {

namespace fs = std::filesystem;
using platform::json::Json;

// The managers it opens point back into it, to the clock and the warnings list, so the fixture
// must outlive them. Each test declares it first, which makes it the last to be destroyed.
struct MeetingHistoryFixture {
  testing::TempHome home;
  // This is 2025-03-14T09:26:53Z. A whole second matters: dates are stored without fractions, and
  // records read back must equal those in memory.
  platform::ManualClock clock{platform::dateFromSecondsSince1970(1'741'944'413)};
  std::vector<std::string> warnings;

  fs::path dir() const { return home.path() / "Support" / "Orvale" / "Meetings"; }
  fs::path file() const { return dir() / "meetings.json"; }
  MeetingHistoryManager::Dependencies deps() {
    MeetingHistoryManager::Dependencies d;
    d.meetingsDirectory = dir();
    d.clock = &clock;
    d.timeZoneId = "Europe/Berlin";
    d.warn = [this](const std::string& w) { warnings.push_back(w); };
    return d;
  }
  // Every call builds a separate manager that loads the file anew; the two do not see each other's
  // later changes in memory.
  std::unique_ptr<MeetingHistoryManager> open() { return std::make_unique<MeetingHistoryManager>(deps()); }
  std::string bytes() const {
    std::ifstream in(file(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A failed ASSERT returns from this helper only, not from the calling test.
  void writeAudio(MeetingHistoryManager& h, const platform::UUID& id, double seconds = 1.0) {
    auto record = h.meeting(id);
    ASSERT_TRUE(record && record->audioFileName);
    // At 16000 samples a second, 3.0 seconds make 48000 samples. The constant value is enough,
    // since the tests look at the length and never at the sound.
    std::vector<std::int16_t> tone(static_cast<std::size_t>(seconds * 16000), 1000);
    fs::path wav = home.path() / "tone.wav";
    // A playable file under the record's own name.
    platform::encodeM4A(writeToneWAV(wav, tone), h.audioDirectory() / *record->audioFileName, {});
  }
  static fs::path writeToneWAV(const fs::path& wav, const std::vector<std::int16_t>& tone);
};

// Writes a minimal WAV: the RIFF header, a format chunk and the samples. The stream is flushed and
// closed when the function returns, so encodeM4A finds a complete file.
fs::path MeetingHistoryFixture::writeToneWAV(const fs::path& wav, const std::vector<std::int16_t>& tone) {
  std::ofstream out(wav, std::ios::binary);
  // Writes the lowest `n` bytes of `v`, least significant first, as WAV requires: 16000 is 0x3E80
  // and comes out as 80 3E 00 00.
  auto le = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  out << "RIFF";
  // The size counts everything after this field: 4 bytes "WAVE", 24 for the format chunk, 8 for
  // the data header, then the samples. One second has 32000 bytes of samples, which gives 32036.
  le(36 + static_cast<std::uint32_t>(tone.size() * 2), 4);
  out << "WAVEfmt ";
  // In order: chunk length 16, PCM, one channel, 16000 samples a second, 32000 bytes a second, 2
  // bytes a frame, 16 bits a sample. The byte rate follows from the others, so changing the sample
  // rate means changing both.
  le(16, 4), le(1, 2), le(1, 2), le(16000, 4), le(32000, 4), le(2, 2), le(16, 2);
  out << "data";
  le(static_cast<std::uint32_t>(tone.size() * 2), 4);
  out.write(reinterpret_cast<const char*>(tone.data()), static_cast<std::streamsize>(tone.size() * 2));
  return wav;
}

TEST(MeetingHistoryManager, FirstLaunchCreatesAndStoresTheFileAsItsFormatSays) {
  MeetingHistoryFixture f;
  auto h = f.open();
  EXPECT_TRUE(fs::is_directory(f.dir()));
  EXPECT_TRUE(h->meetings->empty());
  EXPECT_FALSE(*h->isLoading);
  // Opening creates the folder but not the file; with nothing to repair, loading does not save.
  EXPECT_FALSE(fs::exists(f.file()));

  MeetingSettings settings = MeetingSettings::defaultSettings();
  settings.language = "de";
  auto [id, audio] = h->createMeeting("Standup", settings);
  EXPECT_EQ(audio, f.dir() / "Audio" / (id.uuidString() + ".m4a"));
  EXPECT_FALSE(fs::exists(audio));
  ASSERT_EQ(h->meetings->size(), 1u);
  // A reference into the list, used only until the next createMeeting, whose insertion at the
  // front invalidates it.
  const MeetingRecord& r = h->meetings->front();
  EXPECT_EQ(r.status, MeetingProcessingStatus::recording);
  EXPECT_EQ(r.audioFileName, id.uuidString() + ".m4a");
  EXPECT_EQ(r.transcriptionAttempts, 0);
  EXPECT_FALSE(h->audioURL(r));

  auto [second, secondAudio] = h->createMeeting("Later", settings);
  // Both meetings carry the same time because the clock stands still, so the order comes from
  // inserting at the front and not from sorting.
  EXPECT_EQ(h->meetings->front().id, second);

  // The bytes: a pretty array of records, keys sorted, dates in whole-second UTC, 0600.
  const std::string text = f.bytes();
  EXPECT_EQ(text.front(), '[');
  // Four spaces are two levels of the two-space indent: the array, then the record.
  EXPECT_NE(text.find("\n    \"audioFileName\""), std::string::npos);
  EXPECT_NE(text.find("\"recordedAt\": \"2025-03-14T09:26:53Z\""), std::string::npos);
  Json j = Json::parse(text);
  ASSERT_TRUE(j.is_array());
  std::vector<std::string> keys;
  for (auto it = j[0].begin(); it != j[0].end(); ++it) keys.push_back(it.key());
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_LT(text.find("\"audioFileName\""), text.find("\"title\""));
  struct stat st {};
  ASSERT_EQ(::stat(f.file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second history reads the same records (stopped ones: a running one would be repaired).
  h->recordingCompleted(id, 12.5, 0.01);
  h->recordingCompleted(second, 3, std::nullopt);
  // Both records now wait for transcription, so loading leaves them alone. Their times are equal,
  // and the stable sort keeps the file order, which is why the lists can be compared whole.
  auto reread = f.open();
  EXPECT_EQ(reread->meetings.get(), h->meetings.get());
}

TEST(MeetingHistoryManager, RecordUpdatesSetTheirFieldsAndDeleteAudioOnlyAfterTheSave) {
  MeetingHistoryFixture f;
  auto h = f.open();
  auto [id, audio] = h->createMeeting("Review", MeetingSettings::defaultSettings());
  f.writeAudio(*h, id);
  ASSERT_TRUE(h->audioURL(*h->meeting(id)));

  h->recordingCompleted(id, 61.5, 0.25);
  EXPECT_EQ(h->meeting(id)->estimatedCost, 0.25);
  // The second call without an estimate must clear the 0.25 and not keep it.
  h->recordingCompleted(id, 61.5, std::nullopt);
  EXPECT_EQ(h->meeting(id)->status, MeetingProcessingStatus::pendingTranscription);
  EXPECT_EQ(h->meeting(id)->estimatedCost, std::nullopt);
  EXPECT_EQ(h->pendingCount(), 1);

  // Fails first so that there is an error message for transcriptionStarted to clear.
  h->transcriptionFailed(id, "boom");
  h->transcriptionStarted(id, "AssemblyAI");
  h->transcriptionStarted(id, "AssemblyAI");
  EXPECT_EQ(h->meeting(id)->transcriptionAttempts, 2);
  EXPECT_EQ(h->meeting(id)->errorMessage, std::nullopt);
  EXPECT_EQ(h->meeting(id)->provider, "AssemblyAI");

  // Neither a recording nor a transcribing meeting can be deleted.
  h->deleteMeeting(id);
  EXPECT_TRUE(h->meeting(id));
  EXPECT_TRUE(fs::exists(audio));

  DiarizedTranscript t({SpeakerSegment{"A", "hello", 0, 900, 0.9}});
  h->transcriptionCompleted(id, "hello", t, std::nullopt);
  EXPECT_EQ(h->meeting(id)->status, MeetingProcessingStatus::completed);
  EXPECT_EQ(h->meeting(id)->diarizedTranscript, t);
  EXPECT_FALSE(fs::exists(audio));
  EXPECT_FALSE(h->audioURL(*h->meeting(id)));
  // Read through a new manager, so this checks the file and not the list in memory.
  EXPECT_EQ(f.open()->meeting(id)->status, MeetingProcessingStatus::completed);

  auto [kept, keptAudio] = h->createMeeting("Kept", MeetingSettings::defaultSettings());
  f.writeAudio(*h, kept);
  h->cancelMeeting(kept, false);
  EXPECT_TRUE(fs::exists(keptAudio));
  auto [gone, goneAudio] = h->createMeeting("Gone", MeetingSettings::defaultSettings());
  f.writeAudio(*h, gone);
  h->cancelMeeting(gone, true);
  EXPECT_FALSE(fs::exists(goneAudio));
  h->updateTitle(kept, "Renamed");
  h->savedToObsidian(kept, "Notes/Renamed.md");
  EXPECT_EQ(f.open()->meeting(kept)->title, "Renamed");
  EXPECT_EQ(h->meeting(kept)->obsidianNotePath, "Notes/Renamed.md");
  // A cancelled meeting may be deleted, and the audio that cancelling had kept goes with it.
  h->deleteMeeting(kept);
  EXPECT_FALSE(h->meeting(kept));
  EXPECT_FALSE(fs::exists(keptAudio));

  // An unknown id writes nothing.
  fs::remove(f.file());
  const auto unknown = platform::UUID::random();
  h->recordingCompleted(unknown, 1, 1);
  h->transcriptionStarted(unknown, "x");
  h->transcriptionCompleted(unknown, "x", std::nullopt, std::nullopt);
  h->transcriptionFailed(unknown, "x");
  h->cancelMeeting(unknown, true);
  h->deleteMeeting(unknown);
  h->updateTitle(unknown, "x");
  h->savedToObsidian(unknown, "x");
  // The file was removed before these calls and any save would have written it again, so its
  // absence shows that none took place.
  EXPECT_FALSE(fs::exists(f.file()));
}

// Built through toJSON, so the record follows the current format, and then given its date as text.
// `status` must be a raw value the enum knows, because the result is dereferenced unchecked.
Json historyRecord(const std::string& title, const std::string& recordedAt, const std::string& status = "completed") {
  MeetingRecord r;
  r.id = platform::UUID::random();
  r.title = title;
  r.status = *platform::fromRawValue<MeetingProcessingStatus>(status);
  r.settings = MeetingSettings::defaultSettings();
  Json j = r.toJSON();
  j["recordedAt"] = recordedAt;
  return j;
}

TEST(MeetingHistoryManager, LoadingSortsNewestFirstAndKeepsTiesInFileOrder) {
  MeetingHistoryFixture f;
  platform::ensurePrivateDirectory(f.dir());
  Json list = Json::array({historyRecord("old", "2025-01-01T10:00:00Z"), historyRecord("tie1", "2025-02-01T10:00:00Z"),
                           historyRecord("tie2", "2025-02-01T10:00:00Z"), historyRecord("new", "2025-03-01T10:00:00Z")});
  platform::writeFileAtomically(f.file(), list.dump());
  auto h = f.open();
  std::vector<std::string> titles;
  for (const auto& r : h->meetings.get()) titles.push_back(r.title);
  // "tie1" and "tie2" share one time and must stay in file order between the newer and the older
  // record.
  EXPECT_EQ(titles, (std::vector<std::string>{"new", "tie1", "tie2", "old"}));
  EXPECT_EQ(h->completedMeetings(), 4);
}

TEST(MeetingHistoryManager, AnUnreadableFileIsSetAsideBeforeTheFirstSaveAndOrphansAreKept) {
  MeetingHistoryFixture f;
  platform::ensurePrivateDirectory(f.dir() / "Audio");
  Json list = Json::array();
  for (int i = 0; i < 10; ++i) list.push_back(historyRecord("m" + std::to_string(i), "2025-01-01T10:00:00Z"));
  Json broken = historyRecord("broken", "2025-01-01T10:00:00Z");
  // One missing field in the last of eleven records is enough to reject the file, although the ten
  // before it are sound.
  broken.erase("transcriptionAttempts");
  list.push_back(broken);
  const std::string original = list.dump();
  platform::writeFileAtomically(f.file(), original);
  platform::writeFileAtomically(f.dir() / "Audio" / "orphan.m4a", std::string("audio"));

  ::testing::internal::CaptureStdout();
  auto h = f.open();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Failed to load meetings: "), std::string::npos);
  EXPECT_TRUE(h->meetings->empty());
  EXPECT_EQ(f.bytes(), original);  // loading leaves the file as it is

  // Without the records every recording would look orphaned: nothing is deleted.
  h->cleanupOrphanedAudio();
  EXPECT_TRUE(fs::exists(f.dir() / "Audio" / "orphan.m4a"));

  // The first save after the failed load; it triggers the copy into "recovered" before writing the
  // new history.
  h->createMeeting("New", MeetingSettings::defaultSettings());
  ASSERT_TRUE(h->recoveredFile());
  EXPECT_EQ(h->recoveredFile()->parent_path(), f.dir() / "recovered");
  std::ifstream in(*h->recoveredFile(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), original);
  struct stat st {};
  ASSERT_EQ(::stat(h->recoveredFile()->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(f.warnings.size(), 1u);
  // Set aside once: the next saves replace only the history.
  h->createMeeting("Next", MeetingSettings::defaultSettings());
  EXPECT_EQ(std::distance(fs::directory_iterator(f.dir() / "recovered"), fs::directory_iterator()), 1);
  // Only the two new meetings are in the history now; the old ones exist in the recovered copy
  // alone.
  EXPECT_EQ(f.open()->meetings->size(), 2u);
}

TEST(MeetingHistoryManager, InterruptedMeetingsBecomeRetryableFailuresWithTheirAudio) {
  MeetingHistoryFixture f;
  auto h = f.open();
  auto [recording, recordingAudio] = h->createMeeting("Crashed while recording", MeetingSettings::defaultSettings());
  // The record still says 0 seconds, so a duration near 3.0 after reopening can only come from
  // measuring this file.
  f.writeAudio(*h, recording, 3.0);
  auto [transcribing, transcribingAudio] = h->createMeeting("Crashed while transcribing", MeetingSettings::defaultSettings());
  f.writeAudio(*h, transcribing, 1.0);
  h->recordingCompleted(transcribing, 1.0, 0.0);
  h->transcriptionStarted(transcribing, "AssemblyAI");

  // `h` still exists, but its file holds one meeting in recording and one in transcribing, just as
  // a process that ended would have left it.
  auto next = f.open();
  auto a = next->meeting(recording);
  EXPECT_EQ(a->status, MeetingProcessingStatus::transcriptionFailed);
  EXPECT_EQ(a->errorMessage, "Recording was interrupted");
  // The tolerance allows for an encoded length that is not exactly that of the samples.
  EXPECT_NEAR(a->duration, 3.0, 0.1);
  auto b = next->meeting(transcribing);
  EXPECT_EQ(b->status, MeetingProcessingStatus::transcriptionFailed);
  EXPECT_EQ(b->errorMessage, "Transcription was interrupted");
  EXPECT_TRUE(fs::exists(recordingAudio));
  EXPECT_TRUE(fs::exists(transcribingAudio));
  EXPECT_EQ(next->pendingCount(), 2);
  // The repair is stored.
  EXPECT_EQ(f.open()->meeting(recording)->status, MeetingProcessingStatus::transcriptionFailed);
}

TEST(MeetingHistoryManager, OnlyAPlainFileNameNamesAnAudioFile) {
  MeetingHistoryFixture f;
  platform::ensurePrivateDirectory(f.dir());
  // Sits next to the audio folder, exactly where "../precious.txt" would lead if the name were
  // simply joined to it.
  platform::writeFileAtomically(f.dir() / "precious.txt", std::string("keep"));
  Json list = Json::array();
  for (std::string name : {"../precious.txt", "..", ".", "sub/x.m4a"}) {
    // Cancelled, because deleteMeeting must get past the status check and reach the audio deletion
    // this test is about.
    Json r = historyRecord("t", "2025-01-01T10:00:00Z", "cancelled");
    r["audioFileName"] = name;
    list.push_back(r);
  }
  platform::writeFileAtomically(f.file(), list.dump());
  auto h = f.open();
  ASSERT_EQ(h->meetings->size(), 4u);
  // A copy, since deleteMeeting erases from the list while the loop runs.
  const auto records = h->meetings.get();
  for (const auto& r : records) {
    EXPECT_FALSE(h->audioURL(r)) << *r.audioFileName;
    h->deleteMeeting(r.id);
  }
  EXPECT_TRUE(h->meetings->empty());
  EXPECT_TRUE(fs::exists(f.dir() / "precious.txt"));
}

TEST(MeetingHistoryManager, CleanupsRemoveOldCompletedMeetingsAndOrphanedAudio) {
  MeetingHistoryFixture f;
  platform::ensurePrivateDirectory(f.dir());
  // Now is 2025-03-14T09:26:53Z; Berlin moved to summer time on 2025-03-30.
  Json list = Json::array({historyRecord("day old", "2025-03-13T09:26:52Z"), historyRecord("recent", "2025-03-13T09:26:54Z"),
                           historyRecord("failed old", "2024-01-01T00:00:00Z", "transcriptionFailed"),
                           historyRecord("just now", "2025-03-14T09:26:52Z")});
  // Belongs to "recent", which the second cleanup removes; that turns the file of this name into
  // an orphan for the last check.
  list[1]["audioFileName"] = "named.m4a";
  platform::writeFileAtomically(f.file(), list.dump());
  auto h = f.open();
  // Berlin has the same offset on both days, so the cutoff is exactly 24 hours back,
  // 2025-03-13T09:26:53Z. "day old" lies one second before it and goes; "recent" lies one second
  // after it and stays.
  h->cleanupOldMeetings(1);
  std::vector<std::string> titles;
  for (const auto& r : h->meetings.get()) titles.push_back(r.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"just now", "recent", "failed old"}));
  // Zero days puts the cutoff at now, so every completed meeting from before this second goes. The
  // failed one stays however old it is.
  h->cleanupOldMeetings(0);
  EXPECT_EQ(h->meetings->size(), 1u);  // only the failed one stays
  EXPECT_EQ(h->meetings->front().title, "failed old");

  // Still recording, but its record names the file, and that alone protects it from the cleanup.
  auto [id, audio] = h->createMeeting("Keep", MeetingSettings::defaultSettings());
  f.writeAudio(*h, id);
  for (std::string name : {".DS_Store", "orphan.m4a", "named.m4a"})
    platform::writeFileAtomically(h->audioDirectory() / name, std::string("x"));
  h->cleanupOrphanedAudio();
  EXPECT_TRUE(fs::exists(h->audioDirectory() / ".DS_Store"));
  EXPECT_TRUE(fs::exists(audio));
  EXPECT_FALSE(fs::exists(h->audioDirectory() / "orphan.m4a"));
  EXPECT_FALSE(fs::exists(h->audioDirectory() / "named.m4a"));  // its record was removed
}

TEST(MeetingHistoryManager, AFailedSaveKeepsTheChangeInMemory) {
  MeetingHistoryFixture f;
  auto h = f.open();
  auto [id, audio] = h->createMeeting("First", MeetingSettings::defaultSettings());
  fs::remove(f.file());
  // Turns the history path into a folder that is not empty, which a file cannot replace, so the
  // next save has to fail.
  fs::create_directories(f.file() / "in-the-way");
  ::testing::internal::CaptureStdout();
  h->updateTitle(id, "Second");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Failed to save meetings: "), std::string::npos);
  EXPECT_EQ(h->meeting(id)->title, "Second");
}

}  // namespace
}  // namespace orvale
