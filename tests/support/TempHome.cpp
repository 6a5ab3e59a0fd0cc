#include "tests/support/TempHome.h"

#include "platform/UUID.h"

#include <cstdlib>

namespace orvale::testing {

namespace {
std::filesystem::path testRoot() {
  // Under the build folder when CTest runs us, never the shared /tmp of other users.
  if (const char* b = std::getenv("ORVALE_BUILD_DIR"); b != nullptr && *b != '\0')
    return std::filesystem::path(b) / "test-homes";
  return std::filesystem::temp_directory_path() / "orvale-test-homes";
}
}  // namespace

TempHome::TempHome() : TempHome(testRoot()) {}

TempHome::TempHome(const std::filesystem::path& root) : path_(root / platform::UUID::random().uuidString()) {
  platform::ensurePrivateDirectory(path_);
}

TempHome TempHome::forSockets(std::size_t below) {
  // <home>/group.marrowfield.orvale/orvale.sock must fit in the 108 bytes of sun_path.
  constexpr std::size_t kRoom = 107 - (1 + 36) - std::string_view("/group.marrowfield.orvale/orvale.sock").size();
  auto root = testRoot();
  if (root.native().size() + below > kRoom) root = std::filesystem::temp_directory_path() / "orvale-test-homes";
  return TempHome(root);
}

TempHome::~TempHome() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace orvale::testing
