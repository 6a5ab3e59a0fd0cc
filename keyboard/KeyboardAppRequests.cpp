#include "keyboard/KeyboardAppRequests.h"

#include "core/Constants.h"
#include "core/models/AIProvider.h"
#include "core/models/LocalModelSettings.h"
#include "core/networking/URLEncoding.h"
#include "core/ui/KeyboardHaptics.h"
#include "keyboard/AppGroupRecords.h"
#include "keyboard/KeyboardJSON.h"
#include "keyboard/KeyboardViewModel.h"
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

const char* requestBoolText(bool b) { return b ? "true" : "false"; }

std::string charCount(const std::string& text) { return std::to_string(platform::text::characterCount(text)); }

// The provider identifier as the platform capitalises it: each word's first letter upper
// case, the rest lower case.
std::string capitalized(std::string_view text) {
  // Whitespace is copied unchanged and makes the next character a word start; nothing else does.
  // So "applespeech" becomes "Applespeech", and "open ai" becomes "Open Ai".
  std::string out;
  bool wordStart = true;
  for (auto ch : platform::text::characters(text)) {
    auto scalars = platform::text::toScalars(ch);
    // A character may hold several scalars and the first one decides. The empty test comes first
    // because front() on an empty sequence is undefined.
    const bool space = !scalars.empty() && platform::text::isWhitespaceOrNewline(scalars.front());
    out += space ? std::string(ch) : wordStart ? platform::text::uppercased(ch) : platform::text::lowercased(ch);
    wordStart = space;
  }
  return out;
}

// Only the last byte is set, so presetId(1) prints as 00000000-0000-0000-0000-000000000001. Stored
// contexts and the stored active id refer to presets by these values, so the numbers must stay
// put. The cast keeps 1 to 255 distinct; 256 would wrap to 0.
platform::UUID presetId(int n) {
  std::array<std::uint8_t, 16> bytes{};
  bytes[15] = static_cast<std::uint8_t>(n);
  return platform::UUID(bytes);
}

}  // namespace

// owner_ is declared ahead of the Published members, whose default initialisers read it. Members
// are initialised in declaration order, so moving owner_ below them would hand them an unset
// pointer.
KeyboardAppRequests::KeyboardAppRequests(KeyboardViewModel& vm, URLOpen openURL)
    : vm_(vm), owner_(&vm), openURL_(std::move(openURL)) {}

std::vector<KeyboardContext> KeyboardAppRequests::presetContexts() {
  // The three switches are, in order, enterSendsMessage, enterRunsContext and
  // aiAutocorrectEnabled. Creative differs from the others in having autocorrect off. loadContexts
  // may override each switch from the stored entry with the same id.
  return {{presetId(1), "Work", "\xF0\x9F\x92\xBC", true, false, true},
          {presetId(2), "Personal", "\xF0\x9F\x98\x8A", true, false, true},
          {presetId(3), "Creative", "\xE2\x9C\xA8", true, false, false}};
}

std::vector<KeyboardTethraApp> KeyboardAppRequests::defaultTethraApps() {
  return {{"net.whatsapp.WhatsApp", "WhatsApp", "whatsapp://", "message.fill"},
          {"com.apple.MobileSMS", "Messages", "sms://", "message.fill"},
          {"com.apple.mobilemail", "Mail", "mailto://", "envelope.fill"},
          {"com.slack.Slack", "Slack", "slack://", "number"},
          {"org.telegram.Telegram", "Telegram", "telegram://", "paperplane.fill"}};
}

// ---- loading ----

