#include "platform/Bundle.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace orvale::platform {

namespace fs = std::filesystem;

namespace {
fs::path locateResources() {
  if (const char* env = std::getenv("ORVALE_RESOURCES"); env != nullptr && *env != '\0') return fs::path(env);
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    for (const fs::path& candidate : {exe.parent_path() / "resources", exe.parent_path().parent_path() / "share" / "orvale" / "resources"})
      if (fs::is_directory(candidate, ec)) return candidate;
  }
  return fs::path(ORVALE_SOURCE_RESOURCES);
}
}  // namespace

Bundle& Bundle::main() {
  static Bundle bundle(locateResources());
  return bundle;
}

std::optional<fs::path> Bundle::url(std::string_view name, std::string_view ext) const {
  fs::path p = folder_ / (std::string(name) + "." + std::string(ext));
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  return p;
}

}  // namespace orvale::platform
