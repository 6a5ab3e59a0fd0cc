/*
 * Runs the device manager against a synthetic audio input and a defaults store in a temporary
 * home. Each test builds a Fixture, creates the manager on the test loop, and then checks the
 * selection, the stored key, the input's preferred port and the log lines against each other.
 * Managers are also destroyed on the loop, and a second one made from the same fixture stands for
 * a restart of the app. Inputs, route and failures are set on the synthetic input before the call
 * that should notice them.
 */
#include "app/audio/AudioDeviceManager.h"

#include "app/audio/AudioTestSupport.h"
#include "core/models/AudioDeviceError.h"
#include "platform/store/UserDefaults.h"
#include "tests/support/SyntheticAudioInput.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using platform::AudioPortDescription;
using platform::AudioPortType;
using testing::SyntheticAudioInput;
using testing::TestLoop;
using Type = AudioInputDevice::DeviceType;

// The stored key as a std::string, since the class exposes it as a string_view.
const std::string key(AudioDeviceManager::selectedDeviceKey);

struct Fixture {
  TestLoop loop;
  testing::TempHome home;
  platform::UserDefaults defaults = platform::UserDefaults::appDefaults(home.paths());
  testing::LogLines logs;
  std::shared_ptr<SyntheticAudioInput> input = std::make_shared<SyntheticAudioInput>(loop.executor());
  AudioPortDescription builtIn{"mic-1", "Built-in Microphone", AudioPortType::builtInMic};
  AudioPortDescription pods{"bt-7", "My AirPods Pro", AudioPortType::bluetoothHFP};
  Fixture() {
    input->inputs = std::vector<AudioPortDescription>{builtIn, pods};
    // The built-in microphone is the current route, so it is the one listed with isDefault true.
    input->route = {builtIn};
  }
  // The constructor lists devices, restores the choice and connects the observer, all of it on the
  // loop as in the app's main thread.
  std::unique_ptr<AudioDeviceManager> make() {
    return loop.run([&] { return std::make_unique<AudioDeviceManager>(input, &defaults, logs.sink()); });
  }
  void destroy(std::unique_ptr<AudioDeviceManager>& m) {
    loop.run([&] { m.reset(); });
  }
  // handleRouteChange posts its refresh instead of running it, so a route change needs further
  // turns of the loop before its effects can be checked.
  void settle() {
    for (int i = 0; i < 3; ++i) loop.run([] {});
  }
};

TEST(AudioDeviceManager, DeviceTypeFirstMatchWins) {
  struct Case {
    AudioPortType port;
    const char* name;
    Type type;
  };
  // The first case sets a name against a transport: the AirPods name wins over USB, whatever its
  // letter case. Wired headsets and headphones are expected as bluetooth.
  const std::vector<Case> cases = {
      {AudioPortType::usbAudio, "my airPODS", Type::airpods}, {AudioPortType::builtInMic, "Mic", Type::builtIn},
      {AudioPortType::bluetoothLE, "Buds", Type::bluetooth},  {AudioPortType::bluetoothA2DP, "Speaker", Type::bluetooth},
      {AudioPortType::usbAudio, "Interface", Type::usb},      {AudioPortType::headsetMic, "Wired", Type::bluetooth},
      {AudioPortType::headphones, "Phones", Type::bluetooth}, {AudioPortType::unknown, "Line", Type::unknown},
  };
  for (auto& c : cases) EXPECT_EQ(AudioDeviceManager::deviceType(c.port, c.name), c.type) << c.name;
  EXPECT_EQ(AudioDeviceManager::reasonName(2), "oldDeviceUnavailable");
  // 5 is the gap in the list of named reasons.
  EXPECT_EQ(AudioDeviceManager::reasonName(5), "unknown(5)");
  EXPECT_EQ(AudioDeviceManager::reasonName(8), "routeConfigurationChange");
}

TEST(AudioDeviceManager, FirstLaunchSelectsTheSystemDefault) {
  Fixture f;
  auto m = f.make();
  f.loop.run([&] {
    // Two ports plus the system default in front. A failed ASSERT leaves only this lambda, so the
    // checks after the run still execute.
    ASSERT_EQ(m->availableDevices().size(), 3u);
    EXPECT_EQ(m->availableDevices()[0], AudioInputDevice::systemDefault());
    EXPECT_EQ(m->availableDevices()[1], (AudioInputDevice{"mic-1", "Built-in Microphone", Type::builtIn, true, true}));
    EXPECT_EQ(m->availableDevices()[2], (AudioInputDevice{"bt-7", "My AirPods Pro", Type::airpods, false, true}));
    EXPECT_TRUE(m->selectedDevice()->isSystemDefault());
    EXPECT_FALSE(m->selectedDeviceUID());
  });
  // The default is stored by its own id, not as a missing key, although selectedDeviceUID reports
  // nothing for it.
  EXPECT_EQ(f.defaults.stringForKey(key), "system_default");
  EXPECT_EQ(f.input->lastCategoryOptions(), 44u);
  EXPECT_TRUE(f.logs.has("Found 2 input devices (plus system default)"));
  EXPECT_TRUE(f.logs.has("Applied audio device: System Default"));
  EXPECT_TRUE(f.logs.has("Audio route change observer installed"));
  f.destroy(m);
}

