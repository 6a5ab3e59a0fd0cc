/*
 * Finds the folder of the program's data files once, then resolves names inside it. The search
 * runs on the first call of `Bundle::main` and starts from the executable's own path; `url` then
 * builds a path part by part and returns it only for a regular file.
 */
#include "platform/Bundle.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace orvale::platform {

namespace fs = std::filesystem;

namespace {
// How far above the program a build tree's root may be (build/<config>/<folder>/program).
constexpr int kFoldersAbove = 4;

// The environment's folder is taken without checking that it exists, and an empty variable counts
// as unset. When nothing is found, the result is relative to the working directory.
fs::path locateResources() {
  if (const char* env = std::getenv("ORVALE_RESOURCES"); env != nullptr && *env != '\0') return fs::path(env);
  std::error_code ec;
  const fs::path folder = Bundle::programFolder();
  if (folder.empty()) return fs::path("resources");
  if (fs::path beside = folder / "resources"; fs::is_directory(beside, ec)) return beside;
  if (fs::path installed = folder.parent_path() / "share" / "orvale" / "resources"; fs::is_directory(installed, ec))
    return installed;
  fs::path at = folder;
  // From /src/build/debug/app the loop tries /src/build/debug, /src/build and then /src, and it
  // stops early at the root.
  for (int i = 0; i < kFoldersAbove && at != at.root_path(); ++i) {
    at = at.parent_path();
    if (fs::path candidate = at / "resources"; fs::is_directory(candidate, ec)) return candidate;
  }
  return fs::path("resources");
}
}  // namespace

fs::path Bundle::programFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

Bundle& Bundle::main() {
  // Initialised once, so a later change of the variable has no effect.
  static Bundle bundle(locateResources());
  return bundle;
}

std::optional<fs::path> Bundle::url(std::string_view name, std::string_view ext, std::string_view subdirectory) const {
  const std::string file = std::string(name) + "." + std::string(ext);
  if (file.find('/') != std::string::npos) return std::nullopt;
  fs::path folder = folder_;
  for (const auto& part : fs::path(subdirectory)) {
    // Appending an absolute part would replace the whole path built so far.
    if (part == ".." || part.is_absolute() || part == "/") return std::nullopt;
    if (!part.empty() && part != ".") folder /= part;
  }
  fs::path p = folder / file;
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  return p;
}

}  // namespace orvale::platform
