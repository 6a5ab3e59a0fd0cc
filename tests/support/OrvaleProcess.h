#pragma once
// One run of the built `orvale` executable (beside the test program) on its own home, as a
// user starts it; the test's own ORVALE_HOME and ORVALE_CLOUD_FOLDER never reach it.

#include "tests/support/ChildProcess.h"

#include <filesystem>
#include <string>
#include <vector>

namespace orvale::testing {

class OrvaleProcess : public ChildProcess {
public:
  // `environment` entries ("NAME=value") are added to the test's own environment.
  // Throws std::system_error when it cannot start.
  OrvaleProcess(const std::filesystem::path& home, std::vector<std::string> args, std::vector<std::string> environment = {});

  static std::filesystem::path program();
};

}  // namespace orvale::testing
