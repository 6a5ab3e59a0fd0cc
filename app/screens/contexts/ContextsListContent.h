#pragma once
// The conversation contexts: the built-in ones, which a tap switches on or off, the user's own,
// which open their detail screen, their history or the editor, or are deleted after a
// confirmation, the choice of no active context, and the creation of a new one. Everything is
// read live from the settings store and changed through its operations. The list lives inside
// its host's navigation stack (the Power tab, or `ContextsView`), which it pushes onto.

#include "platform/ui/Runtime.h"

namespace orvale {

struct ContextsListContent {
  // The delete confirmation's message for a context's name.
  static std::string deleteMessage(const std::string& name);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
