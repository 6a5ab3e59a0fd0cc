#pragma once
// A fresh ORVALE_HOME-style folder for one test, removed afterwards.

#include "platform/Containers.h"

#include <filesystem>

namespace orvale::testing {

class TempHome {
public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return path_; }
  platform::ContainerPaths paths() const { return platform::ContainerPaths(path_); }

private:
  std::filesystem::path path_;
};

}  // namespace orvale::testing
