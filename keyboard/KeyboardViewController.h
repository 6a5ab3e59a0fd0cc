#pragma once
// The keyboard extension's controller: it owns the one view model, hosts the root view, keeps
// the keyboard's height in step with the face shown and the typing settings, hands the host
// field to the view model, and publishes the keyboard's activity flags to the app.
//
// On this platform the keyboard is shown on its own page, under the host field it types into:
// the page's visibility is the keyboard's appearance and disappearance, switching to the next
// keyboard hides it (a button brings it back), and the Full Access switch sits beside the host
// field, kept in the keyboard's own defaults.

#include "keyboard/FocusedAppSource.h"
#include "keyboard/HostTextField.h"
#include "keyboard/KeyboardDisplayMode.h"
#include "keyboard/KeyboardViewModel.h"
#include "platform/Published.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <memory>

namespace orvale::platform {
class UserDefaults;
}

namespace orvale::keyboard {

class KeyboardViewController : public platform::ObservableObject,
                               public std::enable_shared_from_this<KeyboardViewController> {
public:
  struct Dependencies {
    KeyboardViewModel::Dependencies model;
    std::shared_ptr<platform::UserDefaults> ownDefaults;  // the keyboard's own, beside the app group; may be none
    std::shared_ptr<HostTextField> hostField;
    // Writes the learning still waiting for its delayed save; the shared prediction stores' flush
    // when none is given.
    std::function<void()> flushLearning;
  };

  static constexpr double kVoiceHeight = 260;
  static constexpr double kTypingHeight = 313, kCompactTypingHeight = 263;
  static constexpr double kToolbarHeight = 60, kCompactToolbarHeight = 36;
  static constexpr double kPredictionRowHeight = 36, kCompactPredictionRowHeight = 26;
  static constexpr double kHeightAnimationDuration = 0.25;
  static constexpr std::string_view kHasFullAccessKey = "hasFullAccess";

  static std::shared_ptr<KeyboardViewController> create(Dependencies dependencies);

  std::shared_ptr<KeyboardViewModel> viewModel;
  KeyboardDisplayMode currentDisplayMode = KeyboardDisplayMode::voice;
  // The height constraint's constant; every change is animated over kHeightAnimationDuration.
  platform::Published<double> height{this, 0};
  // How many height animations ran (each re-applies the constant, also an unchanged one).
  int heightAnimations = 0;
  platform::Published<bool> keyboardShown{this, true};
  platform::Published<bool> fullAccess{this, false};

  const std::shared_ptr<HostTextField>& hostField() const { return hostField_; }
  const std::shared_ptr<FocusedAppSource>& otherApps() const { return otherApps_; }
  // The keyboard types into other apps (IBus), before viewDidLoad: the view model's field is
  // theirs from now on, and the page shows which app has focus instead of its own field.
  void typeIntoOtherApps(std::shared_ptr<FocusedAppSource> source);
  const std::shared_ptr<platform::UserDefaults>& sharedDefaults() const { return shared_; }
  KeyboardDisplayMode initialDisplayMode() const { return initialMode_; }

  void viewDidLoad();
  void viewWillAppear();
  void viewWillDisappear();
  // The user changed the field on the page: the proxy goes to the view model again.
  void textDidChange();
  void updateActivityFlags();
  double keyboardHeight(KeyboardDisplayMode mode) const;
  void updateHeight(KeyboardDisplayMode mode);
  void refreshHeight();
  bool hasFullAccess() const { return fullAccess.get(); }
  void setHasFullAccess(bool on);
  // The next keyboard takes over: this one is hidden until `showKeyboard`.
  void advanceToNextInputMode();
  void showKeyboard();
  // The page showing the keyboard became visible or hidden.
  void setPageVisible(bool visible);
  bool isAppeared() const { return appeared_; }

  // The page: the host field, the Full Access switch, and the keyboard (or the button that
  // brings it back).
  ui::Builder scene();

private:
  explicit KeyboardViewController(Dependencies dependencies);
  std::optional<std::string> sharedString(std::string_view key) const;
  void animateHeight(double to);
  void updateVisibility();
  void log(std::string message, std::string_view category) const;
  // Any change of the field's text, by the user, the host or an insertion through the proxy
  // (a dictation, a pasted clip): the typing context, and with it the suggestions, follow.
  void fieldDidChange();
  // The page's field goes to the view model, unless the keyboard types into other apps.
  void handFieldToViewModel();

  std::shared_ptr<platform::UserDefaults> shared_;
  std::shared_ptr<platform::UserDefaults> own_;
  std::shared_ptr<HostTextField> hostField_;
  std::shared_ptr<FocusedAppSource> otherApps_;
  KeyboardViewModel::Logger log_;
  KeyboardDisplayMode initialMode_ = KeyboardDisplayMode::voice;
  bool pageVisible_ = false;
  bool appeared_ = false;
  std::function<void()> flushLearning_;
  platform::ScopedConnection fieldConnection_;
  platform::ScopedConnection editConnection_;
};

}  // namespace orvale::keyboard
