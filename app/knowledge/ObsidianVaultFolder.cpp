/*
 * Turns a vault's title into one folder directly inside the notes folder, and checks on disk that
 * the folder really is there. A new vault goes through make, which names, creates and checks its
 * folder; a vault recorded earlier goes through writableRoot, which repeats those rules on the
 * stored path. Both rely on folderName for the allowed names and on one shared check that refuses
 * links. Nothing is kept between calls, so the environment and the disk are read afresh.
 */
#include "app/knowledge/ObsidianVaultFolder.h"

#include "platform/text/Text.h"

#include <cstdlib>
#include <system_error>

namespace orvale {

namespace fs = std::filesystem;

// Unset, empty and not an existing folder all give nullopt, so callers have one "no notes folder"
// case. The folder itself may be a link, since is_directory follows links.
std::optional<fs::path> ObsidianVaultFolder::notesFolder() {
  const char* notes = std::getenv(kNotesFolderVariable);
  if (notes == nullptr || *notes == '\0') return std::nullopt;
  std::error_code ec;
  if (!fs::is_directory(notes, ec)) return std::nullopt;
  return fs::path(notes);
}

// "../x" becomes "..-x" and then "x"; "/abs" becomes "-abs" and then "abs"; ".." loses everything
// and gives kUntitledName.
std::string ObsidianVaultFolder::folderName(std::string_view title) {
  std::string name;
  name.reserve(title.size());
  for (char c : title) {
    const auto u = static_cast<unsigned char>(c);
    name += (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) ? '-' : c;
  }
  // Leading dots would make "..", "." or a hidden folder; trailing ones and spaces are dropped
  // by other systems the notes may be synced to.
  const auto first = name.find_first_not_of(" .-");
  name = first == std::string::npos ? std::string() : name.substr(first);
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  // The cut can leave a space or dot at the new end, so the trim runs again after it. The result
  // then passes through folderName unchanged, which writableRoot depends on.
  name = std::string(platform::text::prefix(name, kMaxNameCharacters));
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  return name.empty() ? std::string(kUntitledName) : name;
}

namespace {

// `folder` is a real folder (not a link) whose parent is `notes`.
void checkObsidianVaultFolder(const fs::path& folder, const fs::path& notes) {
  std::error_code ec;
  // symlink_status does not follow a link, so a link to a folder is refused here.
  const auto status = fs::symlink_status(folder, ec);
  if (ec || !fs::is_directory(status))
    throw ObsidianVaultFolderError("The vault's folder " + folder.filename().string() + " is not a folder in the notes folder");
  std::error_code realError, parentError;
  // Both sides are resolved before comparing, so a notes folder reached through a link still
  // matches its own child.
  const auto real = fs::canonical(folder, realError);
  const auto parent = fs::canonical(notes, parentError);
  if (realError || parentError || real.parent_path() != parent)
    throw ObsidianVaultFolderError("The vault's folder " + folder.filename().string() + " is not a folder in the notes folder");
}

}  // namespace

fs::path ObsidianVaultFolder::make(const fs::path& notes, std::string_view title) {
  const fs::path folder = notes / folderName(title);
  std::error_code ec;
  // A folder that already exists is no error and is reused; the check below decides whether what
  // stands there is acceptable.
  fs::create_directory(folder, ec);
  if (ec) throw ObsidianVaultFolderError("Cannot make the vault's folder " + folder.filename().string() + ": " + ec.message());
  checkObsidianVaultFolder(folder, notes);
  return folder;
}

fs::path ObsidianVaultFolder::writableRoot(const fs::path& recorded, const std::optional<fs::path>& notes) {
  std::error_code ec;
  const fs::path localPath = recorded.has_filename() ? recorded : recorded.parent_path();  // "Vault/" is "Vault"
  if (notes) {
    // Only a folder directly inside the notes folder, by name: what an older download recorded
    // from a published title ("../x", "/abs", the notes folder itself) is refused.
    std::error_code parentError, baseError;
    const auto parent = fs::weakly_canonical(localPath.parent_path(), parentError);
    const auto base = fs::canonical(*notes, baseError);
    // A name folderName would change, such as ".hidden", is refused as well.
    const auto name = localPath.filename();
    if (parentError || baseError || parent != base || name.empty() || name == "." || name == ".." ||
        folderName(name.string()) != name.string())
      throw ObsidianVaultFolderError("The vault's folder is not in the notes folder " + notes->string());
    // A dangling link counts as existing here, so nothing is created through it and the check
    // below refuses it.
    if (!fs::exists(fs::symlink_status(localPath, ec))) fs::create_directory(localPath, ec);
    if (ec) throw ObsidianVaultFolderError("Cannot make the vault's folder " + name.string() + ": " + ec.message());
    checkObsidianVaultFolder(localPath, *notes);
    return fs::canonical(localPath);
  }
  // Without a notes folder, an existing folder anywhere is accepted with its links resolved, and
  // nothing is created.
  const auto root = fs::canonical(localPath, ec);
  if (ec || !fs::is_directory(root, ec))
    throw ObsidianVaultFolderError("The vault's folder " + localPath.string() + " does not exist");
  return root;
}

}  // namespace orvale
