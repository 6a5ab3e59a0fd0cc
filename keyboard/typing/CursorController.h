#pragma once
// Cursor mode's arithmetic: while it is on, the finger's horizontal travel from where the long
// press began moves the insertion point one character per 15 points. Only whole characters
// are consumed and the rest carries over to the next move, so the cursor follows the finger
// without drift; unconsumed travel under 5 points is ignored.

#include "keyboard/typing/TypingServices.h"
#include "platform/Published.h"
#include "platform/ui/Node.h"

#include <memory>
#include <optional>

namespace orvale::platform {
class TextDocumentProxy;
}

namespace orvale::keyboard {

class CursorController : public platform::ObservableObject, public std::enable_shared_from_this<CursorController> {
public:
  explicit CursorController(std::shared_ptr<const TypingServices> services) : services_(std::move(services)) {}

  std::weak_ptr<platform::TextDocumentProxy> textDocumentProxy;
  platform::Published<bool> cursorModeActive{this, false};
  std::optional<ui::Point> initialDragPosition;
  double accumulatedOffset = 0;
  static constexpr double pointsPerCharacter = 15;
  static constexpr double minimumDragThreshold = 5;

  void activateCursorMode(ui::Point at);
  void updateDrag(double x);
  void deactivateCursorMode();

private:
  std::shared_ptr<const TypingServices> services_;
};

}  // namespace orvale::keyboard
