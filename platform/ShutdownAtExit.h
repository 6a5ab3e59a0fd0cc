#pragma once
// The end of a process's shared work. Declared first in `main`, a ShutdownAtExit ends the
// shared pool and the main loop (MainLoop.h) whichever way main returns: after main's other
// objects have gone and before static objects are destroyed, so no job or handler runs, or is
// destroyed, in the middle of their destruction.

#include <chrono>

namespace orvale::platform {

// The shared pool finishes the jobs it has (and those they queue) for at most `grace`, then
// takes no more and waits for the running ones; whatever is left on the pool and on the main
// loop (handlers, timers, suspended coroutines) is then dropped unrun. Called once on the main
// thread at the end of the process, after the main loop's run has returned; later calls do
// nothing, and neither the loop nor the pool runs anything afterwards. (Defined beside the two
// contexts it ends, in MainLoop.cpp.)
void endSharedWork(std::chrono::milliseconds grace = std::chrono::seconds(5));

class ShutdownAtExit {
public:
  ShutdownAtExit() = default;
  ~ShutdownAtExit() { endSharedWork(); }
  ShutdownAtExit(const ShutdownAtExit&) = delete;
  ShutdownAtExit& operator=(const ShutdownAtExit&) = delete;
};

}  // namespace orvale::platform
