#pragma once
// The panel for a correction the keyboard missed: the word as typed and the word it should
// have been. A report becomes one entry of the correction-quality log (with the words before
// the cursor as its context) and the panel closes 0.3 s later; closing without a report
// writes nothing and keeps the word the view model offered for pre-filling.

#include "keyboard/typing/TypingServices.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <memory>
#include <string_view>

namespace orvale::keyboard {

class KeyboardViewModel;

struct ReportTypoPanel {
  std::shared_ptr<KeyboardViewModel> viewModel;
  std::function<void()> onDismiss;
  std::shared_ptr<const TypingServices> services;  // the suite, the sounds, the quality log, the log

  static constexpr double kCloseDelay = 0.3;

  // Both words, trimmed of spaces and tabs, are there and differ ignoring case.
  static bool canSubmit(std::string_view misspelledWord, std::string_view correctWord);

  ui::Node body(ui::Context&) const;
};

}  // namespace orvale::keyboard
