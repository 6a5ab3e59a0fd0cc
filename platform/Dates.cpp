#include "platform/Dates.h"

namespace orvale::platform {

double secondsSince1970(Date date) {
  return std::chrono::duration<double>(date.time_since_epoch()).count();
}

Date dateFromSecondsSince1970(double seconds) {
  return Date{std::chrono::round<Date::duration>(std::chrono::duration<double>(seconds))};
}

double secondsSinceReferenceDate(Date date) {
  // Subtract in integer ticks first so that the double keeps the precision of the smaller number.
  auto ticks = date.time_since_epoch() -
               std::chrono::duration_cast<Date::duration>(std::chrono::seconds(static_cast<long long>(kReferenceDateUnixSeconds)));
  return std::chrono::duration<double>(ticks).count();
}

Date dateFromSecondsSinceReferenceDate(double seconds) {
  auto ref = std::chrono::duration_cast<Date::duration>(std::chrono::seconds(static_cast<long long>(kReferenceDateUnixSeconds)));
  return Date{ref + std::chrono::round<Date::duration>(std::chrono::duration<double>(seconds))};
}

}  // namespace orvale::platform
