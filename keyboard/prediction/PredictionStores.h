#pragma once
// The keyboard's learned prediction data (n-gram counts and prediction feedback) waits up to
// 2 s before it is written. The keyboard calls this when it goes to the background and when it
// ends on SIGINT or SIGTERM, so those last seconds of learning are kept; a normal exit also
// writes them (each store flushes itself then).

#include <cstdlib>

namespace orvale::keyboard {

// Writes what the shared stores have not written yet. Safe from any thread, also once the main
// loop has stopped; does nothing for a store the process never created.
void flushPredictionStores() noexcept;
// Makes the process's exit flush the shared `Store`. Each shared store registers itself once it
// is made, after what it uses, so the exit reaches it while its log and suite are still there.
template <class Store>
void flushAtExit() {
  std::atexit([] {
    if (auto* store = Store::sharedIfCreated()) store->flush();
  });
}

}  // namespace orvale::keyboard
