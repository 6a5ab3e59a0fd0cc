/*
 * Turns a request for a screen into a node. The table comes from the runtime's environment or from
 * a process-wide standard one, and each show method then tests its own slot: a filled slot is
 * called with the inputs moved into it, an empty one yields a placeholder page. Because an empty
 * std::function tests false, a table may be filled in part.
 */
#include "app/screens/RootScreens.h"

#include "app/tethra/quickstart/TethraQuickStartSheet.h"

#include <stdexcept>

namespace orvale {

using namespace ui;

// Slots not assigned here stay empty, so their show methods give placeholders; assigning a builder
// is all it takes to switch one over.
RootScreens RootScreens::standard() {
  RootScreens r;
  r.tethraQuickStart = [](ui::Context& c, std::optional<TethraApp> app, RootScreens::SessionStarted done) {
    return c.view(TethraQuickStartSheet{std::move(app), std::move(done)});
  };
  return r;
}

const RootScreens& RootScreens::of(Context& ctx) {
  // A static, because the function returns a reference: the fallback has to live on after the
  // call.
  static const RootScreens fallback = standard();
  try {
    return ctx.environmentObject<RootScreens>();
  } catch (const std::logic_error&) {
    return fallback;  // no table installed: this build's screens
  }
}

namespace {

// A screen that is not built yet. Presented (a sheet, a cover, a pushed page) it has a close
// button, as nothing on it leads anywhere: without one a cover would hold the user for good.
struct PlaceholderScreen {
  std::string name;
  Node body(Context& ctx) const {
    Node page = VStack({Spacer()}).navigationTitle(name).accessibilityIdentifier("placeholder." + name);
    if (ctx.environment().isPresented) {
      // The button's action runs after body has returned, so it holds its own copy of dismiss
      // instead of reaching through ctx.
      auto dismiss = ctx.environment().dismiss;
      page.toolbar("topBarTrailing", Button([dismiss] { dismiss(); }, Text("Close").fontWeight("semibold"))
                                         .accessibilityIdentifier("placeholder.close"));
    }
    return NavigationStack(std::move(page));
  }
};

}  // namespace

// Wrapping the struct in a view puts off its body until a Context is at hand, which is where it
// learns whether it was presented.
Node RootScreens::placeholder(const std::string& name) { return ui::view(PlaceholderScreen{name}); }

Node RootScreens::showHistory(Context& ctx) const { return history ? history(ctx) : placeholder("HistoryView"); }
Node RootScreens::showPowerTab(Context& ctx) const { return powerTab ? powerTab(ctx) : placeholder("PowerTabView"); }
Node RootScreens::showSettings(Context& ctx) const { return settings ? settings(ctx) : placeholder("SettingsView"); }
Node RootScreens::showMeetingRecording(Context& ctx) const {
  return meetingRecording ? meetingRecording(ctx) : placeholder("MeetingRecordingView");
}
// On the placeholder path the callback is dropped, so onSessionStarted never runs there.
Node RootScreens::showTethraQuickStart(Context& ctx, std::optional<TethraApp> preselectedApp, SessionStarted onSessionStarted) const {
  return tethraQuickStart ? tethraQuickStart(ctx, std::move(preselectedApp), std::move(onSessionStarted))
                          : placeholder("TethraQuickStartSheet");
}
// Closing the placeholder does not call onComplete: only a builder receives it, and a caller must
// not count on it otherwise.
Node RootScreens::showContextCapture(Context& ctx, std::function<void()> onComplete) const {
  return contextCapture ? contextCapture(ctx, std::move(onComplete)) : placeholder("ContextCaptureSheet");
}
Node RootScreens::showShareImport(Context& ctx, std::string shareId, std::optional<SharedContentType> contentType) const {
  return shareImport ? shareImport(ctx, std::move(shareId), contentType) : placeholder("ShareImportView");
}
Node RootScreens::showKeyboardActionOverlay(Context& ctx) const {
  return keyboardActionOverlay ? keyboardActionOverlay(ctx) : placeholder("KeyboardActionOverlay");
}
Node RootScreens::showProviderEditor(Context& ctx, AIProviderConfig config, bool isEditing,
                                     std::function<void(AIProviderConfig)> onSave, std::function<void()> onDelete) const {
  return providerEditor ? providerEditor(ctx, std::move(config), isEditing, std::move(onSave), std::move(onDelete))
                        : placeholder("AIProviderEditorSheet");
}
Node RootScreens::showContextEditor(Context& ctx, ConversationContext context, bool isNew,
                                    std::function<void(ConversationContext)> onSave, std::function<void()> onDelete) const {
  return contextEditor ? contextEditor(ctx, std::move(context), isNew, std::move(onSave), std::move(onDelete))
                       : placeholder("ContextEditorSheet");
}

}  // namespace orvale
