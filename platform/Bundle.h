#pragma once
// The program's own data files (what an app package's resources are on the phone):
// `resources/` shipped beside the program.

#include <filesystem>
#include <optional>
#include <string_view>

namespace orvale::platform {

class Bundle {
public:
  explicit Bundle(std::filesystem::path resourceFolder) : folder_(std::move(resourceFolder)) {}

  // The resources of this program: $ORVALE_RESOURCES when set, else `resources/` beside the
  // executable, in ../share/orvale, or in a folder above it (a build tree links the source
  // tree's folder at its root). Found at run time, so no build carries its clone's paths.
  static Bundle& main();

  // The folder of the running program (where a build puts its sibling programs).
  static std::filesystem::path programFolder();

  // The file `name`.`ext` (in `subdirectory` of the resources when one is given), when it
  // exists. A name or folder that would lead outside the resources finds nothing.
  std::optional<std::filesystem::path> url(std::string_view name, std::string_view ext,
                                           std::string_view subdirectory = {}) const;
  const std::filesystem::path& folder() const { return folder_; }

private:
  std::filesystem::path folder_;
};

}  // namespace orvale::platform
