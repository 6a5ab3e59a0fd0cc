#pragma once
// Lets the user choose the microphone: lists the session's inputs headed by "System Default",
// remembers the choice in the app's own defaults, applies it as the preferred input and falls
// back to the system default when the chosen input goes away. Main-thread object; owned by
// the screen that shows the choice.

#include "app/audio/AudioLog.h"
#include "core/models/AudioInputDevice.h"
#include "platform/Published.h"
#include "platform/audio/AudioSession.h"

#include <boost/asio/any_io_executor.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

namespace platform {
class UserDefaults;
}

class AudioDeviceManager : public platform::ObservableObject {
public:
  static constexpr std::string_view selectedDeviceKey = "ios_selectedAudioInputDeviceUID";
  static constexpr unsigned listingOptions = platform::AudioSessionOptions::allowBluetooth |
                                             platform::AudioSessionOptions::defaultToSpeaker |
                                             platform::AudioSessionOptions::allowBluetoothA2DP;  // 44

  // `defaults` is the app's own suite (never the app group); it must outlive the manager.
  // Session and defaults default to the process's audio backend and standard defaults.
  explicit AudioDeviceManager(std::shared_ptr<platform::AudioSession> session = nullptr,
                              platform::UserDefaults* defaults = nullptr, AudioLog log = {});
  ~AudioDeviceManager() override;
  AudioDeviceManager(const AudioDeviceManager&) = delete;
  AudioDeviceManager& operator=(const AudioDeviceManager&) = delete;

  const std::vector<AudioInputDevice>& availableDevices() const { return availableDevices_; }
  const std::optional<AudioInputDevice>& selectedDevice() const { return selectedDevice_; }
  // The selection rule: a change of id is saved and applied; the same id does nothing.
  void setSelectedDevice(std::optional<AudioInputDevice> device);
  // The selected id, or nothing for no selection or the system default.
  std::optional<std::string> selectedDeviceUID() const;

  void refreshDevices();
  // Throws AudioDeviceError (deviceNotFound) or platform::AudioSessionError.
  void selectDevice(const AudioInputDevice& device);
  void handleRouteChange(const platform::RouteChangeNotice& notice);

  static AudioInputDevice::DeviceType deviceType(platform::AudioPortType portType, const std::string& portName);
  // "newDeviceAvailable", ..., "unknown(5)".
  static std::string reasonName(unsigned reason);

private:
  AudioInputDevice makeDevice(const platform::AudioPortDescription& port,
                              const std::vector<platform::AudioPortDescription>& route) const;
  void saveSelectedDevice();
  void applySelectedDevice();
  void restoreSavedDevice(const std::optional<std::string>& saved);
  void setupRouteChangeObserver();
  std::optional<platform::AudioPortDescription> portFor(const std::string& uid);
  void log(const std::string& message, LogEntry::LogLevel level) const;

  std::shared_ptr<platform::AudioSession> session_;
  platform::UserDefaults& defaults_;
  AudioLog log_;
  platform::Published<std::vector<AudioInputDevice>> availableDevices_{this, {}};
  platform::Published<std::optional<AudioInputDevice>> selectedDevice_{this, std::nullopt};
  platform::ScopedConnection routeChangeObserver_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orvale
