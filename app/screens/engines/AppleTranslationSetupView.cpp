/*
 * Draws the offline translation screen from the stored list of languages and handles the removal
 * of one. The screen's body takes one snapshot of the configuration and builds either an empty
 * state or the language rows with their total, then hangs the add sheet, the delete question and
 * the status pass on the result. Deleting runs in two steps: a row's swipe puts its entry in the
 * view state and raises the alert, and the alert's button hands that entry to the static removal,
 * which writes the shortened list back. The next drawing then reads the new list from the store.
 */
#include "app/screens/engines/AppleTranslationSetupView.h"

#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/screens/root/SheetFrame.h"
#include "app/screens/engines/AddTranslationLanguageSheet.h"
#include "app/screens/engines/EngineHeader.h"
#include "app/screens/providers/ProviderRowStyle.h"
#include "core/models/LocalModelType.h"
#include "core/ui/HapticManager.h"
#include "core/ui/WhisperKitCard.h"

namespace orvale {

using namespace ui;

// The row decides nothing about who may be deleted: it shows the badge from `isSystem` and the
// swipe from `onDelete`, and the screen has to keep the two in step.
Node DownloadedLanguageRow::body(Context&) const {
  std::vector<Node> nameLine{Text(std::string(displayName(language.language))).font(Font::callout().weighted("medium"))};
  if (language.isSystem) {
    Node badge = Text("SYSTEM").font(Font::caption2().weighted("bold")).foregroundStyle(Color::named("white")).padding("horizontal", 5).padding("vertical", 1);
    badge.background(Capsule().fill(Color::named("blue")));
    nameLine.push_back(std::move(badge));
  }
  Node row = HStack({Text(flag(language.language)).font(Font::title2()),
                     VStack({HStack(std::move(nameLine), 6), Text(language.sizeFormatted()).font(Font::caption()).foregroundStyle(Color::secondary())}, 2,
                            "leading"),
                     Spacer(), Symbol("checkmark.circle.fill").foregroundStyle(Color::named("green"))},
                    12);
  if (onDelete) {
    // The callback is copied into the button because the row is a temporary made while the screen
    // is built, and the tap comes later.
    Node remove = Button([cb = onDelete] { cb(); }, Label("Delete", "trash")).role("destructive").accessibilityIdentifier("translation.delete." + language.id());
    row.swipeActions("trailing", {std::move(remove)}, true);
  }
  return row.accessibilityIdentifier("translation.language." + language.id());
}

// Exactly one takes the singular, so an empty list would read "0 languages".
std::string AppleTranslationSetupView::languageCountLabel(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " language" : " languages");
}

// System entries count too. The sum is taken in 64-bit bytes before any rounding, so small packs
// are not lost: two entries of 524'288'000 bytes make 1'048'576'000, shown as "1.0 GB".
std::string AppleTranslationSetupView::totalStorageFormatted(const AppleTranslationConfig& config) {
  std::int64_t total = 0;
  for (const auto& l : config.downloadedLanguages) total += l.sizeBytes;
  return whisperDownloadedSizeText(total);
}

// Works on a copy of the configuration and matches by id, so an entry whose recorded size has
// changed since the swipe is still found. When nothing matches, the same list is written back and
// the tap is still felt.
void AppleTranslationSetupView::deleteLanguage(SharedSettings& settings, const DownloadedTranslationLanguage& entry) {
  AppleTranslationConfig config = settings.localModels().appleTranslationConfig.get();
  std::erase_if(config.downloadedLanguages, [&](const DownloadedTranslationLanguage& l) { return l.id() == entry.id(); });
  // The edited copy has to be stored as a whole; until this assignment the store still holds the
  // language.
  settings.localModels().appleTranslationConfig = config;
  HapticManager::lightTap();
}

