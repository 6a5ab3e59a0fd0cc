/*
 * Keeps the meetings in memory as the working copy and mirrors them to disk. The constructor fills
 * the list through loadMeetings; later the step methods change one record through updateRecord,
 * which ends in saveMeetings writing the whole list again. A history that cannot be loaded leaves
 * an empty list and raises two flags: one makes the next save put the old file aside first, the
 * other blocks the orphan cleanup. The paths of records' audio come from audioPath, which refuses
 * names that are not plain.
 */
#include "core/services/meetings/MeetingHistoryManager.h"

#include "core/services/SharedLogManager.h"
#include "platform/audio/AudioCodec.h"
#include "platform/text/Calendar.h"
#include "platform/store/Containers.h"
#include "platform/json/JSONCoding.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace orvale {

namespace fs = std::filesystem;
using platform::json::Json;

namespace {

void ensureMeetingFolder(const fs::path& dir) {
  try {
    platform::ensurePrivateDirectory(dir);
  } catch (const std::exception&) {
    // The read or write that follows fails and says so.
  }
}

// A record names its audio by a plain file name; anything that would reach outside the
// audio folder names no file.
bool isPlainAudioFileName(const std::string& name) {
  // A '/' could lead into another folder, and an absolute name would replace the audio folder
  // altogether when joined with operator/. A NUL is refused because system calls end a path there,
  // so the file touched would differ from the name that was checked.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

void writeHistoryLine(const std::string& line) { std::cout << line << std::endl; }

}  // namespace

MeetingHistoryManager::MeetingHistoryManager() : MeetingHistoryManager(Dependencies{}) {}

// The clock is held by reference, so one passed in `deps` must outlive this object. Loading runs
// in the body because it needs `directory_` and the published members already built.
MeetingHistoryManager::MeetingHistoryManager(Dependencies deps)
    : directory_(deps.meetingsDirectory ? *deps.meetingsDirectory
                                        : platform::ContainerPaths::shared().appSupport() / "Orvale" / "Meetings"),
      clock_(deps.clock != nullptr ? *deps.clock : platform::Clock::system()),
      timeZoneId_(deps.timeZoneId.value_or(std::string())),
      warn_(deps.warn ? std::move(deps.warn) : [](const std::string& message) {
        SharedLogManager::logDetached(message, "Meeting", LogEntry::LogLevel::warning);
      }) {
  loadMeetings();
}

MeetingHistoryManager& MeetingHistoryManager::shared() {
  static MeetingHistoryManager instance;
  return instance;
}

fs::path MeetingHistoryManager::meetingsDirectory() const {
  // Creating the folder on each request means that one removed while the program runs comes back
  // before the next save.
  ensureMeetingFolder(directory_);
  return directory_;
}

fs::path MeetingHistoryManager::audioDirectory() const {
  auto dir = meetingsDirectory() / "Audio";
  ensureMeetingFolder(dir);
  return dir;
}

fs::path MeetingHistoryManager::historyFile() const { return meetingsDirectory() / "meetings.json"; }

// Loading is all or nothing: one record that fails to decode rejects the whole file. A missing
// file is the normal first launch and gives an empty list without raising a flag.
void MeetingHistoryManager::loadMeetings() {
  isLoading = true;
  const fs::path file = historyFile();
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    meetings = std::vector<MeetingRecord>{};
    isLoading = false;
    return;
  }
  // Decoded into a local list, so an error halfway through publishes none of the records read
  // before it.
  std::vector<MeetingRecord> loaded;
  try {
    auto bytes = platform::readFileBytes(file);
    if (!bytes) throw std::runtime_error("The file could not be read.");
    Json array = platform::json::parseJSON(platform::stringFromBytes(*bytes));
    if (!array.is_array()) throw platform::json::DecodingError("", "expected an array");
    loaded.reserve(array.size());
    for (const Json& element : array) loaded.push_back(MeetingRecord::fromJSON(element));
  } catch (const std::exception& e) {
    writeHistoryLine(std::string("Failed to load meetings: ") + e.what());
    // Two flags because they end at different times. The first is cleared once the file has been
    // handled by the next save; the second lasts as long as this object, since the list still
    // lacks the old records after that save.
    unreadableFileOnDisk_ = true;
    historyWasUnreadable_ = true;
    meetings = std::vector<MeetingRecord>{};
    isLoading = false;
    return;
  }
  // Newest first. The sort is stable, so meetings with the same time keep their order from the
  // file.
  std::stable_sort(loaded.begin(), loaded.end(),
                   [](const MeetingRecord& a, const MeetingRecord& b) { return a.recordedAt > b.recordedAt; });

