#pragma once
// The configuration sheet of one output action: its label, its execution order, the section
// of its kind and the Required switch. Every change goes straight into the bound action;
// Cancel only closes the sheet (keeping the edits), Done plays the success haptic and reports
// to the presenter, which closes it.

#include "core/models/OutputAction.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <optional>
#include <string_view>

namespace orvale {

class SharedSettings;

struct OutputActionConfigSheet {
  ui::Binding<OutputAction> action;
  std::function<void()> onDone;

  // The banner of a kind without settings; none for the kinds with a section of their own.
  static std::optional<std::string_view> bannerText(OutputActionType type);

  ui::Node body(ui::Context& ctx) const;

  // The vault's section (the others are OutputActionConfigSheetSections).
  ui::Node vaultSaveSection(const SharedSettings& settings) const;
};

}  // namespace orvale
