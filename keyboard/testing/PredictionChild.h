#pragma once
// Starts keyboard_prediction_child (built beside the keyboard's tests) and waits for it.

#include "platform/Bundle.h"

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace orvale::testing {

// The child started with these arguments; -1 when it could not start.
inline pid_t startPredictionChild(const std::vector<std::string>& args) {
  std::vector<std::string> all{(platform::Bundle::programFolder() / "keyboard_prediction_child").string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// The child's exit status; -1 when it did not exit normally.
inline int waitForPredictionChild(pid_t pid) {
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace orvale::testing
