/*
 * Computes the age of a failed recording and converts its record to and from JSON. In memory the
 * audio file is a path, in JSON it is a file URL, and the conversion happens here in both
 * directions. Reading stops with an exception at the first bad field, so a half-read record is
 * never returned.
 */
#include "core/models/PendingAudio.h"

#include "core/models/URLText.h"
#include "platform/json/JSONCoding.h"

namespace orvale {

using namespace platform::json;

double PendingAudio::age(platform::Date now) const {
  // The result keeps fractions of a second and is negative when `now` lies before `createdAt`.
  return platform::secondsSinceReferenceDate(now) - platform::secondsSinceReferenceDate(createdAt);
}

Json PendingAudio::toJSON() const {
  // Optional fields without a value leave no key behind.
  return ObjectWriter()
      .set("id", id)
      .set("audioFileURL", urltext::fileURL(audioFileURL))
      .set("createdAt", createdAt)
      .set("duration", duration)
      .set("mode", mode)
      .set("translateEnabled", translateEnabled)
      .set("targetLanguage", targetLanguage)
      .set("customTemplateId", customTemplateId)
      .set("status", status)
      .set("rawTranscription", rawTranscription)
      .set("retryCount", retryCount)
      .set("lastError", lastError)
      .set("lastAttemptAt", lastAttemptAt)
      .take();
}

PendingAudio PendingAudio::fromJSON(const Json& j) {
  ObjectReader r(j);
  PendingAudio p;
  p.id = r.required<platform::UUID>("id");
  auto url = r.required<std::string>("audioFileURL");
  auto path = urltext::filePath(url);
  // A string is not enough: a bare path such as "/tmp/b.m4a" is refused, and the error carries the
  // key and the offending text.
  if (!path) throw DecodingError("audioFileURL", "not a file URL: \"" + url + "\"");
  p.audioFileURL = std::move(*path);
  p.createdAt = r.required<platform::Date>("createdAt");
  p.duration = r.required<double>("duration");
  p.mode = r.required<FormattingMode>("mode");
  p.translateEnabled = r.required<bool>("translateEnabled");
  p.targetLanguage = r.optional<Language>("targetLanguage");
  p.customTemplateId = r.optional<platform::UUID>("customTemplateId");
  p.status = r.required<PendingAudioStatus>("status");
  p.rawTranscription = r.optional<std::string>("rawTranscription");
  // Required although the member has a default, so a record without a count is refused instead of
  // starting at 0.
  p.retryCount = r.required<std::int64_t>("retryCount");
  p.lastError = r.optional<std::string>("lastError");
  p.lastAttemptAt = r.optional<platform::Date>("lastAttemptAt");
  return p;
}

}  // namespace orvale
