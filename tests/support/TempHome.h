#pragma once
// A fresh ORVALE_HOME-style folder for one test, removed afterwards.

#include "platform/store/Containers.h"

#include <filesystem>

namespace orvale::testing {

class TempHome {
public:
  TempHome();
  // A home whose app-group container can hold a Unix socket (its path fits `sun_path`): the
  // build folder's when short enough, else the system's temporary folder. `below` leaves room
  // for that many more characters of path under the home (a folder the test makes there).
  static TempHome forSockets(std::size_t below = 0);
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return path_; }
  platform::ContainerPaths paths() const { return platform::ContainerPaths(path_); }

private:
  explicit TempHome(const std::filesystem::path& root);
  std::filesystem::path path_;
};

}  // namespace orvale::testing