void KeyboardAppRequests::load() {
  // A missing or unknown mode or language leaves the current selection as it is, while the
  // translation switch and last transcription are replaced on every load. The selected custom
  // template is not read here and survives a reload in memory.
  if (vm_.suiteOpen()) {
    if (auto raw = vm_.stringValue(K::selectedMode))
      if (auto mode = platform::fromRawValue<FormattingMode>(std::string_view(*raw))) selectedMode = *mode;
    if (auto raw = vm_.stringValue(K::selectedTargetLanguage))
      if (auto language = platform::fromRawValue<Language>(std::string_view(*raw))) selectedLanguage = *language;
    isTranslationEnabled = vm_.boolValue(K::isTranslationEnabled);
    lastTranscription = vm_.stringValue(K::lastTranscription);
  } else {
    isTranslationEnabled = false;
    lastTranscription = std::nullopt;
  }
  // Each of these loaders replaces its own list completely, so one can also be called alone to
  // refresh one part.
  loadConfiguredProviders();
  loadCustomTemplates();
  // These four are built in, not read from the suite. Their ids are drawn anew on each load, so a
  // mode kept from before a reload no longer matches its successor by id.
  powerModes = {{platform::UUID::random(), "Research", "magnifyingglass"},
                {platform::UUID::random(), "Email", "envelope.fill"},
                {platform::UUID::random(), "Planner", "calendar"},
                {platform::UUID::random(), "Ideas", "lightbulb.fill"}};
  loadContexts();
  loadPendingAudioCount();
  loadTethraApps();
}

void KeyboardAppRequests::loadConfiguredProviders() {
  // The on-device engine dictation uses (the Whisper or Parakeet model chosen in Default
  // Providers) needs no provider record: once its model is ready and switched on, it is the
  // provider, as the app's home counts it.
  const auto selected = vm_.stringValue(K::selectedTranscriptionProvider);
  // An absent or unrecognised identifier gives nullopt, which equals no enumerator, so both engine
  // branches are passed over and the provider records decide.
  const auto engine = selected ? platform::fromRawValue<AIProvider>(*selected) : std::nullopt;
  if (engine == AIProvider::appleSpeech) {
    // The device's recogniser (chosen in Default Providers) needs no record and no key.
    transcriptionProvider = KeyboardAIProviderInfo{std::string(displayName(AIProvider::appleSpeech)), std::nullopt, true};
    return;
  }
  // An on-device model that is not ready, or is switched off, does not end the search. With
  // Whisper still downloading and a usable "openai" transcription record stored, control falls
  // through to the list below and shows "Openai".
  if (engine == AIProvider::whisperKit) {
    auto whisper = decodeText<WhisperKitSettings>(vm_.jsonText(K::whisperKitConfig));
    if (whisper && whisper->status == LocalModelStatus::ready && whisper->isEnabled) {
      transcriptionProvider = KeyboardAIProviderInfo{std::string(kOnDeviceWhisperName), std::string(displayName(whisper->selectedModel)), true};
      return;
    }
  } else if (engine == AIProvider::parakeetMLX) {
    auto parakeet = decodeText<ParakeetMLXSettings>(vm_.jsonText(K::parakeetMLXConfig));
    if (parakeet && parakeet->status == LocalModelStatus::ready && parakeet->isEnabled) {
      transcriptionProvider = KeyboardAIProviderInfo{std::string(kOnDeviceParakeetName), std::nullopt, true};
      return;
    }
  }
  std::optional<KeyboardAIProviderInfo> info;
  if (auto list = decodeText<std::vector<SimpleAIProviderConfig>>(vm_.jsonText(K::configuredAIProviders))) {
    auto it = std::find_if(list->begin(), list->end(), [](const SimpleAIProviderConfig& c) {
      return std::find(c.usageCategories.begin(), c.usageCategories.end(), "transcription") != c.usageCategories.end();
    });
    // The first record in stored order that lists "transcription" is taken whether or not it is
    // usable; isUsable() only sets the flag. Such a provider can be shown by name while
    // hasProvider() is false.
    if (it != list->end()) info = KeyboardAIProviderInfo{capitalized(it->provider), it->transcriptionModel, it->isUsable()};
  }
  // Assigned even when nothing was found, so a provider from an earlier load does not linger.
  transcriptionProvider = info;
}

