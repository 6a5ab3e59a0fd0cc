#pragma once
// Work split into runs done side by side on the shared pool, for a caller that waits for the
// whole (a search, a bulk decode). The caller does runs itself while helpers posted to the pool
// take others; it waits only for runs a helper has begun, so the answer comes even when every
// pool thread is busy (or the pool no longer runs anything) and the caller may itself be a pool
// thread. A helper that starts after every run was taken touches nothing of the caller's.

#include <cstddef>
#include <functional>

namespace orvale::platform {

// Starts one helper elsewhere; empty: on the shared pool.
using PostHelper = std::function<void(std::function<void()>)>;

// Calls `run(0)` … `run(runs - 1)`, each exactly once, on this thread and on up to `runs - 1`
// helpers, and returns when all are done. The first exception a run throws is rethrown here
// once every run has ended.
void splitOverPool(std::size_t runs, const std::function<void(std::size_t run)>& run, const PostHelper& post = {});

// How many runs work of this size is worth: one per `grain` units, at least one, at most `most`
// (0: the machine's cores).
std::size_t runsFor(std::size_t work, std::size_t grain, std::size_t most = 0);

}  // namespace orvale::platform
