#pragma once
// The tokens one language-model call used, as the service's own reply counted them (its
// "usage"): what the call is priced by, where an estimate from the text's length would be off.

#include <cstdint>

namespace orvale {

struct TokenUsage {
  std::int64_t input = 0;
  std::int64_t output = 0;
  bool operator==(const TokenUsage&) const = default;
};

}  // namespace orvale
