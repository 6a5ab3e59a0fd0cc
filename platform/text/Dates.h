#pragma once
// Dates and the two epochs the system stores them in: records count seconds since
// 2001-01-01T00:00:00Z; bare timestamps beside them count seconds since 1970.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace orvale::platform {

using Date = std::chrono::system_clock::time_point;

// 2001-01-01T00:00:00Z in seconds since 1970.
inline constexpr double kReferenceDateUnixSeconds = 978307200.0;

// A date is held in nanoseconds in a signed 64-bit count, which reaches about 292 years either
// side of 1970. The checked readers give nothing for a number outside that range (1e10 seconds,
// a millisecond timestamp read as seconds, infinity, NaN); the plain ones are for numbers the
// caller knows to be in range and clamp anything else to the nearest representable date.

// For dates inside records.
double secondsSinceReferenceDate(Date date);
Date dateFromSecondsSinceReferenceDate(double seconds);
std::optional<Date> checkedDateFromSecondsSinceReferenceDate(double seconds);

// For bare timestamps.
double secondsSince1970(Date date);
Date dateFromSecondsSince1970(double seconds);
std::optional<Date> checkedDateFromSecondsSince1970(double seconds);

// ISO-8601 internet date-time without fractional seconds: "2026-12-01T08:30:00Z" or with a
// "+01:00" style offset. Nothing for any other text.
std::optional<Date> parseISO8601(std::string_view text);
// Always UTC with the designator Z, whole seconds.
std::string formatISO8601(Date date);

}  // namespace orvale::platform
