/*
 * Builds the sheet as a tree of ui::Node values: a scrolling column with the vault's name and the
 * text to save, inside a navigation stack whose toolbar carries the two buttons. Nothing is saved
 * here; the work lies in the callbacks of the inputs, which the buttons are given.
 */
#include "app/powermodes/run/ObsidianActionSheetPresenter.h"

namespace orvale {

ui::Node presentObsidianActionSheet(ObsidianActionSheetInputs inputs) {
  using namespace ui;
  // The presenter's callbacks close the sheet after their work.
  auto dismissAfter = [](std::function<void()> action) { return action ? action : [] {}; };
  return NavigationStack(ScrollView(VStack({Text("Vault: " + inputs.targetVault.name).font(Font::subheadline()),
                                            Text("Content Preview").font(Font::headline()),
                                            Text(inputs.content).font(Font::body()).foregroundStyle(Color::secondary())},
                                           12, "leading")
                                        .padding(16)
                                        .maxWidthInfinity("leading"))
                             .navigationTitle("Save to Obsidian")
                             .set("navigationBarTitleDisplayMode", std::string("inline"))
                             .toolbar("cancellationAction", Button("Cancel", dismissAfter(inputs.onCancel)))
                             .toolbar("confirmationAction",
                                      Button("Save", dismissAfter(inputs.onConfirm)).fontWeight("semibold")));
}

}  // namespace orvale