bool KeyboardAppRequests::hasProvider() const {
  return transcriptionProvider.get() && transcriptionProvider.get()->isConfigured;
}

void KeyboardAppRequests::loadCustomTemplates() {
  // Text that does not decode empties the list instead of keeping the old one. A selected template
  // id may then match nothing, and currentModeName and modeIcon fall back to the formatting mode.
  customTemplates = decodeText<std::vector<SimpleCustomTemplate>>(vm_.jsonText(K::customTemplates)).value_or(std::vector<SimpleCustomTemplate>{});
}

// Builds the list in three steps: index the stored entries by id, lay their switches over the
// presets, then append the user's own. The active context is looked up last, in the merged list,
// so it carries the final switches.
void KeyboardAppRequests::loadContexts() {
  std::map<platform::UUID, FullContext> index;
  std::vector<platform::UUID> order;  // first appearance, for a stable listing
  if (auto stored = decodeText<std::vector<FullContext>>(vm_.jsonText(K::contexts)))
    for (auto& entry : *stored) {
      // Tested before the insertion, which would make it false for every entry. A repeated id
      // keeps the place of its first entry and the values of its last: A, B, A2 is listed as A2,
      // B.
      if (!index.contains(entry.id)) order.push_back(entry.id);
      index.insert_or_assign(entry.id, entry);
    }
  std::vector<KeyboardContext> list = presetContexts();
  for (auto& preset : list)
    if (auto it = index.find(preset.id); it != index.end()) {
      // Only a switch present in the stored entry overrides the preset. The name and icon stay the
      // keyboard's own.
      preset.enterSendsMessage = it->second.enterSendsMessage.value_or(preset.enterSendsMessage);
      preset.enterRunsContext = it->second.enterRunsContext.value_or(preset.enterRunsContext);
      preset.aiAutocorrectEnabled = it->second.aiAutocorrectEnabled.value_or(preset.aiAutocorrectEnabled);
    }
  for (const auto& id : order) {
    const FullContext& c = index.at(id);
    // An entry without the mark counts as the user's own, even with a preset's id: it has lent its
    // switches above and is listed here too.
    if (c.isPreset.value_or(false)) continue;
    list.push_back({c.id, c.name, c.icon, c.enterSendsMessage.value_or(true), c.enterRunsContext.value_or(false),
                    c.aiAutocorrectEnabled.value_or(false)});
  }
  std::optional<KeyboardContext> active;
  if (auto raw = vm_.stringValue(K::activeContextId))
    if (auto id = platform::UUID::parse(*raw))
      for (const auto& c : list)
        if (c.id == *id) {
          // The first match wins, so a preset comes before a user entry that shares its id. No
          // key, unparsable text or an id not in the list leaves no active context.
          active = c;
          break;
        }
  // `active` is a copy, so moving the list away does not touch it. The list is assigned first, so
  // it already holds the active context when that one is set.
  contexts = std::move(list);
  activeContext = active;
}

void KeyboardAppRequests::loadPendingAudioCount() {
  auto list = decodeText<std::vector<SimplePendingAudio>>(vm_.jsonText(KK::pendingAudioQueue));
  pendingAudioCount = list ? static_cast<int>(list->size()) : 0;
}

void KeyboardAppRequests::loadTethraApps() {
  auto list = decodeText<std::vector<KeyboardTethraApp>>(vm_.jsonText(K::tethraApps));
  // An empty stored list is treated like a missing one, so this never leaves the keyboard without
  // apps to offer.
  tethraApps = (list && !list->empty()) ? std::move(*list) : defaultTethraApps();
}

// ---- selections ----

std::string KeyboardAppRequests::currentModeName() const {
  // A selected template takes precedence over the mode, but only while its id is still in the
  // list; otherwise the mode's name is used. modeIcon follows the same rule.
  if (auto id = selectedCustomTemplateId.get())
    for (const auto& t : customTemplates.get())
      if (t.id == *id) return t.name;
  return std::string(displayName(selectedMode.get()));
}

