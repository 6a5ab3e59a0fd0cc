#pragma once
// One autocorrect decision of the keyboard, or one missed correction the user reported, as
// the correction-quality log keeps it: written by the keyboard, rated by the app's review.

#include "platform/text/Dates.h"
#include "platform/RawEnum.h"
#include "platform/UUID.h"
#include "platform/json/JSONFwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

enum class CorrectionType { autocorrected, skipped, reported };
ORVALE_RAW_ENUM(CorrectionType, {CorrectionType::autocorrected, "autocorrected"}, {CorrectionType::skipped, "skipped"},
                {CorrectionType::reported, "reported"})

// Why a proposed correction was not applied. The keyboard writes only the first two.
enum class CorrectionSkipReason { personalDictionary, ignoredCorrection, noSuggestion, other };
ORVALE_RAW_ENUM(CorrectionSkipReason, {CorrectionSkipReason::personalDictionary, "personal_dictionary"},
                {CorrectionSkipReason::ignoredCorrection, "ignored_correction"},
                {CorrectionSkipReason::noSuggestion, "no_suggestion"}, {CorrectionSkipReason::other, "other"})

enum class CorrectionQualityRating { pending, good, bad };
ORVALE_RAW_ENUM(CorrectionQualityRating, {CorrectionQualityRating::pending, "pending"},
                {CorrectionQualityRating::good, "good"}, {CorrectionQualityRating::bad, "bad"})

struct CorrectionQualityEntry {
  platform::UUID id = platform::UUID::random();
  platform::Date timestamp;
  std::string originalWord;   // as typed
  std::string correctedWord;  // applied, proposed, or (reported) the word wanted
  std::string contextBefore;  // up to five words before the word
  std::string contextAfter;   // the keyboard always writes ""
  std::string language;       // keyboard language code
  std::int64_t cursorPosition = 0;  // characters before the cursor
  // The keyboard always writes it; a record without one (older writers) is an autocorrection.
  std::optional<CorrectionType> type = CorrectionType::autocorrected;
  std::optional<CorrectionSkipReason> skipReason;  // only on skipped entries
  CorrectionQualityRating rating = CorrectionQualityRating::pending;
  std::optional<std::string> comment;  // the reviewer's; never the keyboard's

  bool operator==(const CorrectionQualityEntry&) const = default;

  // The members in the file's order ("id", "timestamp", ... "rating", "comment"); the id in
  // upper case, the timestamp in seconds since 2001, absent optionals left out.
  platform::json::Json toJSON() const;
  // Strict: a missing required member or an unknown raw value throws DecodingError.
  static CorrectionQualityEntry fromJSON(const platform::json::Json& j);

  // The whole log file: one compact JSON array in the members' order.
  static std::string encodeFile(const std::vector<CorrectionQualityEntry>& entries);
  // Throws DecodingError (or a JSON parse error) when any entry does not decode.
  static std::vector<CorrectionQualityEntry> decodeFile(std::string_view contents);
};

// The log's file name, directly in the app-group container.
inline constexpr std::string_view correctionQualityLogFileName = "correction_quality_log.json";

}  // namespace orvale
