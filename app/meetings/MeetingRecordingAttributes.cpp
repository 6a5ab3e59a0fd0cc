/*
 * Converts the title and the changing state to and from JSON objects, and hashes the state. Both
 * text forms go through toJSON, so the key names are written in one place per type, and fromJSON
 * has to ask for the same names. The hash covers the three fields that the defaulted equality
 * compares, so equal states hash alike.
 */
#include "app/meetings/MeetingRecordingAttributes.h"

#include "platform/json/JSONCoding.h"

#include <functional>

namespace orvale {

using platform::json::Json;
using platform::json::ObjectReader;
using platform::json::ObjectWriter;

Json MeetingRecordingAttributes::ContentState::toJSON() const {
  return ObjectWriter().set("elapsedSeconds", elapsedSeconds).set("isPaused", isPaused).set("statusText", statusText).take();
}

MeetingRecordingAttributes::ContentState MeetingRecordingAttributes::ContentState::fromJSON(const Json& j) {
  ObjectReader r(j);
  // The braces fill the fields by position, so these reads must stay in the order in which the
  // struct declares them.
  return ContentState{r.required<std::int64_t>("elapsedSeconds"), r.required<bool>("isPaused"),
                      r.required<std::string>("statusText")};
}

std::string MeetingRecordingAttributes::ContentState::jsonText() const { return toJSON().dump(); }

Json MeetingRecordingAttributes::toJSON() const { return ObjectWriter().set("meetingTitle", meetingTitle).take(); }

MeetingRecordingAttributes MeetingRecordingAttributes::fromJSON(const Json& j) {
  ObjectReader r(j);
  return MeetingRecordingAttributes{r.required<std::string>("meetingTitle")};
}

std::string MeetingRecordingAttributes::jsonText() const { return toJSON().dump(); }

}  // namespace orvale

std::size_t std::hash<orvale::MeetingRecordingAttributes::ContentState>::operator()(
    const orvale::MeetingRecordingAttributes::ContentState& s) const noexcept {
  // Combined in field order, as equality compares them.
  std::size_t h = std::hash<std::int64_t>{}(s.elapsedSeconds);
  // The running hash is shifted into each step, so the order of the fields affects the result; the
  // unsigned sums simply wrap.
  h ^= std::hash<bool>{}(s.isPaused) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  h ^= std::hash<std::string>{}(s.statusText) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h;
}