std::string KeyboardAppRequests::modeIcon() const {
  if (auto id = selectedCustomTemplateId.get())
    for (const auto& t : customTemplates.get())
      if (t.id == *id) return t.icon;
  switch (selectedMode.get()) {
    case FormattingMode::raw: return "text.alignleft";
    case FormattingMode::email: return "envelope.fill";
    case FormattingMode::formal: return "briefcase.fill";
    case FormattingMode::casual: return "face.smiling.fill";
  }
  // Reached only by a value outside the enumerators. The switch has no default label, so a
  // compiler can warn when a new mode lacks a case.
  return "text.alignleft";
}

void KeyboardAppRequests::setTranslation() {
  // Writes without synchronising. Callers flush afterwards, as requestTranslation does directly
  // and openURL does before opening.
  vm_.set(K::selectedMode, std::string(platform::rawValue(selectedMode.get())));
  vm_.set(K::selectedTargetLanguage, std::string(platform::rawValue(selectedLanguage.get())));
  vm_.set(K::isTranslationEnabled, isTranslationEnabled.get());
}

void KeyboardAppRequests::selectContext(const std::optional<KeyboardContext>& context) {
  activeContext = context;
  if (!context) {
    vm_.log("KeyboardVM selectContext: clearing context (nil)", "Context", Level::debug);
    // Removing the key, instead of storing empty text, makes the next loadContexts find no active
    // context.
    vm_.remove(K::activeContextId);
  } else {
    vm_.log("KeyboardVM selectContext: '" + context->name + "'", "Context", Level::debug);
    vm_.set(K::activeContextId, context->id.uuidString());
  }
  vm_.synchronize();
}

void KeyboardAppRequests::toggleEditMode() {
  // Edit mode is kept in memory only and not written to the suite. It is flipped first so the log
  // shows the new state.
  isEditModeEnabled = !isEditModeEnabled.get();
  vm_.playSound(KeyboardHaptics::firmSoundID);
  vm_.log(std::string("Edit mode toggled: ") + requestBoolText(isEditModeEnabled.get()), "Action");
}

// ---- the requests ----

void KeyboardAppRequests::requestTranscriptionViaApp(bool useEdit) {
  if (useEdit) {
    requestEditViaApp();
    return;
  }
  // Read once, so the log, the `translate` item and the choice to add `target` agree.
  const bool translate = isTranslationEnabled.get();
  vm_.log(std::string("Transcription requested via app (translate: ") + requestBoolText(translate) + ")", "Action");
  if (auto app = decodeText<KeyboardTethraApp>(vm_.jsonText(K::tethraLastUsedApp))) {
    namespace R = Constants::Record;
    // A last-used app without a scheme must clear the key; otherwise the scheme of an earlier app
    // would be paired with this one's name and bundle id.
    if (app->urlScheme)
      vm_.set(R::sourceAppURLScheme, *app->urlScheme);
    else
      vm_.remove(R::sourceAppURLScheme);
    vm_.set(R::sourceAppName, app->name);
    vm_.set(R::sourceAppBundleId, app->bundleId);
    vm_.log("Stored source app for auto-return: " + app->name, "Action");
  }
  vm_.synchronize();
  // The items follow in a fixed order: translate, contextId, target, template. Optional ones are
  // left out, not sent empty, and `target` goes only with translation on. They are UUIDs and
  // language raw values such as "fr", appended without encoding.
  std::string url = std::string("orvale://record?translate=") + requestBoolText(translate);
  if (activeContext.get()) url += "&contextId=" + activeContext.get()->id.uuidString();
  if (translate) url += "&target=" + std::string(platform::rawValue(selectedLanguage.get()));
  if (selectedCustomTemplateId.get()) url += "&template=" + selectedCustomTemplateId.get()->uuidString();
  openURL(url);
}

