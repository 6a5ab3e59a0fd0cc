#pragma once
// Fixed-decimal number text with a full stop whatever the process locale, rounded to the
// nearest value at the last digit shown: what "%.Nf" writes in the C locale.

#include <string>

namespace orvale {

std::string formatFixed(double value, int decimals);

}  // namespace orvale
