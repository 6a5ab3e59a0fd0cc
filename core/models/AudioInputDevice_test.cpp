/*
 * Covers reading and writing device records, detecting a type from name and transport, the
 * identity of the system default, and the display texts. The detection cases are a table of name,
 * transport and expected type, so a new rule can be tested by adding a row.
 */
#include "core/models/AudioInputDevice.h"

#include "core/models/ModelTestSupport.h"

using namespace orvale;
using namespace orvale::platform;
using namespace orvale::platform::json;
using orvale::testing::expectAllRejected;
using DeviceType = AudioInputDevice::DeviceType;
using TransportType = AudioInputDevice::TransportType;

TEST(AudioInputDevice, RoundTripsAndRejectsBadRecords) {
  auto d = decodeJSONText<AudioInputDevice>(
      R"({"id":"alsa_input.usb-Focusrite-00","name":"Scarlett 2i2","deviceType":"usb","isDefault":false,"isAvailable":true})");
  EXPECT_EQ(d.deviceType, DeviceType::usb);
  EXPECT_EQ(decode<AudioInputDevice>(d.toJSON()), d);
  EXPECT_EQ(encode(AudioInputDevice::systemDefault())["deviceType"], "builtIn");

  // Reading is strict about presence, type and spelling: a flag may not be left out or given as 0,
  // an identifier may not be a number, and "USB" is not "usb". The enumerator name "virtual_" is
  // refused too, because the stored form is "virtual".
  expectAllRejected<AudioInputDevice>({
      {R"({"id":"x","name":"n","deviceType":"usb","isDefault":false})", "isAvailable"},
      {R"({"id":"x","name":"n","deviceType":"USB","isDefault":false,"isAvailable":true})", "deviceType"},
      {R"({"id":"x","name":"n","deviceType":"virtual_","isDefault":false,"isAvailable":true})", "deviceType"},
      {R"({"id":"x","name":"n","deviceType":"usb","isDefault":0,"isAvailable":true})", "isDefault"},
      {R"({"id":7,"name":"n","deviceType":"usb","isDefault":false,"isAvailable":true})", "id"},
  });
  EXPECT_EQ(fromRawValue<DeviceType>("virtual"), DeviceType::virtual_);
}

TEST(AudioInputDevice, DetectTypeTestsTheNameBeforeTheTransport) {
  struct Case {
    const char* name;
    TransportType transport;
    DeviceType expected;
  };
  // The first and third rows show the name winning, even over a built-in transport. The row for
  // "iPhone Microphone" becomes continuity through its transport; its name plays no part.
  const Case cases[] = {
      {"My AIRPODS Pro", TransportType::bluetooth, DeviceType::airpods},
      {"Studio Headset", TransportType::bluetooth, DeviceType::bluetooth},
      {"AirPods mic (built-in)", TransportType::builtIn, DeviceType::airpods},
      {"Built-in Microphone", TransportType::builtIn, DeviceType::builtIn},
      {"iPhone Microphone", TransportType::continuity, DeviceType::continuity},
      {"Loopback", TransportType::virtual_, DeviceType::virtual_},
      {"Mystery", TransportType::unknown, DeviceType::unknown},
  };
  for (const auto& c : cases) {
    auto d = AudioInputDevice::detectType("id", c.name, c.transport, true);
    EXPECT_EQ(d.deviceType, c.expected) << c.name;
    // Detection takes no availability argument and marks each device it returns as available,
    // while the default flag is passed through from the call.
    EXPECT_TRUE(d.isAvailable);
    EXPECT_TRUE(d.isDefault);
  }
}

TEST(AudioInputDevice, SystemDefaultIdentityIsCaseSensitive) {
  const auto& sys = AudioInputDevice::systemDefault();
  EXPECT_TRUE(sys.isSystemDefault());
  EXPECT_EQ(sys.name, "System Default");
  EXPECT_TRUE(sys.isDefault && sys.isAvailable);
  AudioInputDevice other = sys;
  // Only the identifier decides whether a device is the system default, so changing its case is
  // enough to lose that status although the other fields are unchanged.
  other.id = "System_Default";
  EXPECT_FALSE(other.isSystemDefault());

  AudioInputDevice gone = sys;
  gone.isAvailable = false;
  EXPECT_NE(gone, sys);
  // The two differ only in the last value mixed in, 2 against 3 where bool hashes to 0 or 1. The
  // hash state before that step is the same, so the results must differ.
  EXPECT_NE(std::hash<AudioInputDevice>{}(gone), std::hash<AudioInputDevice>{}(sys));
}

TEST(AudioInputDevice, KindsShowTheirNamesAndSymbols) {
  // The display table has one row for each of these seven types, so a change to this count calls
  // for a change there.
  EXPECT_EQ(allCases<DeviceType>().size(), 7u);
  EXPECT_EQ(displayName(DeviceType::continuity), "iPhone");
  EXPECT_EQ(displayName(DeviceType::builtIn), "Built-in");
  EXPECT_EQ(iconName(DeviceType::airpods), "airpodspro");
  EXPECT_EQ(iconName(DeviceType::unknown), "questionmark.circle");
}
