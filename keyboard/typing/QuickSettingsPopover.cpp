/*
 * Builds the settings panel as a tree of rows whose bindings read and write one shared settings
 * snapshot. A setter takes a fresh copy from the binding, changes one field and puts the copy
 * back, so changes made since the panel was built are kept. The `commit` closure in `body` then
 * saves to the suite and plays a click, in that order, for the setters that call it. The delayed
 * height refresh and the report panel have to outlast the popover, so they run on the parent's
 * timers. Conditional rows are chosen from the snapshot as it was when `body` ran.
 */
#include "keyboard/typing/QuickSettingsPopover.h"

#include "core/ui/KeyboardHaptics.h"
#include "keyboard/KeyboardViewModel.h"
#include "keyboard/typing/TypingStyle.h"
#include "platform/store/UserDefaults.h"

#include <array>
#include <cctype>

namespace orvale::keyboard {

using namespace ui;

namespace {

constexpr const char* kConfiguredProviderIds = "configuredProviderIds";
constexpr const char* kFullSettingsURL = "orvale://settings";

// The first entry doubles as the fallback in `providerOptions`, so reordering this list changes
// the default provider. Ids are matched exactly, case included.
const QuickSettingsPopover::Options& knownProviders() {
  static const QuickSettingsPopover::Options providers{{"openAI", "OpenAI"},         {"deepgram", "Deepgram"},
                                                       {"assemblyAI", "AssemblyAI"}, {"elevenLabs", "ElevenLabs"},
                                                       {"google", "Google"},         {"local", "On-Device"}};
  return providers;
}

std::vector<PickerOption> pickerOptions(const QuickSettingsPopover::Options& options) {
  std::vector<PickerOption> out;
  out.reserve(options.size());
  for (const auto& [id, label] : options) out.push_back({id, label, ""});
  return out;
}

// The raw value becomes the option's id, which is what a picker hands back; the setters turn it
// into the enum again with `fromRawValue`. The options keep the order of `cases`.
template <class Enum, std::size_t N>
QuickSettingsPopover::Options enumOptions(const std::array<Enum, N>& cases, std::string_view (*label)(Enum)) {
  QuickSettingsPopover::Options out;
  for (Enum c : cases) out.emplace_back(std::string(platform::rawValue(c)), std::string(label(c)));
  return out;
}

std::string_view themeSizeLabel(KeyboardThemeSize size) {
  return size == KeyboardThemeSize::compact ? "Compact" : "Normal";
}
// Gives `enumOptions` a plain function of the exact signature it takes as its label argument.
std::string_view actionLabel(ProgrammableButtonAction action) { return displayName(action); }

std::string lower(std::string text) {
  // The cast to unsigned char is needed because `tolower` is undefined for negative values, which
  // bytes above 127 have where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A section: its title in capitals above its rows on one rounded card.
Node settingsSection(const std::string& title, std::vector<Node> rows) {
  // The capitals are for display; the identifier below is built from the title as passed, so
  // "Voice" shows as "VOICE" but is found under "quickSettings.section.Voice".
  std::string upper = title;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return VStack({Text(upper).font(Font::caption()).foregroundStyle(Color::secondary()),
                 VStack(std::move(rows), 0)
                     .frameLimits({}, infinity, {}, {})
                     .background(RoundedRectangle(10).fill(Color::white(1, 0.05)))},
                8, "leading")
      .frameLimits({}, infinity, {}, {}, "leading")
      .accessibilityIdentifier("quickSettings.section." + title);
}

Node rowTitle(const std::string& title) { return Text(title).font(Font::callout()).foregroundStyle(Color::white(1)); }

Node toggleRow(const std::string& title, Binding<bool> isOn, const std::string& id) {
  return Toggle(rowTitle(title), std::move(isOn))
      .tint(typing::keyboardAccentBlue())
      .frameLimits({}, infinity, {}, {})
      .padding("horizontal", 12)
      .padding("vertical", 10)
      .accessibilityIdentifier("quickSettings." + id);
}

Node pickerRow(const std::string& title, Binding<std::string> selection, const QuickSettingsPopover::Options& options,
               const std::string& id) {
  return HStack({rowTitle(title), Spacer(),
                 Picker("", std::move(selection), pickerOptions(options), "menu")
                     .tint(typing::keyboardAccentBlue())
                     .accessibilityIdentifier("quickSettings." + id)})
      .padding("horizontal", 12)
      .padding("vertical", 6);
}

Node infoRow(const std::string& title, const std::string& value, Color valueColor, const std::string& id) {
  return HStack({rowTitle(title), Spacer(), Text(value).font(Font::callout()).foregroundStyle(valueColor)})
      .padding("horizontal", 12)
      .padding("vertical", 10)
      .accessibilityIdentifier("quickSettings." + id);
}

}  // namespace

// Filters the stored ids through the known providers. For example, "deepgram", "whisper", "local"
// gives Deepgram and On-Device, since "whisper" is not known. A null suite, a missing or
// unreadable value and a list without a known id end in the same one-entry fallback, so the result
// is not empty.
QuickSettingsPopover::Options QuickSettingsPopover::providerOptions(const platform::UserDefaults* suite) {
  Options out;
  std::vector<std::string> ids;
  if (suite) {
    try {
      ids = suite->stringArrayForKey(kConfiguredProviderIds).value_or(std::vector<std::string>{});
    } catch (const std::exception&) {
      // an unreadable suite offers the default provider
    }
  }
  // The stored ids form the outer loop, which is what keeps their order and repeats; with the
  // loops swapped the options would follow the order of the known list.
  for (const auto& id : ids)
    for (const auto& known : knownProviders())
      if (known.first == id) out.push_back(known);
  if (out.empty()) out.push_back(knownProviders().front());
  return out;
}

const QuickSettingsPopover::Options& QuickSettingsPopover::spokenLanguageOptions() {
  static const Options languages{
      {"en", "\U0001F1FA\U0001F1F8 English"},    {"es", "\U0001F1EA\U0001F1F8 Spanish"},
      {"fr", "\U0001F1EB\U0001F1F7 French"},     {"de", "\U0001F1E9\U0001F1EA German"},
      {"it", "\U0001F1EE\U0001F1F9 Italian"},    {"pt", "\U0001F1F5\U0001F1F9 Portuguese"},
      {"pl", "\U0001F1F5\U0001F1F1 Polish"},     {"nl", "\U0001F1F3\U0001F1F1 Dutch"},
      {"ja", "\U0001F1EF\U0001F1F5 Japanese"},   {"ko", "\U0001F1F0\U0001F1F7 Korean"},
      {"zh", "\U0001F1E8\U0001F1F3 Chinese"},    {"ru", "\U0001F1F7\U0001F1FA Russian"},
      {"ar", "\U0001F1F8\U0001F1E6 Arabic"},     {"arz", "\U0001F1EA\U0001F1EC Egyptian Arabic"},
      {"hi", "\U0001F1EE\U0001F1F3 Hindi"},      {"auto", "\U0001F310 Auto-detect"}};
  return languages;
}

Node QuickSettingsPopover::body(Context&) const {
  // This copy decides which rows exist and which provider is shown in this build. The closures
  // below outlive it and read `binding.get()` instead, so they work on the settings at the time of
  // the tap.
  const KeyboardSettings current = settings.get();
  auto binding = settings;
  auto s = services;
  auto vm = viewModel;
  // A borrowed pointer, null without services. The button and setter closures that use it also
  // hold `s`, directly or through `commit`, which keeps the services alive for as long as they can
  // run.
  auto* suite = s ? s->suite.get() : nullptr;
  // Every change ends here: the save of the value that already holds it, then the click, which
  // reads the haptics switch the save has just written.
  auto save = [binding, suite] {
    KeyboardSettings value = binding.get();
    value.save(suite);
    binding.set(value);  // the saved fields are its new baseline
  };
  // Without services the values are still saved through a null suite and the click is left out.
  auto commit = [save, s] {
    save();
    if (s) s->playSound(KeyboardHaptics::lightSoundID);
  };
  auto refresh = refreshHeight;
  auto later = parentTimers;
  // A Boolean field as a toggle's binding: the value goes into the snapshot, then `after`.
  auto boolField = [&](bool StoredKeyboardSettings::*field, std::function<void()> after) {
    return Binding<bool>([binding, field] { return binding.get().*field; },
                         [binding, field, commit, after](bool on) {
                           KeyboardSettings value = binding.get();
                           // Setting the value it already has ends here: no save, no click and no
                           // `after`.
                           if (value.*field == on) return;
                           value.*field = on;
                           binding.set(value);
                           commit();
                           // `after` comes last so that a height refresh finds the new value both
                           // in the snapshot and already saved.
                           if (after) after();
                         });
  };
  // The same pattern for an action field, whose picker works with raw strings. A string that names
  // no action is dropped before anything is stored or clicked. Unlike the toggles it does not
  // compare with the old value, so setting the same action again would save and click once more.
  auto actionField = [&](ProgrammableButtonAction StoredKeyboardSettings::*field) {
    return Binding<std::string>([binding, field] { return std::string(platform::rawValue(binding.get().*field)); },
                                [binding, field, commit](std::string raw) {
                                  auto action = platform::fromRawValue<ProgrammableButtonAction>(raw);
                                  if (!action) return;
                                  KeyboardSettings value = binding.get();
                                  value.*field = *action;
                                  binding.set(value);
                                  commit();
                                });
  };
  // Calling an empty `std::function` throws, so this wrapper gives the toggles and the timer
  // something they can call whether or not the host supplied a refresh.
  auto refreshNow = [refresh] {
    if (refresh) refresh();
  };

  // ---- Voice ----
  const Options providers = providerOptions(suite);
  // The load capitalises the app's provider id ("Openai"); a pick stores the option's label.
  std::string shownProvider;
  // Both comparisons are needed. A loaded "Openai" is not the label "OpenAI", but it equals the id
  // "openAI" once both are in lower case. After a pick of "local" the snapshot holds "On-Device",
  // which matches the label and not the id. The first match wins, and without one the selection
  // stays empty.
  for (const auto& [id, label] : providers)
    if (shownProvider.empty() && (label == current.transcriptionProvider || lower(id) == lower(current.transcriptionProvider)))
      shownProvider = id;
  // The getter returns the id worked out for this build and not the stored name, because the
  // picker selects by id while the settings hold a label. A new pick therefore shows once `body`
  // has run again.
  auto provider = Binding<std::string>([shownProvider] { return shownProvider; },
                                       [binding, suite, commit](std::string picked) {
                                         // The options are read again: the app may have changed them.
                                         std::string name = picked;
                                         // An id that is no longer among the options leaves `name`
                                         // as the id itself. With repeated ids the first one is
                                         // enough, since their labels are the same.
                                         for (const auto& [id, label] : providerOptions(suite))
                                           if (id == picked) {
                                             name = label;
                                             break;
                                           }
                                         KeyboardSettings value = binding.get();
                                         value.transcriptionProvider = name;
                                         binding.set(value);
                                         commit();
                                       });
  // This setter only updates the snapshot. The save and click come from the `onChange` handler at
  // the end of `body`, which compares languages between builds; calling `commit` here as well
  // would save and click twice for one pick.
  auto language = Binding<std::string>([binding] { return binding.get().spokenLanguage; },
                                       [binding](std::string picked) {
                                         KeyboardSettings value = binding.get();
                                         value.spokenLanguage = std::move(picked);
                                         binding.set(value);
                                       });
  std::vector<Node> voice{pickerRow("Provider", provider, providers, "provider"),
                          pickerRow("Spoken Language", language, spokenLanguageOptions(), "spokenLanguage")};
  // The row follows the language of this build, so it comes and goes when `body` runs again after
  // a pick. The stored value of the switch is not touched when the row disappears.
  if (current.spokenLanguage == "ar" || current.spokenLanguage == "arz")
    voice.push_back(toggleRow("Franco-Arabic Output", boolField(&StoredKeyboardSettings::outputArabizi, {}), "outputArabizi"));
  // The physical keyboard's dictation shortcut in other apps' fields (typing through IBus).
  auto shortcut = Binding<std::string>([binding] { return binding.get().dictationShortcut; },
                                       [binding](std::string picked) {
                                         KeyboardSettings value = binding.get();
                                         value.dictationShortcut = std::move(picked);
                                         binding.set(value);
                                       });
  static const Options shortcuts{{"Ctrl+Alt+Space", "Ctrl+Alt+Space"}, {"Ctrl+Shift+Space", "Ctrl+Shift+Space"},
                                 {"Super+Alt+D", "Super+Alt+D"}};
  voice.push_back(pickerRow("Dictation Shortcut", shortcut, shortcuts, "dictationShortcut"));

  // ---- Keyboard ----
  // No "Haptic Feedback" switch: nothing here vibrates or plays the key clicks it would turn off.
  std::vector<Node> keyboard{
      toggleRow("Autocorrect", boolField(&StoredKeyboardSettings::autocorrect, {}), "autocorrect"),
      toggleRow("Smart Punctuation", boolField(&StoredKeyboardSettings::smartPunctuation, {}), "smartPunctuation"),
      Button(
          [s, save, dismiss = onDismiss, later, vm] {
            if (s) s->playSound(KeyboardHaptics::lightSoundID);
            // The save has to come before the dismissal, because closing the popover reloads the
            // snapshot from what is stored.
            save();
            if (dismiss) dismiss();
            // The timer may fire after the keyboard is gone. A weak pointer keeps it from
            // prolonging the view model's life, and `lock` then makes the callback do nothing.
            std::weak_ptr<KeyboardViewModel> weak = vm;
            // The parent's timers are used because `dismiss` has just taken this popover away. The
            // report panel follows 0.1 seconds after the tap, once the popover has been told to
            // close.
            later.schedule(kReportDelay, [weak] {
              if (auto v = weak.lock()) v->showReportTypoPanel = true;
            });
          },
          HStack({Symbol("flag").font(Font::system(14)), Text("Report Missed Correction").font(Font::callout()), Spacer(),
                  Symbol("chevron.right").font(Font::system(12)).foregroundStyle(Color::secondary())})
              .foregroundStyle(Color::named("orange"))
              .padding("horizontal", 12)
              .padding("vertical", 10))
          .buttonStyle("plain")
          .accessibilityIdentifier("quickSettings.reportMissedCorrection")};

  // ---- Layout ----
  auto themeSize = Binding<std::string>([binding] { return std::string(platform::rawValue(binding.get().themeSize)); },
                                        [binding, commit, later, refreshNow](std::string raw) {
                                          auto size = platform::fromRawValue<KeyboardThemeSize>(raw);
                                          // A raw value that is not a size stops here, so it
                                          // neither saves nor schedules a refresh.
                                          if (!size) return;
                                          KeyboardSettings value = binding.get();
                                          value.themeSize = *size;
                                          binding.set(value);
                                          commit();
                                          // The size is saved at once but the height follows 0.05
                                          // seconds later, unlike the two toggles below, which
                                          // refresh directly after their save. The parent's timers
                                          // let the refresh happen even if the popover closes in
                                          // between.
                                          later.schedule(kSizeRefreshDelay, refreshNow);
                                        });
  // The bar and the prediction row pass `refreshNow` as their follow-up because they change the
  // height. The button next to return passes an empty function, for which `boolField` does nothing
  // further.
  std::vector<Node> layout{
      pickerRow("Keyboard Size", themeSize,
                enumOptions(std::array{KeyboardThemeSize::normal, KeyboardThemeSize::compact}, themeSizeLabel), "themeSize"),
      toggleRow("Orvale Bar", boolField(&StoredKeyboardSettings::showOrvaleBar, refreshNow), "showOrvaleBar"),
      toggleRow("Prediction Row", boolField(&StoredKeyboardSettings::showPredictionRow, refreshNow), "showPredictionRow"),
      pickerRow("Quick Action Button", actionField(&StoredKeyboardSettings::programmableAction),
                enumOptions(std::array{ProgrammableButtonAction::aiSparkles, ProgrammableButtonAction::transcribe,
                                       ProgrammableButtonAction::translate, ProgrammableButtonAction::aiFormat},
                            actionLabel),
                "programmableAction"),
      toggleRow("Button Next to Return", boolField(&StoredKeyboardSettings::showProgrammableNextToReturn, {}),
                "showProgrammableNextToReturn")};
  // Offered only while the button it configures is switched on. The choice itself stays in the
  // settings when the row is hidden, so it is there again when the button returns.
  if (current.showProgrammableNextToReturn)
    layout.push_back(pickerRow("Return Button Action", actionField(&StoredKeyboardSettings::returnProgrammableAction),
                               enumOptions(std::array{ProgrammableButtonAction::aiSparkles, ProgrammableButtonAction::transcribe,
                                                      ProgrammableButtonAction::translate, ProgrammableButtonAction::aiFormat},
                                           actionLabel),
                               "returnProgrammableAction"));

  // ---- System ----
  std::vector<Node> system;
  // The flag comes from the snapshot, so a session that starts while the popover is open shows up
  // after the snapshot has been reloaded.
  if (current.tethraActive) system.push_back(infoRow("Tethra", "Active", Color::named("green"), "tethra"));

  // Saves before leaving, so the app is opened after the current settings have been written. It
  // does not call `onDismiss`: the popover is still there when the user comes back. The firmer
  // sound sets it apart from the light click of the other controls.
  Node openSettings =
      Button(
          [s, save, vm] {
            if (s) s->playSound(KeyboardHaptics::firmSoundID);
            save();
            if (vm) vm->openURL(kFullSettingsURL);
          },
          ZStack({HStack({Symbol("gear").font(Font::system(14)), Text("Open Full Settings").font(Font::system(15, "medium"))})})
              .foregroundStyle(typing::keyboardAccentBlue())
              .frameLimits({}, infinity, {}, {})
              .padding("vertical", 12)
              .background(RoundedRectangle(10).fill(Color::white(1, 0.1))))
          .buttonStyle("plain")
          .frameLimits({}, infinity, {}, {})
          .accessibilityIdentifier("quickSettings.openFullSettings");

  // The close button also saves before it dismisses, for the same reason as the report item: the
  // close reloads the snapshot.
  Node header =
      HStack({Text("Quick Settings").font(Font::headline()).foregroundStyle(Color::white(1)), Spacer(),
              Button(
                  [s, save, dismiss = onDismiss] {
                    if (s) s->playSound(KeyboardHaptics::lightSoundID);
                    save();
                    if (dismiss) dismiss();
                  },
                  Symbol("xmark.circle.fill").font(Font::title3()).foregroundStyle(Color::secondary()))
                  .buttonStyle("plain")
                  .accessibilityIdentifier("quickSettings.close")})
          .padding()
          .background(Color::white(1, 0.05));

  // The row vectors are moved into their sections and are empty of use afterwards, so a row has to
  // be added above this point.
  std::vector<Node> sections{settingsSection("Voice", std::move(voice)), settingsSection("Keyboard", std::move(keyboard)),
                             settingsSection("Layout", std::move(layout))};
  sections.push_back(settingsSection("System", std::move(system)));
  sections.push_back(std::move(openSettings));
  // The popover takes the keys' place and no more; its sections scroll inside it.
  Node root = VStack({std::move(header), ScrollView(VStack(std::move(sections), 16).frameLimits({}, infinity, {}, {}).padding())
                                             .frameLimits({}, infinity, 0, infinity)},
                     0)
                  .frameLimits({}, infinity, 0, infinity)
                  .background(LinearGradient(Gradient{{Color::white(0.12), Color::white(0.08)}, "top", "bottom"}))
                  .shadow(Color::rgb(0, 0, 0, 0.3), 10, 0, -2)
                  .accessibilityIdentifier("quickSettings");
  // The language is saved when the popover sees it change, not when the same one is picked again.
  root.onChange<std::string>(current.spokenLanguage, [commit](const std::string&, const std::string&) { commit(); });
  return root;
}

}  // namespace orvale::keyboard
