#pragma once
// The keyboard's learned prediction data (n-gram counts and prediction feedback) waits up to
// 2 s before it is written. The keyboard calls this when it goes to the background and when it
// ends on SIGINT or SIGTERM, so those last seconds of learning are kept; a normal exit also
// writes them (each store flushes itself then).

namespace orvale::keyboard {

// Writes what the shared stores have not written yet. Safe from any thread, also once the main
// loop has stopped; does nothing for a store the process never created.
void flushPredictionStores() noexcept;

}  // namespace orvale::keyboard
