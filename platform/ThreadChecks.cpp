// The failure of a threading check: one line on stderr, then abort() (a death test matches
// the line).

#include "platform/ThreadChecks.h"

#include <cstdio>
#include <cstdlib>

namespace orvale::platform::detail {

void threadCheckFailed(const char* rule, std::source_location where) {
  std::fprintf(stderr, "%s broken at %s:%u (%s)\n", rule, where.file_name(), static_cast<unsigned>(where.line()),
               where.function_name());
  std::fflush(stderr);
  std::abort();
}

}  // namespace orvale::platform::detail
