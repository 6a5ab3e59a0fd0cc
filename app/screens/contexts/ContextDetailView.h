#pragma once
// The overview of one of the user's contexts: how it shapes dictation, its three newest history
// records, its memory and its dates. Making it active and editing it are the list's actions
// (`onSetActive`, `onEdit`); the only thing the screen writes is the context's memory. The
// memory parts follow the stored context; the rest shows the value the list pushed.

#include "core/models/ConversationContext.h"
#include "core/models/TranscriptionRecord.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <vector>

namespace orvale {

class CoreDataManager;

struct ContextDetailView {
  ConversationContext context;
  std::function<void()> onEdit;
  std::function<void()> onSetActive;
  CoreDataManager* records = nullptr;  // CoreDataManager::shared() when none

  // The newest `limit` records of `contextId`, from a list kept newest first.
  static std::vector<TranscriptionRecord> recentRecords(const std::vector<TranscriptionRecord>& history,
                                                        const platform::UUID& contextId, std::size_t limit = 3);
  // The memory sheet's title: the icon when it is text (an emoji), then the name.
  static std::string memoryEditorTitle(const ConversationContext& context);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
