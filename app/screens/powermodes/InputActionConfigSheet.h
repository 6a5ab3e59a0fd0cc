#pragma once
// The configuration sheet of one input action: its label, the section of its kind and the
// Required switch. Every change goes straight into the bound action; Cancel only closes the
// sheet (keeping the edits), Done plays the success haptic and reports to the presenter, which
// closes it.

#include "core/models/InputAction.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

class SharedSettings;

struct InputActionConfigSheet {
  ui::Binding<InputAction> action;
  std::function<void()> onDone;

  // The banner of a kind without settings; none for the kinds with a section of their own.
  static std::optional<std::string_view> bannerText(InputActionType type);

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

  ui::Node body(ui::Context& ctx) const;

  // The kinds' sections.
  ui::Node memorySection() const;
  ui::Node knowledgeBaseSection() const;
  ui::Node vaultSection(const SharedSettings& settings) const;
  ui::Node urlSection() const;
  ui::Node fileTypeSection() const;
  ui::Node shortcutSection() const;
  ui::Node webhookSection(const SharedSettings& settings) const;
  ui::Node screenContextSection() const;
};

}  // namespace orvale