Node AppleTranslationSetupView::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  // The alert's button runs after this function has returned, so it captures this pointer by value
  // rather than a reference to a local name.
  SharedSettings* store = &settings;
  OnDeviceEngineStatus& status = engines.statusOrShared();
  // The empty state shows the status's reason, which can arrive after the first drawing, so the
  // screen has to follow that object as well as the settings.
  ctx.observe(status);
  auto showAddLanguage = ctx.state<bool>("showAddLanguage", false);
  // Holds the whole entry, not just its id, because the question names the language and the
  // storage it takes.
  auto languageToDelete = ctx.state<std::optional<DownloadedTranslationLanguage>>("languageToDelete", std::nullopt);
  auto showDeleteConfirmation = ctx.state<bool>("showDeleteConfirmation", false);
  // One copy serves the rows, the count and the total, so they agree with each other within one
  // drawing.
  const AppleTranslationConfig config = settings.localModels().appleTranslationConfig.get();

  std::vector<Node> sections{engineHeaderSection(EngineHeader{
      "globe",
      Gradient{{Color::named("blue", 0.3), Color::named("purple", 0.2)}, "topLeading", "bottomTrailing"},
      Gradient{{Color::named("blue"), Color::named("purple")}, "topLeading", "bottomTrailing"},
      std::string(displayName(LocalModelType::appleTranslation)),
      "Translate offline with the installed Apertium language packs. Translations are processed entirely on this computer.",
      {{"wifi.slash", "Offline", Color::named("blue")}, {"lock.shield", "Private", Color::named("green")}, {"sparkles", "Accurate", Color::named("orange")}}})};

  // Shared by the toolbar's plus and by whichever add button the list shows, so all of them open
  // the same sheet.
  const auto addAction = [showAddLanguage] { showAddLanguage.set(true); };
  if (config.downloadedLanguages.empty()) {
    Node add = Button(addAction, HStack({Symbol("plus.circle.fill"), Text("Add Language")}, 6)
                                     .font(Font::callout().weighted("semibold"))
                                     .foregroundStyle(Color::named("white"))
                                     .padding("horizontal", 20)
                                     .padding("vertical", 10)
                                     .background(Capsule().fill(Color::named("blue"))))
                   .accessibilityIdentifier("translation.emptyAdd");
    // The text under the headline is the engine's own reason when the status has one, for example
    // which package to install, and a general hint otherwise.
    std::vector<Node> empty{Symbol("globe.badge.chevron.backward").font(Font::system(36.0)).foregroundStyle(Color::secondary()),
                            Text("No Languages Downloaded").font(Font::headline()),
                            Text(status.translationReason.get().value_or("Install a language pack to translate offline"))
                                .font(Font::subheadline())
                                .foregroundStyle(Color::secondary()),
                            add.padding("top", 8)};
    Node state = VStack(std::move(empty), 12).maxWidthInfinity().padding("vertical", 20).accessibilityIdentifier("translation.empty");
    // A clear background lets the empty state stand directly on the screen instead of on a row's
    // card.
    state.listRowBackground(ColorView(Color::clear()));
    sections.push_back(Section({std::move(state)}));
  } else {
    std::vector<Node> rows;
    for (const auto& entry : config.downloadedLanguages) {
      // Stays empty for a system entry, and an empty function is what tells the row to offer no
      // swipe.
      std::function<void()> onDelete;
      if (!entry.isSystem)
        onDelete = [languageToDelete, showDeleteConfirmation, entry] {
          // The entry is stored before the alert is raised, since the alert's message is built
          // from it when the screen is next drawn.
          languageToDelete.set(entry);
          showDeleteConfirmation.set(true);
        };
      // Keyed by the language's id, so a row keeps its identity when another one above it is
      // removed.
      rows.push_back(withProviderRowBackground(ctx, ctx.view(DownloadedLanguageRow{entry, onDelete}).id(entry.id())));
    }
    rows.push_back(withProviderRowBackground(
        ctx, Button(addAction, HStack({Symbol("plus.circle.fill").font(Font::title3()).foregroundStyle(Color::named("blue")),
                                       Text("Add Language").font(Font::callout().weighted("medium")).foregroundStyle(Color::primary()), Spacer()},
                                      12))
                 .accessibilityIdentifier("translation.add")));
    sections.push_back(Section(std::move(rows), "Downloaded Languages", "System languages cannot be removed. Drag another language to the left to delete it."));
    // Digits of equal width keep the total from shifting sideways as its value changes.
    Font digits = Font::callout().weighted("medium");
    digits.monospacedDigit = true;
    sections.push_back(Section(
        {withProviderRowBackground(
            ctx, HStack({Symbol("externaldrive.fill").font(Font::title3()).foregroundStyle(Color::secondary()),
                         VStack({Text("Total Storage Used").font(Font::callout()),
                                 Text(languageCountLabel(config.downloadedLanguages.size())).font(Font::caption()).foregroundStyle(Color::secondary())},
                                2, "leading"),
                         Spacer(), Text(totalStorageFormatted(config)).font(digits).foregroundStyle(Color::secondary()).accessibilityIdentifier("translation.total")},
                        12))},
        "Storage"));
  }
  sections.push_back(Section({withProviderRowBackground(
      ctx, HStack({Symbol("info.circle").font(Font::title3()).foregroundStyle(Color::named("blue")),
                   VStack({Text("About " + std::string(displayName(LocalModelType::appleTranslation))).font(Font::callout().weighted("medium")),
                           Text("Language packs are Debian packages; install or remove them with your system's package manager.")
                               .font(Font::caption())
                               .foregroundStyle(Color::secondary())},
                          4, "leading")},
                  12))}));

  Node content = ZStack({screenBackground(ctx), List(std::move(sections), "insetGrouped").scrollContentBackground("hidden")});
  inlineTitle(content, std::string(displayName(LocalModelType::appleTranslation)));
  content.toolbar("topBarTrailing", Button(addAction, Symbol("plus").font(Font::body().weighted("semibold"))).accessibilityIdentifier("translation.plus"));
  // Copied out of the member so that the sheet's builder owns its services; naming the member in
  // the closure would capture this short-lived view instead.
  const EngineServices services = engines;
  content.sheet(showAddLanguage.binding(), [services](Context& c) { return c.view(AddTranslationLanguageSheet{services}); });
  std::string message;
  // With nothing pending the message stays empty, which is the normal case in a drawing where no
  // question is open.
  if (auto pending = languageToDelete.get())
    message = "This will remove " + std::string(displayName(pending->language)) + " and free up " + pending->sizeFormatted() + " of storage.";
  content.alert("Delete Language?", showDeleteConfirmation.binding(),
                {Button("Cancel", [languageToDelete] { languageToDelete.set(std::nullopt); }, "cancel"),
                 Button(
                     "Delete",
                     [languageToDelete, store] {
                       // The pending entry is read when the button is tapped, not when the alert
                       // is built, and cleared after the removal; with none pending the tap
                       // changes nothing.
                       if (auto pending = languageToDelete.get()) deleteLanguage(*store, *pending);
                       languageToDelete.set(std::nullopt);
                     },
                     "destructive")
                     .accessibilityIdentifier("translation.confirmDelete")},
                std::move(message));
  // The pass gets the settings as well as the status because its findings go into the stored
  // configuration, from which this screen is drawn.
  content.task(engineStatusTask(status, settings));
  return content;
}

}  // namespace orvale
