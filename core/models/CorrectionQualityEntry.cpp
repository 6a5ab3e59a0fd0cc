/*
 * Turns correction log entries into JSON text and back. Both writing paths share one builder that
 * fixes the member order: a single entry becomes a Json value, a list becomes the text of the
 * whole file. Reading parses the text, requires an array and hands each element to the
 * single-entry reader, so one bad element throws and no partial log is returned.
 */
#include "core/models/CorrectionQualityEntry.h"

#include "platform/json/JSONCoding.h"

namespace orvale {

using namespace platform::json;

namespace {

// nlohmann's default object keeps its members sorted; the file keeps the declared order.
nlohmann::ordered_json ordered(const CorrectionQualityEntry& e) {
  nlohmann::ordered_json j;
  j["id"] = e.id.uuidString();
  j["timestamp"] = platform::secondsSinceReferenceDate(e.timestamp);
  j["originalWord"] = e.originalWord;
  j["correctedWord"] = e.correctedWord;
  j["contextBefore"] = e.contextBefore;
  j["contextAfter"] = e.contextAfter;
  j["language"] = e.language;
  j["cursorPosition"] = e.cursorPosition;
  // An empty optional leaves its member out instead of writing null; the same holds for
  // "skipReason" and "comment".
  if (e.type) j["type"] = std::string(platform::rawValue(*e.type));
  if (e.skipReason) j["skipReason"] = std::string(platform::rawValue(*e.skipReason));
  j["rating"] = std::string(platform::rawValue(e.rating));
  if (e.comment) j["comment"] = *e.comment;
  return j;
}

}  // namespace

// Text is the bridge from the ordered type to Json. dump() throws on a string that is not valid
// UTF-8, here and in encodeFile.
Json CorrectionQualityEntry::toJSON() const { return Json::parse(ordered(*this).dump()); }

CorrectionQualityEntry CorrectionQualityEntry::fromJSON(const Json& j) {
  if (!j.is_object()) throwTypeMismatch(j, "an object");
  ObjectReader r(j);
  CorrectionQualityEntry e;
  e.id = r.required<platform::UUID>("id");
  e.timestamp = r.required<platform::Date>("timestamp");
  e.originalWord = r.required<std::string>("originalWord");
  e.correctedWord = r.required<std::string>("correctedWord");
  e.contextBefore = r.required<std::string>("contextBefore");
  e.contextAfter = r.required<std::string>("contextAfter");
  e.language = r.required<std::string>("language");
  e.cursorPosition = r.required<std::int64_t>("cursorPosition");
  // Overwrites the default of autocorrected: without a "type" member the optional ends up empty,
  // and encoding the entry again omits it.
  e.type = r.optional<CorrectionType>("type");
  e.skipReason = r.optional<CorrectionSkipReason>("skipReason");
  e.rating = r.required<CorrectionQualityRating>("rating");
  e.comment = r.optional<std::string>("comment");
  return e;
}

std::string CorrectionQualityEntry::encodeFile(const std::vector<CorrectionQualityEntry>& entries) {
  // Made an array explicitly, since a default-constructed value would dump as null for an empty
  // list instead of [].
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const auto& e : entries) array.push_back(ordered(e));
  return array.dump();
}

std::vector<CorrectionQualityEntry> CorrectionQualityEntry::decodeFile(std::string_view contents) {
  const Json j = Json::parse(contents);
  // Looping over a JSON object visits its values, so without this check {} would pass as an empty
  // log.
  if (!j.is_array()) throwTypeMismatch(j, "an array");
  std::vector<CorrectionQualityEntry> out;
  out.reserve(j.size());
  for (const auto& element : j) out.push_back(fromJSON(element));
  return out;
}

}  // namespace orvale
