#pragma once
// The values of a dual-source recording and the collaborators an orchestrator may be given.

#include "core/models/DiarizedTranscript.h"
#include "platform/Bytes.h"

#include <boost/asio/awaitable.hpp>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvale {

// What a dual-source recorder hands over when it stops.
struct DualSourceRecordingResult {
  std::filesystem::path microphoneURL;
  std::optional<std::filesystem::path> systemAudioURL;
  std::filesystem::path combinedURL;
  bool operator==(const DualSourceRecordingResult&) const = default;
};

// An app whose audio a dual-source recorder may capture.
struct AudioApplication {
  std::string id;
  std::string name;
  std::string bundleIdentifier;
  std::optional<platform::Bytes> icon;
  bool operator==(const AudioApplication&) const = default;

  static constexpr std::array<std::string_view, 7> commonMeetingApps = {
      "us.zoom.xos",     "com.microsoft.teams",      "com.google.Chrome",  "com.apple.Safari",
      "com.slack.Slack", "com.webex.meetingmanager", "com.discord.Discord"};
};

// Writes a meeting's notes from its transcript.
class MeetingNotesGenerator {
public:
  virtual ~MeetingNotesGenerator() = default;
  virtual boost::asio::awaitable<std::string> generateNotes(std::string transcript,
                                                            std::optional<DiarizedTranscript> diarizedTranscript,
                                                            std::string instruction) = 0;
};

// Hears of a recording's progress. Nothing adopts or calls it yet.
class MeetingRecordingDelegate {
public:
  virtual ~MeetingRecordingDelegate() = default;
};

}  // namespace orvale
