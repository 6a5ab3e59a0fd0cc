/*
 * Builds the typing face: it loads a settings snapshot into a store kept by the context, asks
 * which panel the view model calls for, and shows either that panel or the stack of toolbar,
 * predictions and keys. Panels close by clearing their flag on the view model, which the body
 * observes, so the next build picks what comes after. Quick settings write into the same store,
 * and their closing triggers a fresh load followed by a height refresh.
 */
#include "keyboard/views/TypingKeyboardView.h"

#include "core/ui/KeyboardHaptics.h"
#include "keyboard/KeyboardViewModel.h"
#include "keyboard/panels/ClipboardPanel.h"
#include "keyboard/panels/EmojiGIFPanel.h"
#include "keyboard/panels/ReportTypoPanel.h"
#include "keyboard/panels/SentencePredictionView.h"
#include "keyboard/typing/KeyboardSettings.h"
#include "keyboard/typing/OrvaleBar.h"
#include "keyboard/typing/PredictionRow.h"
#include "keyboard/typing/QWERTYKeyboard.h"
#include "keyboard/typing/QuickSettingsPopover.h"
#include "keyboard/typing/TypingStyle.h"
#include "platform/Published.h"

namespace orvale::keyboard {

using namespace ui;

namespace {

// The snapshot the typing face's children read; replaced whole at each reload.
struct SettingsStore : platform::ObservableObject {
  explicit SettingsStore(KeyboardSettings s) : settings(this, std::move(s)) {}
  platform::Published<KeyboardSettings> settings;
};

Node toolbar(const TypingKeyboardView& v, const KeyboardSizing& sizing) {
  OrvaleBar bar;
  auto vm = v.viewModel;
  bar.viewModel = vm;
  bar.onTranslationTap = v.onTranslationTap;
  bar.onContextTap = v.onContextTap;
  bar.onModeTap = v.onModeTap;
  bar.onTethraTap = v.onTethraTap;
  // The handlers hold the shared pointer by value, so the view model lives at least as long as the
  // bar that calls it.
  bar.onTranscribeTap = [vm] { vm->handleMainAction(); };
  bar.onAIProcessTap = [vm] { vm->startAIProcess(); };
  bar.sizing = sizing;
  bar.services = v.services;
  return view(bar);
}

// The popover edits the snapshot in place; closing it plays nothing (the reload follows).
Node quickSettings(const TypingKeyboardView& v, Context& ctx, SettingsStore* store) {
  QuickSettingsPopover popover;
  // Reads and writes go straight to the store, so the rest of the face works from the edited
  // values. The store is held by raw pointer and has to outlive the popover.
  popover.settings = Binding<KeyboardSettings>([store] { return store->settings.get(); },
                                               [store](KeyboardSettings s) { store->settings = std::move(s); });
  auto vm = v.viewModel;
  popover.viewModel = vm;
  // Clearing the flag is all that closing does here; the change handler on the root sees it go
  // false and does the reload and the height refresh.
  popover.onDismiss = [vm] { vm->showQuickSettings = false; };
  popover.refreshHeight = v.onRefreshHeight;
  popover.parentTimers = ctx.timers();
  popover.services = v.services;
  return view(popover).transition("move(edge: .bottom).combined(opacity)");
}

}  // namespace

// Several flags may be set at once, and the order decides. With emoji and sentence predictions
// both set, the predictions show, and clearing them uncovers the emoji panel.
std::string TypingKeyboardView::panelFor(const KeyboardViewModel& vm) {
  if (vm.showSentencePredictionPanel.get()) return "sentencePredictions";
  if (vm.showQuickSettings.get()) return "quickSettings";
  if (vm.showEmojiPanel.get()) return "emoji";
  if (vm.showClipboardPanel.get()) return "clipboard";
  if (vm.showReportTypoPanel.get()) return "reportTypo";
  return "";
}

Node TypingKeyboardView::body(Context& ctx) const {
  const platform::UserDefaults* suite = services ? services->suite.get() : nullptr;
  // The context keeps the store under this key, so rebuilding the body does not load the settings
  // again; without services the load is given a null suite.
  auto& store = ctx.stateObject<SettingsStore>("keyboardSettings",
                                               [suite] { return std::make_shared<SettingsStore>(KeyboardSettings::load(suite)); });
  auto* storePtr = &store;
  // Captures the store's address, not a copy, so a reload reaches the store the children are built
  // from.
  auto reload = [storePtr, suite] { storePtr->settings = KeyboardSettings::load(suite); };
  const KeyboardSettings& settings = store.settings.get();
  auto vm = viewModel;
  std::vector<Node> content;
  // The comma expression registers the observation before the flags are read, so a flag change
  // builds this body again. With no view model the name is empty and the typing stack is shown.
  const std::string panel = vm ? (ctx.observe(*vm), panelFor(*vm)) : "";
  auto s = services;
  // Makes the closing action for the emoji, clipboard and typo panels: given a pointer to the
  // flag, it returns a handler that plays the light sound and then clears that flag. The other two
  // panels have their own way of closing.
  auto dismissPanel = [vm, s](platform::Published<bool> KeyboardViewModel::*flag) {
    return [vm, s, flag] {
      if (s) s->playSound(KeyboardHaptics::lightSoundID);
      ((*vm).*flag) = false;
    };
  };
  if (panel == "sentencePredictions") {
    content.push_back(view(SentencePredictionView{vm, [vm] { vm->dismissSentencePredictions(); }, services}));
  } else if (panel == "quickSettings") {
    content.push_back(quickSettings(*this, ctx, storePtr));
  } else if (panel == "emoji") {
    content.push_back(view(EmojiGIFPanel{vm, dismissPanel(&KeyboardViewModel::showEmojiPanel), services, nullptr}));
  } else if (panel == "clipboard") {
    content.push_back(view(ClipboardPanel{vm, dismissPanel(&KeyboardViewModel::showClipboardPanel), services}));
  } else if (panel == "reportTypo") {
    content.push_back(view(ReportTypoPanel{vm, dismissPanel(&KeyboardViewModel::showReportTypoPanel), services}));
  } else {
    // One sizing, taken from the theme size, goes to the toolbar, the predictions and the keys, so
    // their measures agree.
    const KeyboardSizing sizing{settings.themeSize};
    if (settings.showOrvaleBar) content.push_back(toolbar(*this, sizing));
    if (settings.showPredictionRow)
      content.push_back(view(PredictionRow{vm, settings, sizing, services}));
    QWERTYKeyboard keys;
    // The keys can be built without a view model, but the text proxy has to be read through it,
    // hence the check.
    if (vm) keys.textDocumentProxy = vm->textDocumentProxy;
    keys.onNextKeyboard = onNextKeyboard;
    keys.viewModel = vm;
    keys.showProgrammableNextToReturn = settings.showProgrammableNextToReturn;
    keys.returnProgrammableAction = settings.returnProgrammableAction;
    keys.sizing = sizing;
    keys.services = services;
    content.push_back(view(keys));
  }
  Node root = VStack(std::move(content), 0)
                  // Nothing inside (a long row of suggestions) widens the face beyond the keyboard.
                  .frameLimits(0, infinity, {}, infinity, "bottom")
                  .clipShape("rectangle")
                  .background(typing::surfaceGrey())
                  .onAppear(reload)
                  .accessibilityIdentifier("typing");
  if (vm)
    root.onChange<bool>(vm->showQuickSettings.get(), [reload, refresh = onRefreshHeight](const bool&, const bool& open) {
      // Opening the popover needs nothing; what follows is for closing.
      if (open) return;
      // The reload goes before the refresh, so the snapshot already holds the new settings when
      // the host is asked to work out the height.
      reload();
      if (refresh) refresh();
    });
  return root;
}

}  // namespace orvale::keyboard