  // A record still recording or transcribing was left so by a process that ended: it could
  // neither be retried nor deleted. It becomes a failed transcription that keeps its audio.
  bool repaired = false;
  for (auto& record : loaded) {
    if (record.status != MeetingProcessingStatus::recording && record.status != MeetingProcessingStatus::transcribing)
      continue;
    // Must come before the status is overwritten below, because the message depends on which state
    // was interrupted.
    record.errorMessage = std::string(record.status == MeetingProcessingStatus::recording ? kInterruptedRecording
                                                                                          : kInterruptedTranscription);
    record.status = MeetingProcessingStatus::transcriptionFailed;
    // An interrupted recording still has the duration 0 from createMeeting, so the length is
    // measured from the audio that reached the disk.
    if (auto path = audioPath(record); path && fs::exists(*path, ec)) {
      try {
        record.duration = platform::audioDurationSeconds(*path);
      } catch (const std::exception&) {
        // The duration stays as stored.
      }
    }
    repaired = true;
  }
  meetings = std::move(loaded);
  isLoading = false;
  // Saves only after `meetings` has been assigned, because saveMeetings serialises that member and
  // not the local list.
  if (repaired) saveMeetings();
}

void MeetingHistoryManager::setAsideUnreadableFile() {
  unreadableFileOnDisk_ = false;
  const fs::path file = historyFile();
  // Works on the raw bytes, without parsing, so the copy is exact even when the content is not
  // valid JSON.
  auto bytes = platform::readFileBytes(file);
  if (!bytes) return;
  try {
    fs::path dir = meetingsDirectory() / "recovered";
    platform::ensurePrivateDirectory(dir);
    auto seconds = static_cast<long long>(platform::secondsSince1970(clock_.now()));
    // The time in the name is in whole seconds: a clock at 1741944413 gives a name that begins
    // "meetings-1741944413-". The unique file keeps two copies made in the same second apart.
    fs::path target = platform::createUniqueFile(dir, "meetings-" + std::to_string(seconds) + "-", ".json");
    platform::writeFileAtomically(target, *bytes);
    recoveredFile_ = target;
    warn_("The meetings history could not be read; its file was kept as " + target.string() +
          " before the history was saved again");
  } catch (const std::exception& e) {
    warn_(std::string("The unreadable meetings history could not be set aside: ") + e.what());
  }
}

// A failed write is only printed. The change stays in memory, and the next save tries again with
// the complete list.
void MeetingHistoryManager::saveMeetings() {
  // Has to happen before the write below, which replaces the file at the same path.
  if (unreadableFileOnDisk_) setAsideUnreadableFile();
  try {
    // The dump further down replaces invalid UTF-8 instead of throwing, so one bad string in a
    // title or transcript does not stop the whole history from being saved.
    Json array = Json::array();
    for (const auto& record : meetings.get()) array.push_back(record.toJSON());
    // Keys come out sorted: the object type orders its members.
    std::string text = array.dump(2, ' ', false, Json::error_handler_t::replace);
    platform::writeFileAtomically(historyFile(), text);
  } catch (const std::exception& e) {
    writeHistoryLine(std::string("Failed to save meetings: ") + e.what());
  }
}

// Gives the path the audio would have, without looking whether the file exists; audioURL adds that
// check.
std::optional<fs::path> MeetingHistoryManager::audioPath(const MeetingRecord& record) const {
  if (!record.audioFileName || !isPlainAudioFileName(*record.audioFileName)) return std::nullopt;
  return audioDirectory() / *record.audioFileName;
}

void MeetingHistoryManager::deleteAudioFile(const MeetingRecord& record) {
  if (auto path = audioPath(record)) {
    std::error_code ec;
    // The error_code overload does not throw, and a file that is already gone does not count as an
    // error.
    fs::remove(*path, ec);
  }
}

