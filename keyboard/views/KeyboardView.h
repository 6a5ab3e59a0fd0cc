#pragma once
// The keyboard's root view: the voice face (dictation controls around the main button) and the
// typing face side by side, switched by a swipe or their buttons; above them one wheel picker
// at a time and, while a Tethra dictation records or finishes, the streaming overlay. The face
// shown is kept under "lastKeyboardMode" and reported to the controller, which resizes the
// keyboard.

#include "keyboard/KeyboardDisplayMode.h"
#include "keyboard/KeyboardPickerMode.h"
#include "keyboard/KeyboardViewModel.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <memory>
#include <utility>

namespace orvale::platform {
class UserDefaults;
}

namespace orvale::keyboard {

struct KeyboardView {
  std::shared_ptr<KeyboardViewModel> viewModel;
  std::shared_ptr<platform::UserDefaults> sharedDefaults;  // where the face is kept; none: not kept
  std::function<void()> onNextKeyboard;
  std::function<void(KeyboardDisplayMode)> onModeChange;
  std::function<void()> onRefreshHeight;
  KeyboardDisplayMode initialDisplayMode = KeyboardDisplayMode::voice;

  static constexpr double kSwipeMinimumDistance = 10;
  static constexpr double kSwipeThreshold = 50;
  static constexpr double kSwipePredictedThreshold = 200;
  static constexpr double kRubberBand = 0.3;
  static constexpr double kDefaultWidth = 375;  // until the page has measured the keyboard

  static bool shouldShowStatusBanner(const KeyboardProcessingStatus& status);
  static bool shouldShowStreamingOverlay(const KeyboardViewModel& vm);
  // The horizontal offsets of the voice and the typing face for a keyboard `width` wide.
  static std::pair<double, double> faceOffsets(KeyboardDisplayMode mode, double dragOffset, double width);

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale::keyboard
