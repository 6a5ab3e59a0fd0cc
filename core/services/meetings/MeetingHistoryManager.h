#pragma once
// The meetings history: every recorded meeting, kept in one JSON file (meetings.json,
// rewritten whole and atomically on every change) beside the folder of the meetings' audio
// files. Main-thread object; every operation runs synchronously and is finished when it
// returns. Unknown ids change nothing.

#include "core/models/MeetingRecord.h"
#include "platform/Clock.h"
#include "platform/Published.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvale {

class MeetingHistoryManager : public platform::ObservableObject {
public:
  struct Dependencies {
    // The meetings folder (default: <appSupport>/Orvale/Meetings), the clock (default: the
    // system clock), the time zone of calendar days (default: the user's), and where the
    // warnings go (default: the shared log, category "Meeting").
    std::optional<std::filesystem::path> meetingsDirectory;
    platform::Clock* clock = nullptr;
    std::optional<std::string> timeZoneId;
    std::function<void(const std::string&)> warn;
  };

  // Loads meetings.json before it returns.
  MeetingHistoryManager();
  explicit MeetingHistoryManager(Dependencies deps);

  // The process-wide history, made and loaded on first use.
  static MeetingHistoryManager& shared();

  platform::Published<std::vector<MeetingRecord>> meetings{this, {}};
  platform::Published<bool> isLoading{this, false};

  // Created (with parents) every time they are asked for; a failure is ignored.
  std::filesystem::path meetingsDirectory() const;
  std::filesystem::path audioDirectory() const;
  std::filesystem::path historyFile() const;

  std::optional<MeetingRecord> meeting(const platform::UUID& id) const;
  // The record's audio file when its name is a plain file name and the file exists.
  std::optional<std::filesystem::path> audioURL(const MeetingRecord& record) const;
  std::vector<MeetingRecord> pendingMeetings() const;
  std::int64_t totalMeetings() const;
  std::int64_t completedMeetings() const;
  std::int64_t pendingCount() const;
  double totalDuration() const;

  // A new record in `recording` at the front; its id and the file to record into.
  std::pair<platform::UUID, std::filesystem::path> createMeeting(const std::string& title, const MeetingSettings& settings);
  void recordingCompleted(const platform::UUID& id, double duration, std::optional<double> estimatedCost);
  void transcriptionStarted(const platform::UUID& id, const std::string& provider);
  void transcriptionCompleted(const platform::UUID& id, const std::string& plainTranscript,
                              const std::optional<DiarizedTranscript>& diarizedTranscript,
                              const std::optional<std::string>& generatedNotes);
  void transcriptionFailed(const platform::UUID& id, const std::string& error);
  void cancelMeeting(const platform::UUID& id, bool deleteAudio);
  // Only a meeting whose status allows deletion; its audio goes with it.
  void deleteMeeting(const platform::UUID& id);
  void updateTitle(const platform::UUID& id, const std::string& title);
  void savedToObsidian(const platform::UUID& id, const std::string& path);
  // Removes completed meetings recorded before the start of the moment `days` calendar days ago.
  void cleanupOldMeetings(int days);
  // Deletes audio files no record names (".DS_Store" stays). Does nothing in a process whose
  // history file could not be read: every recording would count as orphaned.
  void cleanupOrphanedAudio();

  // Where the unreadable history file was set aside, when it was.
  const std::optional<std::filesystem::path>& recoveredFile() const { return recoveredFile_; }

  static constexpr std::string_view kInterruptedRecording = "Recording was interrupted";
  static constexpr std::string_view kInterruptedTranscription = "Transcription was interrupted";

private:
  void loadMeetings();
  void saveMeetings();
  void deleteAudioFile(const MeetingRecord& record);
  std::optional<std::filesystem::path> audioPath(const MeetingRecord& record) const;
  // Runs `change` on the first record with the id and saves; false when there is none.
  template <class F>
  bool updateRecord(const platform::UUID& id, F&& change);
  void setAsideUnreadableFile();

  std::filesystem::path directory_;
  platform::Clock& clock_;
  std::string timeZoneId_;
  std::function<void(const std::string&)> warn_;
  // The file on disk could not be read: it is set aside before the first save replaces it.
  bool unreadableFileOnDisk_ = false;
  bool historyWasUnreadable_ = false;
  std::optional<std::filesystem::path> recoveredFile_;
};

}  // namespace orvale