std::optional<MeetingRecord> MeetingHistoryManager::meeting(const platform::UUID& id) const {
  for (const auto& record : meetings.get())
    if (record.id == id) return record;
  return std::nullopt;
}

std::optional<fs::path> MeetingHistoryManager::audioURL(const MeetingRecord& record) const {
  auto path = audioPath(record);
  std::error_code ec;
  if (!path || !fs::is_regular_file(*path, ec)) return std::nullopt;
  return path;
}

// Failed transcriptions count as pending too, because they can be tried again. The result holds
// copies in list order, so changing them does not change the history.
std::vector<MeetingRecord> MeetingHistoryManager::pendingMeetings() const {
  std::vector<MeetingRecord> out;
  for (const auto& record : meetings.get())
    if (record.status == MeetingProcessingStatus::pendingTranscription ||
        record.status == MeetingProcessingStatus::transcriptionFailed)
      out.push_back(record);
  return out;
}

std::int64_t MeetingHistoryManager::totalMeetings() const { return static_cast<std::int64_t>(meetings->size()); }

std::int64_t MeetingHistoryManager::completedMeetings() const {
  return std::ranges::count_if(meetings.get(),
                               [](const MeetingRecord& r) { return r.status == MeetingProcessingStatus::completed; });
}

std::int64_t MeetingHistoryManager::pendingCount() const { return static_cast<std::int64_t>(pendingMeetings().size()); }

double MeetingHistoryManager::totalDuration() const {
  double total = 0;
  for (const auto& record : meetings.get()) total += record.duration;
  return total;
}

// Only the record is stored here; the audio file does not exist until the caller records into the
// returned path. Naming it after the id gives each meeting its own file.
std::pair<platform::UUID, fs::path> MeetingHistoryManager::createMeeting(const std::string& title,
                                                                          const MeetingSettings& settings) {
  MeetingRecord record;
  record.id = platform::UUID::random();
  const std::string fileName = record.id.uuidString() + ".m4a";
  fs::path audio = audioDirectory() / fileName;
  record.title = title;
  record.recordedAt = clock_.now();
  record.duration = 0;
  record.status = MeetingProcessingStatus::recording;
  record.plainTranscript = "";
  record.settings = settings;
  record.audioFileName = fileName;
  record.transcriptionAttempts = 0;
  // Copied out first, since the record is moved into the list on the next line. Inserting at the
  // front keeps the list newest first without sorting.
  const auto id = record.id;
  meetings.modify([&](auto& list) { list.insert(list.begin(), std::move(record)); });
  saveMeetings();
  return {id, audio};
}

template <class F>
bool MeetingHistoryManager::updateRecord(const platform::UUID& id, F&& change) {
  auto& list = meetings.get();
  auto it = std::ranges::find_if(list, [&](const MeetingRecord& r) { return r.id == id; });
  if (it == list.end()) return false;
  // The position is carried over as an index because `it` belongs to the list read through get(),
  // while the change is made through the reference that modify() passes in.
  const auto index = static_cast<std::size_t>(it - list.begin());
  meetings.modify([&](auto& records) { change(records[index]); });
  saveMeetings();
  return true;
}

void MeetingHistoryManager::recordingCompleted(const platform::UUID& id, double duration,
                                               std::optional<double> estimatedCost) {
  // The cost is overwritten even when no estimate is given, so a second call with nullopt clears
  // an earlier one.
  updateRecord(id, [&](MeetingRecord& r) {
    r.duration = duration;
    r.estimatedCost = estimatedCost;
    r.status = MeetingProcessingStatus::pendingTranscription;
  });
}

void MeetingHistoryManager::transcriptionStarted(const platform::UUID& id, const std::string& provider) {
  updateRecord(id, [&](MeetingRecord& r) {
    r.status = MeetingProcessingStatus::transcribing;
    r.provider = provider;
    // Counts starts, not failures: a first try and one retry make 2. The error of the previous try
    // is cleared with it.
    r.transcriptionAttempts += 1;
    r.errorMessage.reset();
  });
}

