#pragma once
// The "broadcast" mode of platform_test_child: a screen broadcast as the app hears it, with
// every key and notification name given by the test, so the child needs none of the app's.
//   platform_test_child broadcast HOME SUITE STARTED STOPPED REQUEST COMPLETE ACTIVE_KEY TIME_KEY TEXT_KEY=TEXT [KEY=VALUE]...
// On start it writes ACTIVE_KEY as true, the time as a date under TIME_KEY and each KEY=VALUE
// item (as the "request" mode does) into SUITE, then posts STARTED once it listens. It answers
// each REQUEST at once by writing "TEXT n" (n counting its answers from 1) under TEXT_KEY with
// the time under TIME_KEY, and posting COMPLETE. On kBroadcastStop
// it writes ACTIVE_KEY as false, posts STOPPED, prints "answered n" and ends with 0; after
// kChildLimit without a stop it ends with 3, its keys left as a broadcast that died leaves them.

#include "platform/store/Containers.h"

#include <string>
#include <vector>

namespace orvale::platform::testchild {

// `args` are the words after HOME. Returns the exit status (2 for bad arguments).
int playBroadcastExtension(const ContainerPaths& paths, const std::vector<std::string>& args);

}  // namespace orvale::platform::testchild
