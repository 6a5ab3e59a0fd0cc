/*
 * Converts the settings records of the on-device engines to and from JSON, and formats a few of
 * their values for display. Each toJSON has a fromJSON that reads the same keys, so a field added
 * to one must be added to the other or it is lost on the next load. Reading starts from a default
 * record and fills it field by field; a missing or malformed required field throws, so no
 * half-read record is returned.
 */
#include "core/models/LocalModelSettings.h"

#include "platform/text/Text.h"
#include "platform/json/JSONCoding.h"

#include <algorithm>

namespace orvale {

using platform::Date;
using platform::json::Json;
using platform::json::ObjectReader;
using platform::json::ObjectWriter;

std::string_view displayName(ParakeetOutputFormat f) {
  return f == ParakeetOutputFormat::text ? "Plain Text" : "JSON";
}

// An unset lastDownloadDate leaves its key out of the object, which is why the reader treats that
// key as optional.
Json WhisperKitSettings::toJSON() const {
  return ObjectWriter()
      .set("selectedModel", selectedModel)
      .set("status", status)
      .set("downloadProgress", downloadProgress)
      .set("downloadedBytes", downloadedBytes)
      .set("lastDownloadDate", lastDownloadDate)
      .set("isEnabled", isEnabled)
      .take();
}

WhisperKitSettings WhisperKitSettings::fromJSON(const Json& j) {
  ObjectReader r(j);
  WhisperKitSettings s;
  s.selectedModel = r.required<WhisperModel>("selectedModel");
  s.status = r.required<LocalModelStatus>("status");
  // A fraction: a stored value outside 0 to 1 reads as the nearer end, and the settings stay.
  s.downloadProgress = r.requiredClamped("downloadProgress", 0.0, 1.0);
  // Unlike the progress, the byte count is taken as stored, without a range check.
  s.downloadedBytes = r.required<std::int64_t>("downloadedBytes");
  s.lastDownloadDate = r.optional<Date>("lastDownloadDate");
  s.isEnabled = r.required<bool>("isEnabled");
  return s;
}

Json ParakeetMLXSettings::toJSON() const {
  return ObjectWriter()
      .set("isEnabled", isEnabled)
      .set("status", status)
      .set("modelId", modelId)
      .set("outputFormat", outputFormat)
      .set("errorMessage", errorMessage)
      .set("downloadProgress", downloadProgress)
      .set("downloadedBytes", downloadedBytes)
      .take();
}

ParakeetMLXSettings ParakeetMLXSettings::fromJSON(const Json& j) {
  ObjectReader r(j);
  ParakeetMLXSettings s;
  s.isEnabled = r.required<bool>("isEnabled");
  s.status = r.required<LocalModelStatus>("status");
  s.modelId = r.required<std::string>("modelId");
  // The stored form is the raw value, so "txt" is accepted and the enumerator name "text" throws.
  s.outputFormat = r.required<ParakeetOutputFormat>("outputFormat");
  s.errorMessage = r.optional<std::string>("errorMessage");
  // A missing key becomes 0 before the clamp, so older records load. A stored 1.7 reads as 1.0 and
  // -0.2 as 0.0.
  s.downloadProgress = std::clamp(r.optional<double>("downloadProgress").value_or(0.0), 0.0, 1.0);
  s.downloadedBytes = r.optional<std::int64_t>("downloadedBytes").value_or(0);
  return s;
}

Json AppleIntelligenceConfig::toJSON() const {
  return ObjectWriter()
      .set("isEnabled", isEnabled)
      .set("isAvailable", isAvailable)
      .set("unavailableReason", unavailableReason)
      .take();
}

AppleIntelligenceConfig AppleIntelligenceConfig::fromJSON(const Json& j) {
  ObjectReader r(j);
  AppleIntelligenceConfig c;
  c.isEnabled = r.required<bool>("isEnabled");
  c.isAvailable = r.required<bool>("isAvailable");
  c.unavailableReason = r.optional<std::string>("unavailableReason");
  return c;
}

std::string DownloadedTranslationLanguage::sizeFormatted() const {
  // The cast comes before the division so that the fraction survives until rounding. 52428800
  // bytes divided by 1048576 gives "50 MB", and 400000 bytes gives "0 MB".
  return platform::text::formatFixed(static_cast<double>(sizeBytes) / 1'048'576.0, 0) + " MB";
}

Json DownloadedTranslationLanguage::toJSON() const {
  return ObjectWriter().set("language", language).set("sizeBytes", sizeBytes).set("isSystem", isSystem).take();
}

DownloadedTranslationLanguage DownloadedTranslationLanguage::fromJSON(const Json& j) {
  ObjectReader r(j);
  DownloadedTranslationLanguage d;
  // An unknown language code throws here, and that ends the reading of the whole list that holds
  // the entry.
  d.language = r.required<Language>("language");
  d.sizeBytes = r.required<std::int64_t>("sizeBytes");
  d.isSystem = r.required<bool>("isSystem");
  return d;
}

Json AppleTranslationConfig::toJSON() const {
  return ObjectWriter().set("isAvailable", isAvailable).set("downloadedLanguages", downloadedLanguages).take();
}

AppleTranslationConfig AppleTranslationConfig::fromJSON(const Json& j) {
  ObjectReader r(j);
  AppleTranslationConfig c;
  c.isAvailable = r.required<bool>("isAvailable");
  // The key must be present even when nothing is downloaded. Order is kept, and it counts when two
  // configurations are compared.
  c.downloadedLanguages = r.required<std::vector<DownloadedTranslationLanguage>>("downloadedLanguages");
  return c;
}

}  // namespace orvale
