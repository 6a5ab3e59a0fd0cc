#pragma once
// Read first in every translation unit (the precompiled header starts with it).
//
// libstdc++ 12 calls std::get_temporary_buffer, deprecated since C++17, inside std::stable_sort
// and its relatives; clang 19 reports that deprecation at the library's own line whenever our
// code instantiates one of them. The deprecated call is the library's, not ours, so the
// library's headers are read here once with that one warning off: clang judges a warning by
// the pragma state at the line it points to.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
#include <algorithm>
#include <memory>
#pragma clang diagnostic pop
#endif
