#pragma once
// Writes one hand-off into the app-group container: the item's file in `shared_content`
// (when it has one) and the shared-defaults keys that describe it, then answers the URL that
// opens the app on it. An item the app has not taken yet is waited for (ShareSlot); then the
// keys replace any earlier hand-off's in one transaction, so nothing stale is read as part of
// this one, and a write that fails leaves the earlier one whole.

#include "platform/store/Containers.h"
#include "share/ShareLiterals.h"

#include <filesystem>
#include <stdexcept>
#include <string>

namespace orvale::share {

// A hand-off that could not be written; what() is the text the user reads.
class ShareFailure : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class ShareHandOff {
public:
  // The hand-off goes into the app group's container under `paths`.
  explicit ShareHandOff(platform::ContainerPaths paths);

  // Copies the open file `fd` (shared as `original`) into `shared_content/<id>.<ext>` and
  // writes the keys of `kind` (audio, image or pdf). Throws ShareFailure.
  std::string saveFile(int fd, const std::filesystem::path& original, literals::Kind kind);
  // Writes the keys of a web address, handed over as given. Throws ShareFailure.
  std::string saveURL(const std::string& address);
  // Writes text inline, or as `<id>.txt` when longer than the inline limit. Throws ShareFailure.
  std::string saveText(const std::string& text);

  // The extension a shared file keeps: its own when it is 1 to 10 ASCII letters or digits
  // (letter case kept), else the kind's default.
  static std::string storedExtension(const std::filesystem::path& original, literals::Kind kind);

private:
  // The shared folder, made when missing; throws ShareFailure(`failurePrefix` + why).
  std::filesystem::path sharedFolder(const std::string& failurePrefix) const;
  // Replaces every hand-off key with the id, the kind, `key` = `value` (when `key` is not
  // empty) and the timestamp, in one transaction. Throws ShareFailure(`failurePrefix` + why).
  void writeKeys(const std::string& id, literals::Kind kind, std::string_view key, const std::string& value,
                 const std::string& failurePrefix) const;

  platform::ContainerPaths paths_;
  std::filesystem::path container_;
};

}  // namespace orvale::share
