/*
 * Classifies audio inputs, supplies their display texts, and converts them to and from JSON.
 * Detection looks at the name first and falls back on the transport, which is then dropped: only
 * the resulting device type is stored, written and hashed. The display texts come from a table
 * indexed by that type.
 */
#include "core/models/AudioInputDevice.h"

#include "platform/json/JSONCoding.h"

#include <algorithm>
#include <cctype>

namespace orvale {

using DeviceType = AudioInputDevice::DeviceType;
using TransportType = AudioInputDevice::TransportType;

namespace {
struct TypeInfo {
  std::string_view displayName, iconName;
};
// The rows must follow the declaration order of DeviceType, because the enum value is the index:
// continuity is 3 and so gives "iPhone". A new type needs a row at the same position.
const TypeInfo& info(DeviceType type) {
  static const TypeInfo table[] = {
      {"Built-in", "laptopcomputer"}, {"AirPods", "airpodspro"}, {"Bluetooth", "headphones"}, {"iPhone", "iphone"},
      {"USB", "mic.fill"},            {"Virtual", "waveform"},   {"Unknown", "questionmark.circle"},
  };
  return table[static_cast<std::size_t>(type)];
}

// No transport maps to airpods; that type can only come from the name.
DeviceType typeForTransport(TransportType t) {
  switch (t) {
    case TransportType::builtIn: return DeviceType::builtIn;
    case TransportType::bluetooth: return DeviceType::bluetooth;
    case TransportType::continuity: return DeviceType::continuity;
    case TransportType::usb: return DeviceType::usb;
    case TransportType::virtual_: return DeviceType::virtual_;
    case TransportType::unknown: return DeviceType::unknown;
  }
  return DeviceType::unknown;
}

// "airpods" is ASCII, so an ASCII case-insensitive search finds it in any UTF-8 name.
bool containsAirPods(std::string_view name) {
  // Must stay lower case, since only the characters of the name are folded before the comparison.
  constexpr std::string_view needle = "airpods";
  auto it = std::search(name.begin(), name.end(), needle.begin(), needle.end(), [](char a, char b) {
    // The cast matters for UTF-8 names: bytes above 127 may be negative as char, and std::tolower
    // is undefined for negative values other than EOF.
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
  return it != name.end();
}
}  // namespace

std::string_view displayName(DeviceType type) { return info(type).displayName; }
std::string_view iconName(DeviceType type) { return info(type).iconName; }

const AudioInputDevice& AudioInputDevice::systemDefault() {
  static const AudioInputDevice device{std::string(systemDefaultId), "System Default", DeviceType::builtIn, true, true};
  return device;
}

AudioInputDevice AudioInputDevice::detectType(std::string id, std::string name, TransportType transportType,
                                              bool isDefault) {
  // The type is worked out before the next line moves the name away.
  DeviceType type = containsAirPods(name) ? DeviceType::airpods : typeForTransport(transportType);
  return AudioInputDevice{std::move(id), std::move(name), type, isDefault, true};
}

Json AudioInputDevice::toJSON() const {
  return platform::json::ObjectWriter()
      .set("id", id)
      .set("name", name)
      .set("deviceType", deviceType)
      .set("isDefault", isDefault)
      .set("isAvailable", isAvailable)
      .take();
}

AudioInputDevice AudioInputDevice::fromJSON(const Json& j) {
  platform::json::ObjectReader r(j);
  // Braced initialisers are evaluated left to right, so the fields are read in this order, which
  // must also match the member order of the struct.
  return AudioInputDevice{r.required<std::string>("id"), r.required<std::string>("name"),
                          r.required<DeviceType>("deviceType"), r.required<bool>("isDefault"),
                          r.required<bool>("isAvailable")};
}

}  // namespace orvale

// Covers the same five fields as operator==, so equal devices hash alike.
std::size_t std::hash<orvale::AudioInputDevice>::operator()(const orvale::AudioInputDevice& d) const noexcept {
  std::size_t h = std::hash<std::string>{}(d.id);
  // Folds each value into the running hash together with shifted copies of it, so that the order
  // of the fields affects the result.
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(std::hash<std::string>{}(d.name));
  mix(std::hash<std::string_view>{}(orvale::platform::rawValue(d.deviceType)));
  // Packs both flags into one value. Where bool hashes to 0 or 1, default and available gives 3,
  // default alone 2, available alone 1 and neither 0.
  mix(std::hash<bool>{}(d.isDefault) * 2 + std::hash<bool>{}(d.isAvailable));
  return h;
}
