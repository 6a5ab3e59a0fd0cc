// The view model's selections and its requests to the app: loading what the app publishes in
// the app group, the main button, dictation and edits through the app, translation, Power
// Modes, the Return key, and opening the app's URLs.
#include "keyboard/KeyboardViewModel.h"

#include "core/Constants.h"
#include "core/models/AIProvider.h"
#include "core/models/LocalModelSettings.h"
#include "core/networking/URLEncoding.h"
#include "core/services/DarwinNotificationManager.h"
#include "core/ui/KeyboardHaptics.h"
#include "keyboard/AppGroupRecords.h"
#include "keyboard/KeyboardJSON.h"
#include "platform/InputStageTimer.h"
#include "platform/text/Text.h"
#include "platform/store/UserDefaults.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <map>

namespace orvale::keyboard {

namespace asio = boost::asio;
namespace K = Constants::Keys;
namespace KK = Constants::KeyboardKeys;
using Level = LogEntry::LogLevel;

namespace {

// Spells a flag for the log lines and for the translate value in the app's URLs.
const char* requestBoolText(bool b) { return b ? "true" : "false"; }

// Gives the size of a text for the log, where the text itself is not written.
std::string charCount(const std::string& text) { return std::to_string(platform::text::characterCount(text)); }

// The provider identifier as the platform capitalises it: each word's first letter upper
// case, the rest lower case.
std::string capitalized(std::string_view text) {
  std::string out;
  // True at the start and after each whitespace character. "open AI" gives "Open Ai", while
  // "open-ai" gives "Open-ai", as a hyphen does not begin a word.
  bool wordStart = true;
  // Goes by whole characters and not by bytes, so an accented letter is changed as one. Whitespace
  // is copied as it stands.
  for (auto ch : platform::text::characters(text)) {
    auto scalars = platform::text::toScalars(ch);
    const bool space = !scalars.empty() && platform::text::isWhitespaceOrNewline(scalars.front());
    out += space ? std::string(ch) : wordStart ? platform::text::uppercased(ch) : platform::text::lowercased(ch);
    wordStart = space;
  }
  return out;
}

// A fixed id with n in its last byte and zeros before it: presetId(1) ends in 01. Being the same
// on every run, it lets loadContexts match a stored record to its preset.
platform::UUID presetId(int n) {
  std::array<std::uint8_t, 16> bytes{};
  bytes[15] = static_cast<std::uint8_t>(n);
  return platform::UUID(bytes);
}

}  // namespace

std::vector<KeyboardContext> KeyboardViewModel::presetContexts() {
  // The three flags are enterSendsMessage, enterRunsContext and aiAutocorrectEnabled, in that
  // order. They are defaults: loadContexts puts the stored values over them, while name and icon
  // stay as given here.
  return {{presetId(1), "Work", "\xF0\x9F\x92\xBC", true, false, true},
          {presetId(2), "Personal", "\xF0\x9F\x98\x8A", true, false, true},
          {presetId(3), "Creative", "\xE2\x9C\xA8", true, false, false}};
}

std::vector<KeyboardTethraApp> KeyboardViewModel::defaultTethraApps() {
  // Stands in when no app list is stored, or when the stored one is unreadable or empty. Each
  // entry is a bundle id, name, URL scheme and icon.
  return {{"net.whatsapp.WhatsApp", "WhatsApp", "whatsapp://", "message.fill"},
          {"com.apple.MobileSMS", "Messages", "sms://", "message.fill"},
          {"com.apple.mobilemail", "Mail", "mailto://", "envelope.fill"},
          {"com.slack.Slack", "Slack", "slack://", "number"},
          {"org.telegram.Telegram", "Telegram", "telegram://", "paperplane.fill"}};
}

// ---- loading ----

void KeyboardViewModel::refreshState() {
  if (suiteOpen()) {
    // A missing or unknown raw value keeps the mode or language already selected, whereas the
    // translation flag and the last transcription below are taken over as stored.
    if (auto raw = stringValue(K::selectedMode))
      if (auto mode = platform::fromRawValue<FormattingMode>(std::string_view(*raw))) selectedMode = *mode;
    if (auto raw = stringValue(K::selectedTargetLanguage))
      if (auto language = platform::fromRawValue<Language>(std::string_view(*raw))) selectedLanguage = *language;
    isTranslationEnabled = boolValue(K::isTranslationEnabled);
    lastTranscription = stringValue(K::lastTranscription);
  } else {
    // Without the suite these two are reset, so nothing read earlier is offered. The mode and the
    // language keep their values.
    isTranslationEnabled = false;
    lastTranscription = std::nullopt;
  }
  loadConfiguredProviders();
  loadCustomTemplates();
  powerModes = {{platform::UUID::random(), "Research", "magnifyingglass"},
                {platform::UUID::random(), "Email", "envelope.fill"},
                {platform::UUID::random(), "Planner", "calendar"},
                {platform::UUID::random(), "Ideas", "lightbulb.fill"}};
  loadContexts();
  loadPendingAudioCount();
  loadTethraApps();
  refreshTethraSessionState();
}

void KeyboardViewModel::refreshOnAppear() {
  log("Keyboard appeared - refreshing state", "Lifecycle");
  refreshState();
  refreshTethraSessionState();
  log(std::string("After refresh - Tethra active: ") + requestBoolText(isTethraSessionActive.get()));
  startStatusChecks();
}

void KeyboardViewModel::loadConfiguredProviders() {
  // The on-device engine dictation uses (the Whisper or Parakeet model chosen in Default
  // Providers) needs no provider record: once its model is ready and switched on, it is the
  // provider, as the app's home counts it.
  const auto selected = stringValue(K::selectedTranscriptionProvider);
  // A missing or unknown identifier gives no engine, which matches none of the cases below and
  // leads on to the configured records.
  const auto engine = selected ? platform::fromRawValue<AIProvider>(*selected) : std::nullopt;
  if (engine == AIProvider::appleSpeech) {
    // The device's recogniser (chosen in Default Providers) needs no record and no key.
    transcriptionProvider = KeyboardAIProviderInfo{std::string(displayName(AIProvider::appleSpeech)), std::nullopt, true};
    return;
  }
  if (engine == AIProvider::whisperKit) {
    auto whisper = decodeText<WhisperKitSettings>(jsonText(K::whisperKitConfig));
    // A model that is not ready or is switched off does not end the search: control goes on to the
    // configured records, and one of those may become the provider.
    if (whisper && whisper->status == LocalModelStatus::ready && whisper->isEnabled) {
      transcriptionProvider = KeyboardAIProviderInfo{std::string(kOnDeviceWhisperName), std::string(displayName(whisper->selectedModel)), true};
      return;
    }
  } else if (engine == AIProvider::parakeetMLX) {
    auto parakeet = decodeText<ParakeetMLXSettings>(jsonText(K::parakeetMLXConfig));
    if (parakeet && parakeet->status == LocalModelStatus::ready && parakeet->isEnabled) {
      transcriptionProvider = KeyboardAIProviderInfo{std::string(kOnDeviceParakeetName), std::nullopt, true};
      return;
    }
  }
  // Stays empty when no record fits, and the assignment at the end then also clears a provider
  // found by an earlier load.
  std::optional<KeyboardAIProviderInfo> info;
  if (auto list = decodeText<std::vector<SimpleAIProviderConfig>>(jsonText(K::configuredAIProviders))) {
    // The first record that lists "transcription" among its uses is taken, in stored order,
    // whether or not it is usable.
    auto it = std::find_if(list->begin(), list->end(), [](const SimpleAIProviderConfig& c) {
      return std::find(c.usageCategories.begin(), c.usageCategories.end(), "transcription") != c.usageCategories.end();
    });
    // isUsable() ends up as isConfigured, so a provider can be shown by name while hasProvider()
    // still says no.
    if (it != list->end()) info = KeyboardAIProviderInfo{capitalized(it->provider), it->transcriptionModel, it->isUsable()};
  }
  transcriptionProvider = info;
}

bool KeyboardViewModel::hasProvider() const {
  // A record alone is not enough; it must also be configured. handleMainAction opens the setup
  // page while this is false.
  return transcriptionProvider.get() && transcriptionProvider.get()->isConfigured;
}

void KeyboardViewModel::loadCustomTemplates() {
  // A missing or unreadable list gives an empty one, so templates from an earlier load do not
  // stay.
  customTemplates = decodeText<std::vector<SimpleCustomTemplate>>(jsonText(K::customTemplates)).value_or(std::vector<SimpleCustomTemplate>{});
}

void KeyboardViewModel::loadContexts() {
  // Stored records are indexed by id and merged in two passes: first their flags go onto the
  // presets, then the user's own contexts follow.
  std::map<platform::UUID, FullContext> index;
  std::vector<platform::UUID> order;  // first appearance, for a stable listing
  if (auto stored = decodeText<std::vector<FullContext>>(jsonText(K::contexts)))
    for (auto& entry : *stored) {
      if (!index.contains(entry.id)) order.push_back(entry.id);
      // For a repeated id the last record wins but keeps the place of the first: A, B, A2 with A
      // and A2 sharing an id lists A2, then B.
      index.insert_or_assign(entry.id, entry);
    }
  std::vector<KeyboardContext> list = presetContexts();
  for (auto& preset : list)
    if (auto it = index.find(preset.id); it != index.end()) {
      // Each flag falls back to the preset's default on its own, so a record that stores only one
      // of them changes only that one.
      preset.enterSendsMessage = it->second.enterSendsMessage.value_or(preset.enterSendsMessage);
      preset.enterRunsContext = it->second.enterRunsContext.value_or(preset.enterRunsContext);
      preset.aiAutocorrectEnabled = it->second.aiAutocorrectEnabled.value_or(preset.aiAutocorrectEnabled);
    }
  for (const auto& id : order) {
    const FullContext& c = index.at(id);
    // Records marked as presets are not listed again; the first pass has already used their flags.
    if (c.isPreset.value_or(false)) continue;
    list.push_back({c.id, c.name, c.icon, c.enterSendsMessage.value_or(true), c.enterRunsContext.value_or(false),
                    c.aiAutocorrectEnabled.value_or(false)});
  }
  // Stays empty when the stored id is missing, malformed or in none of the contexts, so a context
  // that was deleted does not remain active.
  std::optional<KeyboardContext> active;
  if (auto raw = stringValue(K::activeContextId))
    if (auto id = platform::UUID::parse(*raw))
      for (const auto& c : list)
        if (c.id == *id) {
          // Copied out of the list here, because the list is moved away just below.
          active = c;
          break;
        }
  // The list is set before the active context, so whoever reacts to the new active context already
  // finds it in the list.
  contexts = std::move(list);
  activeContext = active;
}

void KeyboardViewModel::loadPendingAudioCount() {
  auto list = decodeText<std::vector<SimplePendingAudio>>(jsonText(KK::pendingAudioQueue));
  // Only the number of entries is kept. An unreadable queue counts as 0.
  pendingAudioCount = list ? static_cast<int>(list->size()) : 0;
}

void KeyboardViewModel::loadTethraApps() {
  auto list = decodeText<std::vector<KeyboardTethraApp>>(jsonText(K::tethraApps));
  // An empty stored list is treated like a missing one, so there are apps to choose from either
  // way.
  tethraApps = (list && !list->empty()) ? std::move(*list) : defaultTethraApps();
}

// ---- selections ----

std::string KeyboardViewModel::modeIcon() const {
  // A selected template comes before the mode. If its id is no longer among the templates, the
  // mode's icon is used.
  if (auto id = selectedCustomTemplateId.get())
    for (const auto& t : customTemplates.get())
      if (t.id == *id) return t.icon;
  switch (selectedMode.get()) {
    case FormattingMode::raw: return "text.alignleft";
    case FormattingMode::email: return "envelope.fill";
    case FormattingMode::formal: return "briefcase.fill";
    case FormattingMode::casual: return "face.smiling.fill";
  }
  // Covers an enum value outside the listed cases with the same icon as raw.
  return "text.alignleft";
}

void KeyboardViewModel::setTranslation() {
  set(K::selectedMode, std::string(platform::rawValue(selectedMode.get())));
  set(K::selectedTargetLanguage, std::string(platform::rawValue(selectedLanguage.get())));
  set(K::isTranslationEnabled, isTranslationEnabled.get());
}

void KeyboardViewModel::selectContext(const std::optional<KeyboardContext>& context) {
  activeContext = context;
  if (!context) {
    log("KeyboardVM selectContext: clearing context (nil)", "Context", Level::debug);
    // Clearing removes the key, and loadContexts then finds no active context at the next load.
    remove(K::activeContextId);
  } else {
    log("KeyboardVM selectContext: '" + context->name + "'", "Context", Level::debug);
    set(K::activeContextId, context->id.uuidString());
  }
  // Flushed at once, so the app reads the same choice as the keyboard shows.
  synchronize();
}

void KeyboardViewModel::toggleEditMode() {
  isEditModeEnabled = !isEditModeEnabled.get();
  playSound(KeyboardHaptics::firmSoundID);
  log(std::string("Edit mode toggled: ") + requestBoolText(isEditModeEnabled.get()), "Action");
}

// ---- the main button and the requests ----

void KeyboardViewModel::setHasFullAccess(bool on) {
  // Assigned only when the value differs, because an assignment announces a change to the
  // observers.
  if (hasFullAccess.get() != on) hasFullAccess = on;
  // Once access is there, the notice that asked for it has no more reason to stay.
  if (on && showFullAccessNotice.get()) showFullAccessNotice = false;
  // Full Access is turned on once the app is set up, as a rule: the face looks again.
  if (on && !hasProvider()) loadConfiguredProviders();
  if (!on && !clipboard.recent->empty()) clipboard.recent = std::vector<ClipboardItem>{};  // the app's history: see loadClipboardItems
}

// Voice dictation without Full Access: the notice says why nothing starts. A recording already
// running can always be stopped.
bool KeyboardViewModel::dictationNeedsFullAccess() {
  // True tells the caller to stop. The notice has then already been raised, so the caller needs no
  // message of its own.
  if (hasFullAccess.get()) return false;
  log("Voice dictation needs Full Access", "Action", Level::warning);
  showFullAccessNotice = true;
  return true;
}

void KeyboardViewModel::handleMainAction() {
  // The app may have been set up since the keyboard last looked (its page open beside this
  // one): look again before refusing.
  if (!hasProvider()) loadConfiguredProviders();
  // Only a recording that runs in an active session gets past this check without Full Access, so
  // that it can be stopped.
  if (!(isTethraSessionActive.get() && isTethraRecording.get()) && dictationNeedsFullAccess()) return;
  // Comes after the access check: with both missing, the user sees the notice and not the setup
  // page.
  if (!hasProvider()) {
    log("No provider configured, opening setup", "Action");
    openURL("orvale://setup");
    return;
  }
  // Edit mode needs a text to work on. With an empty field the press becomes a normal dictation.
  const bool useEdit = isEditModeEnabled.get() && hasTextInField();
  if (isEditModeEnabled.get() && !useEdit) log("Edit mode enabled but no text in field - using normal transcription", "Action");
  if (isTethraSessionActive.get()) {
    if (isTethraRecording.get()) {
      log("Stopping Tethra recording");
      // The same call begins and ends a dictation; here, with a recording running, it ends it.
      startTethraDictation();
      return;
    }
    // The flag may be out of date, so the session is checked before it is relied on. If it fails,
    // control leaves this block and the request goes through the app.
    if (!verifyTethraSession()) {
      log("Tethra session invalid - falling back to app workflow", "Tethra", Level::warning);
    } else if (!useEdit) {
      log("Using Tethra inline dictation");
      startTethraDictation();
      return;
    } else {
      log("Using Tethra inline edit mode");
      startInlineEdit();
      return;
    }
  }
  // The mode, language and translation flag are stored before the URL is opened, as the app is
  // about to need them.
  setTranslation();
  requestTranscriptionViaApp(useEdit);
  // Waiting makes sense only for dictation, and only when there is a way to open the app; without
  // one, openURL just logs an error.
  if (!useEdit && openURL_) awaitSessionForDictation();
}

void KeyboardViewModel::requestTranscriptionViaApp(bool useEdit) {
  if (useEdit) {
    requestEditViaApp();
    return;
  }
  const bool translate = isTranslationEnabled.get();
  log(std::string("Transcription requested via app (translate: ") + requestBoolText(translate) + ")", "Action");
  // The app used last is stored as the source for the return. Without such a record the source
  // keys stay as they are.
  if (auto app = decodeText<KeyboardTethraApp>(jsonText(K::tethraLastUsedApp))) {
    namespace R = Constants::Record;
    // An app without a scheme removes the key; otherwise the scheme of an earlier app would stand
    // beside this one's name.
    if (app->urlScheme)
      set(R::sourceAppURLScheme, *app->urlScheme);
    else
      remove(R::sourceAppURLScheme);
    set(R::sourceAppName, app->name);
    set(R::sourceAppBundleId, app->bundleId);
    log("Stored source app for auto-return: " + app->name, "Action");
  }
  synchronize();
  std::string url = std::string("orvale://record?translate=") + requestBoolText(translate);
  if (activeContext.get()) url += "&contextId=" + activeContext.get()->id.uuidString();
  if (translate) url += "&target=" + std::string(platform::rawValue(selectedLanguage.get()));
  if (selectedCustomTemplateId.get()) url += "&template=" + selectedCustomTemplateId.get()->uuidString();
  openURL(url);
}

void KeyboardViewModel::requestEditViaApp() {
  // Without a field or a text nothing is stored and the app is not opened.
  if (!proxy()) return;
  auto text = fieldText();
  if (!text) return;
  set(Constants::EditMode::pendingEditText, *text);
  // The app takes the pending text; this record stays with the keyboard, so the edited text
  // replaces the field on its return only while the field still holds what was sent.
  set(Constants::EditMode::tethraEditOriginalText, *text);
  // The app reads the text as soon as it is opened: it must be on disk before the URL goes.
  synchronize();
  log("Edit mode requested (" + charCount(*text) + " chars)", "Action");
  openURL("orvale://edit");
}

void KeyboardViewModel::startInlineEdit() {
  if (!proxy()) return;
  auto text = fieldText();
  if (!text) return;
  set(Constants::EditMode::tethraEditOriginalText, *text);
  set(Constants::EditMode::lastResultWasEdit, true);
  // The original text and the edit mark are flushed before startEdit is posted, as the app may act
  // on it at once.
  synchronize();
  // The recording state is shown without waiting for the app to confirm it.
  isTethraRecording = true;
  // Levels left from the last recording are dropped before polling brings new ones.
  tethraAudioLevels.set({});
  tethraProcessingStatus = "recording";
  startAudioLevelPolling();
  post(Constants::TethraNotifications::startEdit);
  log("Tethra edit started (" + charCount(*text) + " chars)");
}

void KeyboardViewModel::requestTranslation() {
  if (dictationNeedsFullAccess()) return;
  // Switches translation on as a lasting choice: the flag is stored by setTranslation and stays on
  // after this request.
  isTranslationEnabled = true;
  setTranslation();
  synchronize();
  log("Translation requested", "Action");
  std::string url = "orvale://record?translate=true&target=" + std::string(platform::rawValue(selectedLanguage.get()));
  if (activeContext.get()) url += "&contextId=" + activeContext.get()->id.uuidString();
  if (selectedCustomTemplateId.get()) url += "&template=" + selectedCustomTemplateId.get()->uuidString();
  openURL(url);
}

void KeyboardViewModel::runPowerMode(const KeyboardPowerMode& mode) {
  log("Power Mode: " + mode.name, "Action");
  synchronize();
  // Only the id goes into the URL. A UUID has just hex digits and hyphens, so it needs no
  // encoding.
  openURL("orvale://powermode?id=" + mode.id.uuidString() + "&autostart=true");
}

void KeyboardViewModel::insertLastTranscription() {
  auto text = lastTranscription.get();
  if (!text) return;
  log("Inserting last transcription (" + charCount(*text) + " chars)", "Action");
  if (auto p = proxy()) insertAsWords(*p, *text);
}

// True means the key has been dealt with here; false leaves the normal Return to the caller.
bool KeyboardViewModel::handleReturnKey() {
  auto context = activeContext.get();
  if (!context) {
    log("Return: No active context, using normal behavior", "Action");
    return false;
  }
  // Running the context comes before sending. When both flags are set, the newline follows later,
  // from handleAIProcessResult, once the rewritten text is in the field.
  if (context->enterRunsContext) {
    if (auto text = fieldText()) {
      log("Return: Processing with context '" + context->name + "' (" + charCount(*text) + " chars)", "Action");
      startAIProcess();
      return true;
    }
    log("Return: No text to process", "Action");
    // An empty field gives the key back even if enterSendsMessage is set, as that flag is looked
    // at only when the context does not run.
    return false;
  }
  log("Return: Context '" + context->name + "' has enterRunsContext=false", "Action");
  if (context->enterSendsMessage) {
    // The newline is inserted here, so true is returned to keep the caller from adding a second
    // one.
    if (auto p = proxy()) p->insertText("\n");
    return true;
  }
  return false;
}

void KeyboardViewModel::updateTypingContext() {
  // While a hold is open the work is only noted. Several edits in a row then cost one update, made
  // when the last hold ends.
  if (contextHolds_ > 0) {
    contextStale_ = true;
    return;
  }
  platform::InputStageScope stage(platform::InputStage::viewModel);
  auto p = proxy();
  // A missing field and a missing context both count as empty text.
  const std::string before = p ? p->documentContextBeforeInput().value_or("") : "";
  // Each announcement re-renders the views that observe the whole model and restarts the
  // prediction row's pause: an unchanged context is not one.
  const std::string_view context = platform::text::suffix(before, kTypingContextLength);
  // The view points into before, so an own copy is made for the value that outlives this call.
  if (context != currentTypingContext.get()) currentTypingContext = std::string(context);
  // Text after the cursor counts as well: with the cursor at the very start, the field is still
  // not empty.
  const bool hasText = !before.empty() || (p && !p->documentContextAfterInput().value_or("").empty());
  if (hasText != fieldHasText.get()) fieldHasText = hasText;
}

KeyboardViewModel::ContextHold::~ContextHold() {
  // Holds can be nested. With two open, the first to end brings the count from 2 to 1 and returns;
  // the second brings it to 0 and updates, if an update was asked for meanwhile.
  if (--vm_->contextHolds_ > 0 || !vm_->contextStale_) return;
  vm_->contextStale_ = false;
  vm_->updateTypingContext();
}

// ---- opening the app ----

void KeyboardViewModel::openURL(const std::string& url) {
  // Without an opener the request ends here with a log line.
  if (!openURL_) {
    log("Could not get shared application", "Action", Level::error);
    return;
  }
  // Every request's keys are on disk before the app is asked to read them.
  synchronize();
  // The opener and the logger are copied for the coroutine, which may still be waiting after the
  // view model is gone.
  auto open = openURL_;
  auto logger = log_;
  asio::co_spawn(
      executor_,
      [open, logger, url]() -> asio::awaitable<void> {
        bool opened = false;
        try {
          // The coroutine's own copy of the address, which stays in place while it waits for the
          // opener.
          const std::string target = url;
          opened = co_await open(target);
        } catch (...) {
          // An exception counts as a failed opening and ends in the same log line; it does not
          // leave the coroutine.
          opened = false;
        }
        try {
          if (opened)
            logger("URL opened successfully", "Action", Level::info);
          else
            logger("Failed to open URL", "Action", Level::error);
        } catch (...) {
          // logging never fails the caller
        }
      },
      asio::detached);
}

std::string KeyboardViewModel::tethraStartURL(const KeyboardTethraApp& app) {
  // Every value is encoded, so a name such as "Tom & Jerry" stays one value and no value can
  // add a query item of its own.
  std::string url = "orvale://tethra?action=start&bundleId=" + percentEncodeQueryValue(app.bundleId) +
                    "&app=" + percentEncodeQueryValue(app.name);
  // An app without a scheme leaves the parameter out, so the app can tell it from an empty value.
  if (app.urlScheme) url += "&scheme=" + percentEncodeQueryValue(*app.urlScheme);
  return url;
}

void KeyboardViewModel::startTethraSessionViaApp(const KeyboardTethraApp& app) {
  log("Starting Tethra session for " + app.name);
  const std::string url = tethraStartURL(app);
  log("Tethra URL: " + url);
  openURL(url);
}

void KeyboardViewModel::endTethraSessionViaApp() {
  log("Ending Tethra session from keyboard");
  // The end is only asked for here; no session state of the keyboard is changed by this call.
  openURL("orvale://tethra-end");
}

}  // namespace orvale::keyboard
