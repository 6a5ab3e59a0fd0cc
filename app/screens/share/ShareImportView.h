#pragma once
// The import screen for an item `orvale-share` handed over: what was shared, an optional
// context, a Power Mode and, for audio the provider can separate speakers in, speaker
// separation; then the model's progress, the output choice, the Power Mode run and its
// result. Every rule is the model's; the screen shows its published state and starts its runs.
//
// Leaving the screen in any way (Cancel, Done, Dismiss, or the sheet closed by a swipe) ends
// the model's work and removes the hand-off.

#include "app/share/ShareImportViewModel.h"
#include "core/models/SharedContentType.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvale {

struct ShareImportView {
  ShareImportView(std::string shareId, std::optional<SharedContentType> contentType,
                  std::function<std::shared_ptr<ShareImportViewModel>()> makeModel = {})
      : shareId(std::move(shareId)), contentType(contentType), makeModel(std::move(makeModel)) {}

  std::string shareId;
  std::optional<SharedContentType> contentType;
  // Makes the screen's model the first time it is shown; when empty, the app's own.
  std::function<std::shared_ptr<ShareImportViewModel>()> makeModel;

  ui::Node body(ui::Context& ctx) const;

  // The content-type table.
  struct TypeStyle {
    std::string title, headerSymbol, colour, actionSymbol, actionTitle, typeName;
  };
  static TypeStyle style(SharedContentType type);
  // The phase's symbol in the transcribing view.
  static std::string phaseSymbol(const TranscriptionPhase& phase);
  // "Elapsed: %d:%02d", minutes not carried into hours.
  static std::string elapsedText(double seconds);
  // The non-empty pieces between spaces.
  static std::size_t wordCount(const std::string& text);
  // The first 60 characters, then "..." when there are more.
  static std::string instructionLine(const std::string& instruction);
};

}  // namespace orvale
