/*
 * Builds the action URL, gives session lengths their label and interval, and classifies recordings
 * by duration and size. The validators return a ValidationResult whose kind says which payload
 * fields count, and its equality follows the same rule.
 */
#include "core/Constants.h"

namespace orvale::Constants {

std::optional<std::string> UnifiedURL::url() {
  return std::string(urlScheme) + "://" + std::string(host);
}

std::string displayName(TethraSessionDuration duration) {
  switch (duration) {
    case TethraSessionDuration::fiveMinutes: return "5 minutes";
    case TethraSessionDuration::fifteenMinutes: return "15 minutes";
    case TethraSessionDuration::oneHour: return "1 hour";
    case TethraSessionDuration::never: return "Never (manual)";
  }
  // Reached only by a value outside the four enumerators, such as a cast integer.
  return "Never (manual)";
}

std::optional<double> timeInterval(TethraSessionDuration duration) {
  // The raw value of never is 0, which would otherwise read as a session of zero seconds.
  if (duration == TethraSessionDuration::never) return std::nullopt;
  return static_cast<double>(platform::rawValue(duration));
}

namespace AudioValidation {

bool ValidationResult::operator==(const ValidationResult& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::tooShort:
    case Kind::tooLong: return duration == o.duration;
    case Kind::fileTooLarge: return sizeMB == o.sizeMB && maxSizeMB == o.maxSizeMB;
    case Kind::valid: return true;
  }
  return true;
}

ValidationResult validateDuration(double duration) {
  if (duration < minDuration) return ValidationResult::tooShort(duration);
  if (duration > maxDuration) return ValidationResult::tooLong(duration);
  return ValidationResult::valid();
}

ValidationResult validateFileSize(std::int64_t bytes) {
  // One byte over, 26'214'401, gives about 25.00000095 MiB.
  if (bytes > maxFileSize) return ValidationResult::fileTooLarge(static_cast<double>(bytes) / 1'048'576.0, 25);
  return ValidationResult::valid();
}

bool shouldWarnDuration(double duration) { return duration > warnDuration && duration <= maxDuration; }

}  // namespace AudioValidation

}  // namespace orvale::Constants
