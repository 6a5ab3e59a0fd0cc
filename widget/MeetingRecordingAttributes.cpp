/*
 * Formats, codes and hashes the meeting activity's data. Both fromJSON methods read the same keys
 * that toJSON writes, so a value survives the round trip between processes, and a key renamed on
 * one side alone makes decoding throw.
 */
#include "widget/MeetingRecordingAttributes.h"

#include "platform/json/JSONCoding.h"

#include <cstdio>
#include <functional>

namespace orvale::widget {

using platform::json::Json;
using platform::json::ObjectReader;
using platform::json::ObjectWriter;

std::string MeetingRecordingAttributes::ContentState::formattedDuration() const {
  const long long e = elapsedSeconds;
  const long long hours = e / 3600, minutes = (e % 3600) / 60, seconds = e % 60;
  char buf[48];
  // For 3725 seconds the parts are 1, 2 and 5, giving "1:02:05"; 3599 stays below the limit and
  // gives "59:59". Hours are not padded or capped.
  if (e >= 3600)
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", hours, minutes, seconds);
  else
    std::snprintf(buf, sizeof buf, "%02lld:%02lld", minutes, seconds);
  return buf;
}

Json MeetingRecordingAttributes::ContentState::toJSON() const {
  // Keys in the order the app writes them: elapsedSeconds, isPaused, statusText.
  return ObjectWriter().set("elapsedSeconds", elapsedSeconds).set("isPaused", isPaused).set("statusText", statusText).take();
}

MeetingRecordingAttributes::ContentState MeetingRecordingAttributes::ContentState::fromJSON(const Json& j) {
  ObjectReader r(j);
  return ContentState{r.required<std::int64_t>("elapsedSeconds"), r.required<bool>("isPaused"),
                      r.required<std::string>("statusText")};
}

Json MeetingRecordingAttributes::toJSON() const { return ObjectWriter().set("meetingTitle", meetingTitle).take(); }

MeetingRecordingAttributes MeetingRecordingAttributes::fromJSON(const Json& j) {
  ObjectReader r(j);
  return MeetingRecordingAttributes{r.required<std::string>("meetingTitle")};
}

}  // namespace orvale::widget

std::size_t std::hash<orvale::widget::MeetingRecordingAttributes::ContentState>::operator()(
    const orvale::widget::MeetingRecordingAttributes::ContentState& s) const noexcept {
  // Covers the same three fields that the defaulted == compares, so equal states hash alike. Each
  // step mixes in shifts of the running value, which makes the order of the fields matter.
  std::size_t h = std::hash<std::int64_t>{}(s.elapsedSeconds);
  h ^= std::hash<bool>{}(s.isPaused) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  h ^= std::hash<std::string>{}(s.statusText) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h;
}
