/*
 * Moves the inputs into an ObsidianActionSheet by position; onConfirm and onCancel share a type,
 * so swapping them would still compile.
 */
#include "app/screens/powermodes/run/ObsidianActionSheetPresenter.h"

#include "app/screens/powermodes/ObsidianActionSheet.h"

namespace orvale {

ui::Node presentObsidianActionSheet(ObsidianActionSheetInputs inputs) {
  return ui::view(ObsidianActionSheet{std::move(inputs.action), std::move(inputs.targetVault), std::move(inputs.content),
                                      std::move(inputs.onConfirm), std::move(inputs.onCancel)});
}

}  // namespace orvale
