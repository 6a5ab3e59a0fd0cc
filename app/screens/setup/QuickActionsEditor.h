#pragma once
// The editable list of quick actions (the suggestions the app writes from the screen's text):
// rows in `order` (a display sort, never written back), each switchable, editable and
// deletable, and a way to add one of the five kinds. Every change is one write of the whole
// list through the binding; actions are found by id when a row acts.

#include "core/models/QuickAction.h"
#include "platform/ui/Runtime.h"

#include <vector>

namespace orvale {

struct QuickActionsEditor {
  ui::Binding<std::vector<QuickAction>> actions;

  // Narrower than this (a phone-wide window), a row leaves out its handle glyph, which only
  // decorates: its room goes to the texts, so that what each kind does takes two lines at most.
  static constexpr double kNarrowWidth = 360;

  ui::Node body(ui::Context& ctx) const;

  // The actions by ascending `order`, equal orders in list order.
  static std::vector<QuickAction> displayOrder(const std::vector<QuickAction>& actions);
};

}  // namespace orvale
