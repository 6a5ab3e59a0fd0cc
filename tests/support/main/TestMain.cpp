// The test programs' entry point: GoogleTest runs the tests, then the process's shared work
// (the pool's jobs, the main loop's leftovers) ends while static objects still exist, so a
// program whose tests passed also exits cleanly.
//
// A test program that is not given a home of its own (ORVALE_HOME) gets a private one for
// its run. Without it, what the code keeps in the process-wide containers (the shared log,
// temporary files) would go to the user's own data folder, and every test program running
// beside it would share that folder's temporary files.
#include "platform/ShutdownAtExit.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::optional<orvale::testing::TempHome> home;
  if (const char* h = std::getenv("ORVALE_HOME"); h == nullptr || *h == '\0') {
    home.emplace();
    ::setenv("ORVALE_HOME", home->path().c_str(), 1);
  }
  const int result = RUN_ALL_TESTS();
  orvale::platform::endSharedWork();
  return result;
}
