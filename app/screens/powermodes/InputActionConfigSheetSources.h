#pragma once
// The input action sheet's sections of the kinds that gather from a source: memory, the knowledge
// base, the note vaults, a URL and the file types. Each edits the bound action.

#include "core/models/InputAction.h"
#include "platform/ui/Runtime.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

class SharedSettings;

struct InputActionConfigSheetSources {
  ui::Binding<InputAction> action;

  // The file types a file action may allow, in display order: the row label and the identifier.
  struct FileTypeChoice {
    std::string_view label, identifier;
  };
  static const std::vector<FileTypeChoice>& fileTypeChoices();

  // The vault list after a tap on `tapped`: an unset list marks every synced vault, so its first
  // tap writes all the others; otherwise a marked vault leaves the list and an unmarked one is
  // appended. Never unset again.
  static std::vector<platform::UUID> tappedVaults(const std::optional<std::vector<platform::UUID>>& current,
                                                  const std::vector<platform::UUID>& synced, const platform::UUID& tapped);
  // The file types after a tap: a ticked type leaves the list, another is appended (tick order).
  static std::vector<std::string> tappedFileTypes(const std::optional<std::vector<std::string>>& current,
                                                  const std::string& identifier);

  ui::Node memorySection() const;
  ui::Node knowledgeBaseSection() const;
  ui::Node vaultSection(const SharedSettings& settings) const;
  ui::Node urlSection() const;
  ui::Node fileTypeSection() const;
};

}  // namespace orvale
