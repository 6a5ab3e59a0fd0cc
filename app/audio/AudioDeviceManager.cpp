/*
 * Keeps one list of audio inputs and one selected input in step with the audio session. Listing,
 * route changes and the user's choice all end in setSelectedDevice, which stores the id in the
 * defaults and then sets the session's preferred input. A route notice is logged at once, but its
 * refresh is posted to the session's executor. The selection and the stored key change together,
 * so the constructor has to read the key before its first refresh. A session that refuses a
 * setting is logged, except in selectDevice, where the error reaches the caller.
 */
#include "app/audio/AudioDeviceManager.h"

#include "core/models/AudioDeviceError.h"
#include "platform/store/UserDefaults.h"

#include <boost/asio/post.hpp>

namespace orvale {

using Level = LogEntry::LogLevel;
using platform::AudioPortType;

AudioDeviceManager::AudioDeviceManager(std::shared_ptr<platform::AudioSession> session, platform::UserDefaults* defaults,
                                       AudioLog log)
    : session_(session ? std::move(session) : platform::AudioSession::shared()),
      defaults_(defaults != nullptr ? *defaults : platform::UserDefaults::standard()),
      log_(audioLogOrShared(std::move(log))) {
  // Read before refreshDevices: with nothing selected yet, the refresh selects the system default
  // and writes its id over this key.
  auto saved = defaults_.stringForKey(std::string(selectedDeviceKey));
  refreshDevices();
  restoreSavedDevice(saved);
  setupRouteChangeObserver();
}

AudioDeviceManager::~AudioDeviceManager() = default;

void AudioDeviceManager::log(const std::string& message, Level level) const { log_(message, "AudioDevice", level); }

// The port type only supplies a transport hint and detectType also weighs the name, so a USB port
// named "my airPODS" comes out as airpods, not usb.
AudioInputDevice::DeviceType AudioDeviceManager::deviceType(AudioPortType portType, const std::string& portName) {
  using Transport = AudioInputDevice::TransportType;
  Transport transport = Transport::unknown;
  switch (portType) {
    case AudioPortType::builtInMic:
      transport = Transport::builtIn;
      break;
    case AudioPortType::bluetoothHFP:
    case AudioPortType::bluetoothA2DP:
    case AudioPortType::bluetoothLE:
    case AudioPortType::headsetMic:  // there is no wired type
    case AudioPortType::headphones:
      transport = Transport::bluetooth;
      break;
    case AudioPortType::usbAudio:
      transport = Transport::usb;
      break;
    case AudioPortType::unknown:
      break;
  }
  return AudioInputDevice::detectType("", portName, transport, false).deviceType;
}

// Code 5 has no case of its own and falls to the default branch, giving "unknown(5)", while 0
// gives plain "unknown".
std::string AudioDeviceManager::reasonName(unsigned reason) {
  switch (reason) {
    case 0: return "unknown";
    case 1: return "newDeviceAvailable";
    case 2: return "oldDeviceUnavailable";
    case 3: return "categoryChange";
    case 4: return "override";
    case 6: return "wakeFromSleep";
    case 7: return "noSuitableRouteForCategory";
    case 8: return "routeConfigurationChange";
    default: return "unknown(" + std::to_string(reason) + ")";
  }
}

AudioInputDevice AudioDeviceManager::makeDevice(const platform::AudioPortDescription& port,
                                                const std::vector<platform::AudioPortDescription>& route) const {
  // Only the first input of the current route counts as the default; with an empty route no device
  // is marked.
  bool isDefault = !route.empty() && route.front().uid == port.uid;
  return AudioInputDevice{port.uid, port.portName, deviceType(port.portType, port.portName), isDefault, true};
}

void AudioDeviceManager::setSelectedDevice(std::optional<AudioInputDevice> device) {
  const auto& current = selectedDevice_.get();
  // Two empty values count as the same, as do two devices with equal ids, even if name or type
  // differ. One empty and one set is a change.
  bool same = current.has_value() == device.has_value() && (!device || current->id == device->id);
  if (same) return;
  // Assigned first because saving and applying both read selectedDevice_ rather than take an
  // argument.
  selectedDevice_ = std::move(device);
  saveSelectedDevice();
  applySelectedDevice();
}

// Callers can't tell "nothing selected" from "system default" here; selectedDevice() keeps the two
// apart.
std::optional<std::string> AudioDeviceManager::selectedDeviceUID() const {
  const auto& s = selectedDevice_.get();
  if (!s || s->isSystemDefault()) return std::nullopt;
  return s->id;
}

void AudioDeviceManager::saveSelectedDevice() {
  const auto& s = selectedDevice_.get();
  try {
    if (s) defaults_.set(platform::PropertyListValue(s->id), std::string(selectedDeviceKey));
    else defaults_.removeObject(std::string(selectedDeviceKey));
  } catch (const std::exception&) {
    // Settings never fail their callers; the choice still applies for this run.
  }
}

std::optional<platform::AudioPortDescription> AudioDeviceManager::portFor(const std::string& uid) {
  auto inputs = session_->availableInputs();
  if (!inputs) return std::nullopt;
  for (auto& port : *inputs)
    if (port.uid == uid) return port;
  return std::nullopt;
}

void AudioDeviceManager::applySelectedDevice() {
  const auto& s = selectedDevice_.get();
  // Clearing the selection leaves the session's preferred input as it was; only the system default
  // resets it.
  if (!s) return;
  try {
    if (s->isSystemDefault()) {
      session_->setPreferredInput(std::nullopt);
    } else {
      auto port = portFor(s->id);
      if (!port) {
        // The selection and its saved id stay in place even though no port could be set.
        log("Could not find matching port for device: " + s->name, Level::warning);
        return;
      }
      session_->setPreferredInput(port);
    }
    log("Applied audio device: " + s->name, Level::info);
  } catch (const platform::AudioSessionError& e) {
    log(std::string("Failed to set preferred input: ") + e.what(), Level::error);
  }
}

void AudioDeviceManager::refreshDevices() {
  try {
    session_->setCategory(platform::AudioSessionCategory::playAndRecord, platform::AudioSessionMode::defaultMode,
                          listingOptions);
    session_->setActive(true);
  } catch (const platform::AudioSessionError& e) {
    // A refused category or activation does not end the refresh; the inputs are still listed with
    // whatever the session offers.
    log(std::string("Failed to activate audio session: ") + e.what(), Level::error);
  }
  auto inputs = session_->availableInputs();
  if (!inputs) {
    log("No available audio inputs", Level::warning);
    // The early return leaves the selection and the saved key untouched, so a saved "bt-7"
    // outlives a start at which no input list was available.
    availableDevices_ = std::vector<AudioInputDevice>{AudioInputDevice::systemDefault()};
    return;
  }
  auto route = session_->currentRouteInputs();
  std::vector<AudioInputDevice> devices{AudioInputDevice::systemDefault()};
  for (auto& port : *inputs) devices.push_back(makeDevice(port, route));
  availableDevices_ = devices;

  const auto& selected = selectedDevice_.get();
  if (!selected) {
    // The list always starts with the system default, so front() exists and is the fallback in
    // both branches.
    setSelectedDevice(devices.front());
  } else if (!selected->isSystemDefault() &&
             std::none_of(devices.begin(), devices.end(), [&](const AudioInputDevice& d) { return d.id == selected->id; })) {
    log("Selected device disconnected, falling back to default", Level::info);
    setSelectedDevice(devices.front());
  }
  // The system default entry is taken off the count: three entries are logged as 2 input devices.
  log("Found " + std::to_string(devices.size() - 1) + " input devices (plus system default)", Level::info);
}

// Runs after the first refresh, which has normally selected the system default already. A match
// replaces that choice and is saved again; without a match, nothing is changed here.
void AudioDeviceManager::restoreSavedDevice(const std::optional<std::string>& saved) {
  if (!saved) return;
  for (const auto& d : availableDevices_.get()) {
    if (d.id == *saved) {
      auto device = d;
      setSelectedDevice(device);
      log("Restored saved audio device: " + device.name, Level::info);
      return;
    }
  }
  log("Saved device not found (UID: " + *saved + "), using default", Level::info);
}

void AudioDeviceManager::setupRouteChangeObserver() {
  // The callback holds only a weak reference to alive_. As the last member, alive_ is destroyed
  // first, so a call that comes later finds it expired and leaves the manager alone.
  std::weak_ptr<bool> alive = alive_;
  routeChangeObserver_ = session_->routeChanges().connect([this, alive](const platform::RouteChangeNotice& n) {
    if (alive.lock()) handleRouteChange(n);
  });
  log("Audio route change observer installed", Level::info);
}

void AudioDeviceManager::handleRouteChange(const platform::RouteChangeNotice& notice) {
  if (notice.reason) log("Audio route changed: " + reasonName(*notice.reason), Level::info);
  std::weak_ptr<bool> alive = alive_;
  // Posting makes the refresh run after this handler has returned, not inside the session's
  // notification. The manager may be gone by then, hence the second check of alive.
  boost::asio::post(session_->notificationExecutor(), [this, alive] {
    if (alive.lock()) refreshDevices();
  });
}

// The preferred input is set before the selection changes, so a missing port or a refusal throws
// with the old choice and the saved id intact. Picking the current device again still sets the
// input, although setSelectedDevice then does nothing.
void AudioDeviceManager::selectDevice(const AudioInputDevice& device) {
  if (device.isSystemDefault()) {
    session_->setPreferredInput(std::nullopt);
  } else {
    auto port = portFor(device.id);
    if (!port) throw AudioDeviceError::deviceNotFound();
    session_->setPreferredInput(port);
  }
  setSelectedDevice(device);
  log("Selected audio device: " + device.name + " (" + std::string(platform::rawValue(device.deviceType)) + ")",
      Level::info);
}

}  // namespace orvale
