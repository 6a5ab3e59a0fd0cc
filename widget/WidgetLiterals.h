#pragma once
// The names through which the widget meets the app. The widget extension links none of the
// app's code, so they are written out here; a test holds them equal to the app's constants.

#include <string_view>

namespace orvale::widget::literals {

inline constexpr std::string_view appGroupIdentifier = "group.marrowfield.orvale";
inline constexpr std::string_view tethraSessionActiveKey = "tethraSessionActive";
inline constexpr std::string_view urlScheme = "orvale";
inline constexpr std::string_view appURL = "orvale://";
inline constexpr std::string_view tethraToggleHost = "tethra-toggle";
inline constexpr std::string_view tethraToggleURL = "orvale://tethra-toggle";
inline constexpr std::string_view meetingURL = "orvale://meeting";
inline constexpr std::string_view powerModeURL = "orvale://powermode-picker";
inline constexpr std::string_view tethraWidgetKind = "TethraWidget";
inline constexpr std::string_view controlKind = "marrowfield.Orvale.OrvaleWidget";
inline constexpr std::string_view logoAsset = "OrvaleLogo";

}  // namespace orvale::widget::literals
