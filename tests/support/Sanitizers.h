#pragma once
// Whether this build runs under AddressSanitizer. A case that loads a whole shipped dictionary
// the sanitizers take minutes over, and whose code the rest of its suite already runs under
// them on smaller data, runs in the optimised configuration only.

namespace orvale::testing {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

}  // namespace orvale::testing
