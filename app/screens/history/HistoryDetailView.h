#pragma once
// One record in a large sheet with its own stack, "Details": what the record produced (the
// final text with the raw one, the text before an edit with its instructions, or a
// prediction's typing context and suggestions), a copy button, and below a tab selector its
// timing, providers, prompts and costs. It starts on "Timing" each time it opens.

#include "core/models/TranscriptionRecord.h"
#include "platform/ui/Runtime.h"

namespace orvale {

class CoreDataManager;

struct HistoryDetailView {
  TranscriptionRecord record;
  CoreDataManager* records = nullptr;  // where an edit's parent is looked up; shared() when none

  static constexpr double kCopiedSeconds = 2.0;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
