#pragma once
// The strip above the keys: the quick-settings button, the word suggestions for the text
// before the cursor (after an offer to undo the last autocorrection, when there is one) and
// the programmable button. Changes of the text refresh it after a 150 ms pause; a taken
// suggestion replaces the word being typed (or follows a space) and is reported with the ones
// passed over.

#include "keyboard/KeyboardSizing.h"
#include "keyboard/typing/AutocorrectUndo.h"
#include "keyboard/typing/KeyboardSettings.h"
#include "keyboard/typing/TypingServices.h"
#include "platform/ui/Runtime.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvale::platform {
class TextDocumentProxy;
}

namespace orvale::keyboard {

class KeyboardViewModel;

struct PredictionRow {
  std::shared_ptr<KeyboardViewModel> viewModel;
  KeyboardSettings settings;
  KeyboardSizing sizing;
  std::shared_ptr<const TypingServices> services;

  static constexpr double kDebounce = 0.15;
  static constexpr double kFollowUp = 0.05;

  // The second-to-last space-separated piece (the last is dropped even after a space).
  static std::optional<std::string> previousWordOf(std::string_view text);
  // The characters a taken suggestion deletes from the text before the cursor.
  static std::size_t acceptanceDeletionLength(const std::optional<std::string>& before, PredictionType type);
  // The entries of `shown` whose text differs from the taken one (case-sensitive), in order.
  static std::vector<std::string> rejectedTexts(const std::vector<Prediction>& shown, const std::string& accepted);
  // The edit of a taken suggestion: false (nothing done) for an empty text or without a proxy.
  static bool insertPrediction(const Prediction& p, platform::TextDocumentProxy* proxy);
  // A suggestion taken from `shown` (offered after `previousWord`): the click, the report of it
  // and of the ones passed over, the edit and the view model's new typing context. The row's
  // buttons and the IBus candidate window both take suggestions this way.
  static void accept(const Prediction& p, const std::vector<Prediction>& shown, const std::optional<std::string>& previousWord,
                     KeyboardViewModel& viewModel, platform::TextDocumentProxy& proxy, const TypingServices& services);

  ui::Node body(ui::Context&) const;
};

// The row's programmable button: a click, a log line and the action's view-model calls.
struct ProgrammableButton {
  ProgrammableButtonAction action = ProgrammableButtonAction::aiSparkles;
  std::shared_ptr<KeyboardViewModel> viewModel;
  KeyboardSizing sizing;
  std::shared_ptr<const TypingServices> services;

  void performAction() const;
  ui::Node body(ui::Context&) const;
};

}  // namespace orvale::keyboard
