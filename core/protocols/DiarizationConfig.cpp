/*
 * Converts the diarization options to and from JSON and hashes them. The key names in the writer
 * and the reader must stay the same for a round trip to give an equal value.
 */
#include "core/protocols/DiarizationConfig.h"

#include "platform/json/JSONCoding.h"

#include <functional>

namespace orvale {

using platform::json::Json;

Json DiarizationConfig::toJSON() const {
  platform::json::ObjectWriter w;
  w.set("minSpeakers", minSpeakers);
  w.set("maxSpeakers", maxSpeakers);
  w.set("includeWordTimestamps", includeWordTimestamps);
  w.set("confidenceThreshold", confidenceThreshold);
  return w.take();
}

DiarizationConfig DiarizationConfig::fromJSON(const Json& j) {
  platform::json::ObjectReader r(j);
  DiarizationConfig c;
  c.minSpeakers = r.optional<int>("minSpeakers");
  c.maxSpeakers = r.optional<int>("maxSpeakers");
  // Throws a DecodingError when the key is missing; the other three keys may be absent.
  c.includeWordTimestamps = r.required<bool>("includeWordTimestamps");
  c.confidenceThreshold = r.optional<double>("confidenceThreshold");
  return c;
}

}  // namespace orvale

std::size_t std::hash<orvale::DiarizationConfig>::operator()(const orvale::DiarizationConfig& c) const noexcept {
  std::size_t h = 0;
  // Each step depends on the hash so far, so bounds 2 and 4 mix differently from 4 and 2.
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  // An absent bound mixes 0; adding 1 keeps a present 0 apart from it where `std::hash<int>`
  // returns the number itself.
  mix(c.minSpeakers ? std::hash<int>{}(*c.minSpeakers) + 1 : 0);
  mix(c.maxSpeakers ? std::hash<int>{}(*c.maxSpeakers) + 1 : 0);
  mix(std::hash<bool>{}(c.includeWordTimestamps));
  mix(c.confidenceThreshold ? std::hash<double>{}(*c.confidenceThreshold) + 1 : 0);
  return h;
}
