#pragma once
// The output action sheet's sections of the kinds that hand the result on: a Shortcut, a webhook,
// a notification, speech, a URL and the chained Power Mode. Each edits the bound action.

#include "core/models/OutputAction.h"
#include "platform/ui/Runtime.h"

namespace orvale {

class SharedSettings;

struct OutputActionConfigSheetSections {
  ui::Binding<OutputAction> action;

  ui::Node shortcutSection() const;
  ui::Node webhookSection(const SharedSettings& settings) const;
  ui::Node notificationSection() const;
  ui::Node speechSection() const;
  ui::Node urlSection() const;
  ui::Node chainSection(const SharedSettings& settings) const;
};

}  // namespace orvale
