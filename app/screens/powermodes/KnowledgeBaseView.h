#pragma once
// The documents attached to one Power Mode: the store's knowledge documents whose ids are in
// the editor's list, the adding of a new one through the document picker, and the removal of
// one (its chunks from the vector store, its record from the settings store, its id from the
// list). It writes the list through the binding and never the Power Mode itself.

#include "core/knowledge/KnowledgeDocument.h"
#include "core/models/PowerMode.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <memory>
#include <vector>

namespace orvale {

class RAGOrchestrator;
class SharedSettings;

struct KnowledgeBaseView {
  PowerMode powerMode;
  ui::Binding<std::vector<platform::UUID>> documentIds;
  // For tests: the screen's orchestrator and the picker's (new ones with the app's stores when none).
  std::function<std::shared_ptr<RAGOrchestrator>()> makeOrchestrator;

  // The store's documents, in store order, whose ids are in `ids`.
  static std::vector<KnowledgeDocument> attachedDocuments(const std::vector<KnowledgeDocument>& stored, const std::vector<platform::UUID>& ids);
  // A document the picker made: stored, its id added to the list once, a success haptic.
  static void addDocument(SharedSettings& settings, const ui::Binding<std::vector<platform::UUID>>& ids, const KnowledgeDocument& added);
  // "1 document", "N documents".
  static std::string countText(std::size_t n);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
