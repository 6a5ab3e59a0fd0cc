#pragma once
// Debug checks that a call runs where its threading rule says: on its actor's strand
// (platform/Actor.h), or, for a published value, on the main loop (platform/Published.h). A
// failed check names the rule and the caller's place and ends the process, so a fault shows
// where it is made rather than as a rare race later. The checks are built where NDEBUG is not
// defined (the sanitized test build) and cost a thread-local read or two; an optimised build
// has none.

#include <source_location>

#if !defined(NDEBUG)
#define ORVALE_THREAD_CHECKS 1
#else
#define ORVALE_THREAD_CHECKS 0
#endif

namespace orvale::platform::detail {

// Writes "<rule> broken at <file>:<line> (<function>)" to stderr and aborts.
[[noreturn]] void threadCheckFailed(const char* rule, std::source_location where);

// True when the calling thread is known not to be the main loop's: another thread runs the
// main loop (MainLoop::run), or this is a thread of the shared pool not running the main loop's
// work. False when it cannot tell (no thread runs the loop through run(), as in a test that
// drives the loop itself).
bool knownOffMainLoop();

}  // namespace orvale::platform::detail
