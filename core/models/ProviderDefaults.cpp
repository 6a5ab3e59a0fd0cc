/*
 * Converts the per-task engine defaults to and from one JSON object, using the same five keys in
 * both directions so that a written value reads back equal.
 */
#include "core/models/ProviderDefaults.h"

#include "platform/json/JSONCoding.h"

namespace orvale {

using platform::json::Json;
using platform::json::ObjectReader;
using platform::json::ObjectWriter;

Json ProviderDefaults::toJSON() const {
  return ObjectWriter()
      .set("transcription", transcription)
      .set("translation", translation)
      .set("formatting", formatting)
      .set("powerMode", powerMode)
      .set("useLocalWhenOffline", useLocalWhenOffline)
      .take();
}

ProviderDefaults ProviderDefaults::fromJSON(const Json& j) {
  ObjectReader r(j);
  ProviderDefaults d;
  d.transcription = r.optional<ProviderSelection>("transcription");
  d.translation = r.optional<ProviderSelection>("translation");
  d.formatting = r.optional<ProviderSelection>("formatting");
  d.powerMode = r.optional<ProviderSelection>("powerMode");
  // The member's initial value of true does not stand in for a missing key here: `{}` is rejected,
  // while a missing selection is accepted.
  d.useLocalWhenOffline = r.required<bool>("useLocalWhenOffline");
  return d;
}

}  // namespace orvale
