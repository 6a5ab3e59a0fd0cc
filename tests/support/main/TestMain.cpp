// The test programs' entry point: GoogleTest runs the tests, then the process's shared work
// (the pool's jobs, the main loop's leftovers) ends while static objects still exist, so a
// program whose tests passed also exits cleanly.
#include "platform/ShutdownAtExit.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  orvale::platform::endSharedWork();
  return result;
}