void KeyboardAppRequests::requestEditViaApp() {
  // Both checks come before the writes, so a request with nothing to edit leaves the stored edit
  // keys untouched.
  if (!vm_.proxy()) return;
  auto text = vm_.fieldText();
  if (!text) return;
  vm_.set(Constants::EditMode::pendingEditText, *text);
  // The app takes the pending text; this record stays with the keyboard, so the edited text
  // replaces the field on its return only while the field still holds what was sent.
  vm_.set(Constants::EditMode::tethraEditOriginalText, *text);
  // The app reads the text as soon as it is opened: it must be on disk before the URL goes.
  vm_.synchronize();
  vm_.log("Edit mode requested (" + charCount(*text) + " chars)", "Action");
  openURL("orvale://edit");
}

void KeyboardAppRequests::requestTranslation() {
  // Set before setTranslation, which stores the member's current value. The switch stays on
  // afterwards, so later recordings translate too. In this URL `target` comes before `contextId`.
  isTranslationEnabled = true;
  setTranslation();
  vm_.synchronize();
  vm_.log("Translation requested", "Action");
  std::string url = "orvale://record?translate=true&target=" + std::string(platform::rawValue(selectedLanguage.get()));
  if (activeContext.get()) url += "&contextId=" + activeContext.get()->id.uuidString();
  if (selectedCustomTemplateId.get()) url += "&template=" + selectedCustomTemplateId.get()->uuidString();
  openURL(url);
}

void KeyboardAppRequests::runPowerMode(const KeyboardPowerMode& mode) {
  vm_.log("Power Mode: " + mode.name, "Action");
  vm_.synchronize();
  openURL("orvale://powermode?id=" + mode.id.uuidString() + "&autostart=true");
}

// ---- opening the app ----

void KeyboardAppRequests::openURL(const std::string& url) {
  // Calling an empty std::function would throw, so this ends before any coroutine is started.
  if (!openURL_) {
    vm_.log("Could not get shared application", "Action", Level::error);
    return;
  }
  // Every request's keys are on disk before the app is asked to read them.
  vm_.synchronize();
  // The coroutine runs after this method returns, perhaps after this object is gone. It therefore
  // captures copies of the opener, the logger and the URL, and not `this`.
  auto open = openURL_;
  auto logger = vm_.log_;
  asio::co_spawn(
      vm_.executor_,
      [open, logger, url]() -> asio::awaitable<void> {
        bool opened = false;
        // A throwing opener counts as a failed one. Left uncaught, the exception would be dropped
        // by `detached` and no outcome would be logged.
        try {
          const std::string target = url;
          opened = co_await open(target);
        } catch (...) {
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

std::string KeyboardAppRequests::tethraStartURL(const KeyboardTethraApp& app) {
  // Every value is encoded, so a name such as "Tom & Jerry" stays one value and no value can
  // add a query item of its own.
  std::string url = "orvale://tethra?action=start&bundleId=" + percentEncodeQueryValue(app.bundleId) +
                    "&app=" + percentEncodeQueryValue(app.name);
  // An app without a scheme gets no `scheme` item at all, which the receiver can tell apart from
  // an empty one.
  if (app.urlScheme) url += "&scheme=" + percentEncodeQueryValue(*app.urlScheme);
  return url;
}

void KeyboardAppRequests::startTethraSessionViaApp(const KeyboardTethraApp& app) {
  vm_.log("Starting Tethra session for " + app.name);
  // Built once, so the logged URL is exactly the one opened.
  const std::string url = tethraStartURL(app);
  vm_.log("Tethra URL: " + url);
  openURL(url);
}

void KeyboardAppRequests::endTethraSessionViaApp() {
  vm_.log("Ending Tethra session from keyboard");
  openURL("orvale://tethra-end");
}

}  // namespace orvale::keyboard
