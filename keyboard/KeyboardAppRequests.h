#pragma once
// What the keyboard asks of the app and reads from it, a part of the view model: the lists the
// app publishes in the app group (its contexts, custom templates, Tethra apps, the
// transcription provider, the pending recordings), the user's selections that go with every
// request (formatting mode, template, language, translation, the active context, edit mode),
// written back for the app, and the requests made by opening the app's `orvale://` URLs (a
// recording, an edit, a translation, a Power Mode, a Tethra session's start and end). It owns
// that state; the view model, which composes it, publishes it under its own names (its facade
// for the views) and announces each change, lends it the app group's suite and the host field,
// and decides when a request goes through the app rather than a running Tethra session.
// Everything runs on the view model's loop.

#include "core/models/FormattingMode.h"
#include "core/models/Language.h"
#include "keyboard/KeyboardAIProviderInfo.h"
#include "keyboard/KeyboardContext.h"
#include "keyboard/KeyboardCustomTemplate.h"
#include "keyboard/KeyboardPowerMode.h"
#include "keyboard/KeyboardTethraApp.h"
#include "platform/Published.h"
#include "platform/UUID.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvale::keyboard {

class KeyboardViewModel;

class KeyboardAppRequests {
public:
  // Hands a URL to the system; true when it was opened.
  using URLOpen = std::function<boost::asio::awaitable<bool>(std::string url)>;

  // A part of `vm`, which announces every change of the state below. Without `openURL` there is
  // no application to ask: nothing opens.
  KeyboardAppRequests(KeyboardViewModel& vm, URLOpen openURL);
  KeyboardAppRequests(const KeyboardAppRequests&) = delete;
  KeyboardAppRequests& operator=(const KeyboardAppRequests&) = delete;

private:
  KeyboardViewModel& vm_;
  platform::ObservableObject* owner_;
  URLOpen openURL_;

public:
  // ---- the selections ----
  platform::Published<FormattingMode> selectedMode{owner_, FormattingMode::raw};
  platform::Published<std::optional<platform::UUID>> selectedCustomTemplateId{owner_, std::nullopt};
  platform::Published<Language> selectedLanguage{owner_, Language::spanish};
  platform::Published<bool> isTranslationEnabled{owner_, false};
  platform::Published<std::optional<KeyboardContext>> activeContext{owner_, std::nullopt};
  platform::Published<bool> isEditModeEnabled{owner_, false};

  // ---- what the app publishes ----
  platform::Published<std::optional<std::string>> lastTranscription{owner_, std::nullopt};
  platform::Published<std::vector<KeyboardPowerMode>> powerModes{owner_, {}};
  platform::Published<std::vector<KeyboardCustomTemplate>> customTemplates{owner_, {}};
  platform::Published<std::optional<KeyboardAIProviderInfo>> transcriptionProvider{owner_, std::nullopt};
  platform::Published<std::vector<KeyboardContext>> contexts{owner_, {}};
  platform::Published<int> pendingAudioCount{owner_, 0};
  platform::Published<std::vector<KeyboardTethraApp>> tethraApps{owner_, {}};

  // Reads the selections and every list again (a suite that cannot be opened reads as empty).
  void load();
  void loadConfiguredProviders();
  void loadCustomTemplates();
  void loadContexts();
  void loadPendingAudioCount();
  void loadTethraApps();
  bool hasProvider() const;
  std::string currentModeName() const;
  std::string modeIcon() const;

  // Stores the mode, the target language and the translation switch for the app.
  void setTranslation();
  void selectContext(const std::optional<KeyboardContext>& context);
  void toggleEditMode();

  // ---- the requests ----
  // A recording through the app with the selections, or with `useEdit` an edit of the field.
  void requestTranscriptionViaApp(bool useEdit);
  void requestEditViaApp();
  void requestTranslation();
  void runPowerMode(const KeyboardPowerMode& mode);
  // Whether a URL can be handed to the system at all.
  bool canOpenURLs() const { return static_cast<bool>(openURL_); }
  // Writes the pending keys to disk first, then opens `url`; the outcome is logged.
  void openURL(const std::string& url);
  void startTethraSessionViaApp(const KeyboardTethraApp& app);
  void endTethraSessionViaApp();

  // The built-in lists, in their order.
  static std::vector<KeyboardContext> presetContexts();
  static std::vector<KeyboardTethraApp> defaultTethraApps();
  // "orvale://tethra?action=start&bundleId=…&app=…[&scheme=…]" with every value encoded.
  static std::string tethraStartURL(const KeyboardTethraApp& app);
};

}  // namespace orvale::keyboard