TEST(AudioDeviceManager, ChoiceSurvivesARestartAndFallsBackWhenGone) {
  Fixture f;
  auto m = f.make();
  f.loop.run([&] { m->selectDevice(m->availableDevices()[2]); });
  EXPECT_EQ(f.defaults.stringForKey(key), "bt-7");
  EXPECT_EQ(f.input->preferred, f.pods);
  EXPECT_TRUE(f.logs.has("Selected audio device: My AirPods Pro (airpods)"));
  f.destroy(m);

  // Cleared by hand so that the check below proves the restarted manager set the port itself.
  f.input->preferred.reset();
  auto restored = f.make();
  f.loop.run([&] { EXPECT_EQ(restored->selectedDeviceUID(), "bt-7"); });
  EXPECT_EQ(f.input->preferred, f.pods);
  EXPECT_TRUE(f.logs.has("Restored saved audio device: My AirPods Pro"));

  // Switched off: the route change refreshes and falls back.
  f.input->inputs = std::vector<AudioPortDescription>{f.builtIn};
  // The input list was shortened first, because the refresh that follows this notice reads it
  // again and has to find "bt-7" missing.
  f.input->postRoute(2);
  f.settle();
  f.loop.run([&] { EXPECT_TRUE(restored->selectedDevice()->isSystemDefault()); });
  EXPECT_TRUE(f.logs.has("Audio route changed: oldDeviceUnavailable"));
  EXPECT_TRUE(f.logs.has("Selected device disconnected, falling back to default"));
  EXPECT_EQ(f.defaults.stringForKey(key), "system_default");
  // Falling back also withdraws the preferred port, so the session is free to choose.
  EXPECT_FALSE(f.input->preferred);
  f.input->postRoute(5);
  f.input->postRoute(std::nullopt);  // no reason: still refreshes
  f.settle();
  EXPECT_TRUE(f.logs.has("Audio route changed: unknown(5)"));
  f.destroy(restored);

  // The saved id is put back while its port is still absent: the constructor reads "bt-7", the
  // refresh overwrites the key with the default, and the restore finds no match.
  f.defaults.set(platform::PropertyListValue(std::string("bt-7")), key);
  auto without = f.make();
  EXPECT_TRUE(f.logs.has("Saved device not found (UID: bt-7), using default"));
  EXPECT_EQ(f.defaults.stringForKey(key), "system_default");
  f.destroy(without);
}

TEST(AudioDeviceManager, SelectionRuleAndFailures) {
  Fixture f;
  auto m = f.make();
  f.loop.run([&] {
    // Construction has already set the preferred input once, so later checks compare against this
    // count, not zero.
    int before = f.input->calls("setPreferredInput");
    m->setSelectedDevice(AudioInputDevice::systemDefault());  // same id: nothing
    EXPECT_EQ(f.input->calls("setPreferredInput"), before);
    m->setSelectedDevice(std::nullopt);  // cleared: key removed, preferred input untouched
    EXPECT_FALSE(f.defaults.contains(key));
    EXPECT_EQ(f.input->calls("setPreferredInput"), before);

    // setSelectedDevice does not check the list: an unknown device is saved and selected, and only
    // applying it fails, with a warning.
    m->setSelectedDevice(AudioInputDevice{"ghost", "Ghost Mic", Type::usb, false, true});
    EXPECT_TRUE(f.logs.has("Could not find matching port for device: Ghost Mic"));
    EXPECT_EQ(f.defaults.stringForKey(key), "ghost");
    try {
      m->selectDevice(AudioInputDevice{"ghost2", "Ghost", Type::usb, false, true});
      // Reached only if selectDevice did not throw.
      ADD_FAILURE();
    } catch (const AudioDeviceError& e) {
      EXPECT_EQ(e.kind(), AudioDeviceError::Kind::deviceNotFound);
    }
    // Saving comes before applying, so the refused port leaves "mic-1" both selected and stored.
    f.input->failures["setPreferredInput"] = "refused";
    m->setSelectedDevice(m->availableDevices()[1]);
    EXPECT_TRUE(f.logs.has("Failed to set preferred input: refused"));
    EXPECT_EQ(f.defaults.stringForKey(key), "mic-1");  // the choice stays
  });
  f.destroy(m);

  Fixture none;
  // No list at all, unlike the empty list further down: the manager offers only the system default
  // and selects nothing.
  none.input->inputs.reset();
  none.input->failures["setCategory"] = "no server";
  auto empty = none.make();
  none.loop.run([&] {
    ASSERT_EQ(empty->availableDevices().size(), 1u);
    EXPECT_FALSE(empty->selectedDevice());
  });
  EXPECT_TRUE(none.logs.has("Failed to activate audio session: no server"));
  EXPECT_TRUE(none.logs.has("No available audio inputs"));
  none.destroy(empty);

  Fixture zero;
  // An empty list still counts as a listing, so the refresh runs to its end and reports 0 devices.
  zero.input->inputs = std::vector<AudioPortDescription>{};
  auto z = zero.make();
  EXPECT_TRUE(zero.logs.has("Found 0 input devices (plus system default)"));
  zero.destroy(z);
}

}  // namespace
}  // namespace orvale