void MeetingHistoryManager::transcriptionCompleted(const platform::UUID& id, const std::string& plainTranscript,
                                                   const std::optional<DiarizedTranscript>& diarizedTranscript,
                                                   const std::optional<std::string>& generatedNotes) {
  // Filled inside the change, so it stays empty for an unknown id and no audio is touched. The
  // file is removed after updateRecord has returned; were it removed first, a process ending in
  // between would leave a stored record still transcribing without its recording.
  std::optional<MeetingRecord> done;
  updateRecord(id, [&](MeetingRecord& r) {
    r.status = MeetingProcessingStatus::completed;
    r.plainTranscript = plainTranscript;
    r.diarizedTranscript = diarizedTranscript;
    r.generatedNotes = generatedNotes;
    r.errorMessage.reset();
    done = r;
  });
  if (done) deleteAudioFile(*done);
}

void MeetingHistoryManager::transcriptionFailed(const platform::UUID& id, const std::string& error) {
  updateRecord(id, [&](MeetingRecord& r) {
    r.status = MeetingProcessingStatus::transcriptionFailed;
    r.errorMessage = error;
  });
}

// The record keeps its audio file name either way. With `deleteAudio` false the file is therefore
// still named and survives cleanupOrphanedAudio.
void MeetingHistoryManager::cancelMeeting(const platform::UUID& id, bool deleteAudio) {
  std::optional<MeetingRecord> done;
  updateRecord(id, [&](MeetingRecord& r) {
    r.status = MeetingProcessingStatus::cancelled;
    done = r;
  });
  if (done && deleteAudio) deleteAudioFile(*done);
}

void MeetingHistoryManager::deleteMeeting(const platform::UUID& id) {
  auto& list = meetings.get();
  auto it = std::ranges::find_if(list, [&](const MeetingRecord& r) { return r.id == id; });
  if (it == list.end() || !canDelete(it->status)) return;
  // A copy, because the audio is looked up from it while the original is about to be erased.
  // Deleting the file does not touch the list, so `it` is still valid for the index below.
  const MeetingRecord record = *it;
  deleteAudioFile(record);
  const auto index = it - list.begin();
  meetings.modify([&](auto& records) { records.erase(records.begin() + index); });
  saveMeetings();
}

void MeetingHistoryManager::updateTitle(const platform::UUID& id, const std::string& title) {
  updateRecord(id, [&](MeetingRecord& r) { r.title = title; });
}

void MeetingHistoryManager::savedToObsidian(const platform::UUID& id, const std::string& path) {
  updateRecord(id, [&](MeetingRecord& r) { r.obsidianNotePath = path; });
}

// The comparison is strict. With the clock at 2025-03-14T09:26:53Z and `days` 1, a completed
// meeting from 09:26:52Z the day before goes and one from 09:26:54Z stays. No audio is deleted
// here; a file that loses its record this way is left to cleanupOrphanedAudio.
void MeetingHistoryManager::cleanupOldMeetings(int days) {
  const auto calendar = timeZoneId_.empty() ? platform::Calendar::current() : platform::Calendar(timeZoneId_);
  const auto cutoff = calendar.addingDays(clock_.now(), -days);
  if (cutoff) {
    meetings.modify([&](auto& records) {
      std::erase_if(records, [&](const MeetingRecord& r) {
        return r.status == MeetingProcessingStatus::completed && r.recordedAt < *cutoff;
      });
    });
  }
  saveMeetings();
}

void MeetingHistoryManager::cleanupOrphanedAudio() {
  if (historyWasUnreadable_) return;
  std::vector<std::string> named;
  // Names are gathered whatever the status, which protects the file of a recording in progress.
  for (const auto& record : meetings.get())
    if (record.audioFileName) named.push_back(*record.audioFileName);
  std::error_code ec;
  // The folder is listed completely before anything is removed, because the standard does not say
  // whether an open directory iterator notices such changes. An error ends the listing and leaves
  // the entries found so far.
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(audioDirectory(), ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  for (const auto& entry : entries) {
    const std::string name = entry.filename().string();
    if (name == ".DS_Store" || std::ranges::find(named, name) != named.end()) continue;
    // Each removal has its own error code, so one entry that cannot be deleted does not stop the
    // rest. Subfolders go with their content.
    std::error_code removeError;
    fs::remove_all(entry, removeError);
  }
}

}  // namespace orvale
