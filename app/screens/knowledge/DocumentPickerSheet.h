#pragma once
// The sheet that adds one document to a Power Mode's knowledge base: a local file (PDF, text or
// markdown, picked in the file importer) or a trusted HTTPS address. It configures its own
// knowledge-base orchestrator with the OpenAI key each time it appears, runs one ingestion at a
// time behind a progress card, shows every failure in an "Error" alert, and on success hands
// the document to its presenter and closes. It stores nothing itself.

#include "app/knowledge/RAGOrchestrator.h"
#include "core/knowledge/KnowledgeDocument.h"
#include "core/models/PowerMode.h"
#include "platform/ui/FileImport.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

struct DocumentPickerSheet {
  enum class DocumentSourceTab { file, url };

  PowerMode powerMode;
  std::function<void(const KnowledgeDocument&)> onAdd;
  // For tests: the sheet's orchestrator (a new one with the app's stores when none).
  std::function<std::shared_ptr<RAGOrchestrator>()> makeOrchestrator;

  // What the file importer offers: PDF, plain text and markdown.
  static const ui::FileImporterOptions& importerOptions();
  // The address is not empty, parses, and its scheme is exactly "https".
  static bool isValidAddress(std::string_view address);
  // The address parses and the security rules allow its host (an empty host when none).
  static bool isDomainAllowed(std::string_view address);
  // Why the typed address cannot be added (malformed, not HTTPS, domain not allowed), or none
  // (also for an empty text).
  static std::optional<std::string> addressProblem(std::string_view address);
  // The host the domain warning names: "unknown" when the text has none.
  static std::string warningDomain(std::string_view address);
  // `progress` × 100 truncated toward zero, then "%".
  static std::string percentText(double progress);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
