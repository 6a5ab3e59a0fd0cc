/*
 * Builds the root view's set of state handles, bound either to a view's context or to values of
 * their own. Both factories hand a box-making callable to one template, which supplies each
 * field's first value and key.
 */
#include "app/navigation/RootState.h"

namespace orvale {

namespace {
// One function fills both kinds of state, so the two never list different fields.
template <class Make>
RootState make(Make&& box) {
  // The braces fill the struct by position, so this order must follow the field order in
  // RootState; swapping two of the bool entries would still compile.
  return RootState{box(int{0}, "selectedTab"),
                   box(false, "showRecording"),
                   box(false, "translateOnRecord"),
                   box(false, "showMeetingRecording"),
                   box(false, "showConfigUpdateSheet"),
                   box(std::optional<std::string>{}, "editModeOriginalText"),
                   box(false, "showTethraQuickStart"),
                   box(std::optional<TethraApp>{}, "tethraPreselectedApp"),
                   box(false, "showTethraSetupOverlay"),
                   box(std::string{}, "tethraSetupMessage"),
                   box(false, "showContextCaptureSheet"),
                   box(std::function<void()>{}, "pendingTethraReturn"),
                   box(std::optional<std::string>{}, "pendingShareId"),
                   box(std::optional<SharedContentType>{}, "pendingShareContentType"),
                   box(false, "showShareImport"),
                   box(std::vector<HeldShare>{}, "shareQueue"),
                   box(false, "keyboardNeedsFullAccess"),
                   box(false, "keyboardIsEnabled")};
}
}  // namespace

RootState RootState::in(ui::Context& ctx) {
  // decltype(initial) fixes the box's type, so the optionals, strings and functions above are
  // spelled out as empty objects.
  return make([&ctx](auto initial, const char* key) { return ctx.state<decltype(initial)>(key, std::move(initial)); });
}

RootState RootState::detached() {
  return make([](auto initial, const char*) {
    using T = decltype(initial);
    return ui::State<T>(std::make_shared<T>(std::move(initial)), [] {});
  });
}

}  // namespace orvale
