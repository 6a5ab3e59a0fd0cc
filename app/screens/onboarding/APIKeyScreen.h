#pragma once
// The fourth page: a first cloud provider (OpenAI or Gemini), its key (and for Gemini the
// Google Cloud project its speech recogniser needs), a check of the key, then Next, which
// stores the key, or a skip. Every exit makes the chosen provider the transcription,
// translation and Power Mode provider.

#include "app/providers/APIKeyCheck.h"
#include "app/screens/onboarding/FreeProviderOption.h"
#include "app/screens/onboarding/OnboardingServices.h"
#include "platform/Published.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvale {

class SharedSettings;

// The page's state, shared with a running key check, which outlives nothing but finishes on
// whatever the page holds by then.
struct APIKeyPageState : platform::ObservableObject {
  platform::Published<FreeProviderOption> selectedProvider{this, FreeProviderOption::openAI};
  platform::Published<std::string> apiKey{this, ""};
  platform::Published<std::string> googleProjectId{this, ""};
  platform::Published<bool> isValidating{this, false};
  platform::Published<bool> isValid{this, false};
  platform::Published<bool> showError{this, false};
  platform::Published<bool> contentVisible{this, false};
  platform::Published<bool> isTextFieldFocused{this, false};
  // Next was pressed before the key was tested: the check runs, and the page moves on when it
  // ends unless the provider refused the key.
  platform::Published<bool> continueAfterCheck{this, false};
  // The models the last successful check listed, and the key it checked: Next stores them
  // with that key, whenever it comes.
  std::optional<APIKeyModels> checkedModels;
  std::string checkedKey;
};

struct APIKeyScreen {
  std::function<void()> onContinue;
  SharedSettings* settings = nullptr;
  std::shared_ptr<OnboardingServices> services;

  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
