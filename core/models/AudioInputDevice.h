#pragma once
// One selectable audio input (built-in microphone, headset, USB interface, ...).

#include "platform/RawEnum.h"
#include "platform/json/JSONFwd.h"

#include <functional>
#include <string>
#include <string_view>

namespace orvale {

using platform::json::Json;

struct AudioInputDevice {
  enum class DeviceType { builtIn, airpods, bluetooth, continuity, usb, virtual_, unknown };

  // The physical transport of an input, as the audio layer classifies it; never stored.
  enum class TransportType { builtIn, bluetooth, continuity, usb, virtual_, unknown };

  std::string id;  // the audio layer's identifier, or "system_default"
  std::string name;
  DeviceType deviceType = DeviceType::unknown;
  bool isDefault = false;
  bool isAvailable = false;

  bool operator==(const AudioInputDevice&) const = default;

  static constexpr std::string_view systemDefaultId = "system_default";
  static const AudioInputDevice& systemDefault();
  bool isSystemDefault() const { return id == systemDefaultId; }

  // An available device whose kind comes from its name ("airpods" anywhere, any case) or
  // else from its transport.
  static AudioInputDevice detectType(std::string id, std::string name, TransportType transportType, bool isDefault);

  Json toJSON() const;
  static AudioInputDevice fromJSON(const Json& j);
};

// `virtual` is a C++ keyword; the case is spelt `virtual_` and its raw value is "virtual".
ORVALE_RAW_ENUM(AudioInputDevice::DeviceType, {AudioInputDevice::DeviceType::builtIn, "builtIn"},
                {AudioInputDevice::DeviceType::airpods, "airpods"}, {AudioInputDevice::DeviceType::bluetooth, "bluetooth"},
                {AudioInputDevice::DeviceType::continuity, "continuity"}, {AudioInputDevice::DeviceType::usb, "usb"},
                {AudioInputDevice::DeviceType::virtual_, "virtual"}, {AudioInputDevice::DeviceType::unknown, "unknown"})

std::string_view displayName(AudioInputDevice::DeviceType type);
// Symbol name.
std::string_view iconName(AudioInputDevice::DeviceType type);

}  // namespace orvale

template <>
struct std::hash<orvale::AudioInputDevice> {
  std::size_t operator()(const orvale::AudioInputDevice& d) const noexcept;
};
