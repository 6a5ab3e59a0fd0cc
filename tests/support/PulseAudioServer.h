#pragma once
// A private PulseAudio daemon for one test: its own config, runtime folder and unix socket in
// a temporary home (short enough for the 108-byte socket path limit), a null sink, and pipe
// sources as microphones fed through their FIFOs in real time. Works as root (CI) since it
// runs in user mode with its own runtime folder. Throws std::runtime_error with the
// daemon's own output when it cannot start, so a test never silently skips.

#include "platform/Mutex.h"

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace orvale::testing {

class PulseAudioServer {
public:
  static constexpr int sourceRate = 48'000;

  PulseAudioServer();
  ~PulseAudioServer();
  PulseAudioServer(const PulseAudioServer&) = delete;
  PulseAudioServer& operator=(const PulseAudioServer&) = delete;

  // "unix:/.../native", also put into PULSE_SERVER of this process.
  const std::string& serverString() const { return server_; }

  // A mono 48 kHz pipe source; `properties` such as "device.bus=usb". Its FIFO carries
  // silence until a tone is set.
  void addSource(const std::string& name, const std::string& description, const std::string& properties = "");
  void removeSource(const std::string& name);
  void setDefaultSource(const std::string& name);
  // Feeds a sine of `frequency` Hz at `amplitude` (0 to 1) into the source; 0 Hz feeds silence.
  void setTone(const std::string& name, double frequency, double amplitude = 0.5);
  // Feeds the audio of a decodable file into the source in real time from now, then silence;
  // a tone set later replaces it. Throws when the file cannot be decoded.
  void playFile(const std::string& name, const std::filesystem::path& file);
  // Kills the daemon at once (SIGKILL), as a crash would.
  void kill();
  // Runs pactl against this server; its output. Throws when it fails.
  std::string pactl(const std::vector<std::string>& args) const;

private:
  struct Source;
  void stopFeeders();
  std::filesystem::path dir_;
  std::string server_;
  pid_t pid_ = -1;
  platform::Mutex mutex_;
  std::map<std::string, std::unique_ptr<Source>> sources_ ORVALE_GUARDED_BY(mutex_);
};

}  // namespace orvale::testing
