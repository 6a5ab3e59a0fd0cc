#pragma once
// The editor of a conversation context, for a new one and for a stored one. It edits a copy of
// every setting and on Save hands the rebuilt context to `onSave`; it stores nothing, deletes
// nothing and closes itself only on Cancel: the host stores, deletes and closes.

#include "app/screens/contexts/ContextEditorDraft.h"
#include "core/models/ConversationContext.h"
#include "platform/ui/Runtime.h"

#include <functional>

namespace orvale {

struct ContextEditorSheet {
  ConversationContext context;
  bool isNew = false;
  std::function<void(ConversationContext)> onSave;
  std::function<void()> onDelete;
  // Pushed onto another screen's stack rather than presented: the stack's Back is its way out,
  // and a Cancel beside it would be a second one.
  bool pushed = false;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
