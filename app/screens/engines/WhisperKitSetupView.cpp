/*
 * Builds the setup screen for the on-device Whisper engine and passes its actions to the
 * installer. Each body pass derives the sections from three sources: the stored Whisper config,
 * the installer's current run, and the model picked in view state. A pick stays in view state
 * until a download or an imported file is started through the installer, so the stored model and
 * the picked one can differ. Start, cancel, import and removal go through the installer with the
 * settings store as argument, while the enable toggle writes the store directly.
 */
#include "app/screens/engines/WhisperKitSetupView.h"

#include "app/persistence/SharedSettings.h"
#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/screens/root/SheetFrame.h"
#include "app/screens/engines/EngineHeader.h"
#include "app/screens/providers/ProviderRowStyle.h"
#include "core/models/AIProvider.h"
#include "core/ui/HapticManager.h"
#include "core/ui/WhisperKitCard.h"

#include <algorithm>

namespace orvale {

using namespace ui;

namespace {

// Padding goes on before the capsule, so the fill extends past the text instead of hugging it.
Node whisperBadge(std::string text, Color color) {
  Node b = Text(std::move(text)).font(Font::caption2().weighted("bold")).foregroundStyle(Color::named("white")).padding("horizontal", 5).padding("vertical", 1);
  b.background(Capsule().fill(color));
  return b;
}

}  // namespace

// The stronger verdict is tested first, so a model that meets both conditions gets the orange
// triangle and not the yellow circle. An empty result means the row shows no warning line.
std::optional<WhisperSpeedWarning> ModelSelectionRow::speedWarning(WhisperModel model, std::int64_t chipGeneration) {
  const int chip = static_cast<int>(chipGeneration);
  if (isNotRecommended(model, chip)) return WhisperSpeedWarning{"exclamationmark.triangle.fill", Color::named("orange")};
  if (mayHavePerformanceIssues(model, chip)) return WhisperSpeedWarning{"exclamationmark.circle", Color::named("yellow")};
  return std::nullopt;
}

// The row keeps no state of its own: the check mark follows `isSelected`, and a tap only calls
// `onSelect`. Both warning levels share the text "May be slow" and differ just in symbol and
// colour.
Node ModelSelectionRow::body(Context&) const {
  const Color green = Color::named("green");
  std::vector<Node> nameLine{Text(std::string(displayName(model))).font(Font::callout().weighted("medium")).foregroundStyle(Color::primary())};
  if (isRecommended) nameLine.push_back(whisperBadge("RECOMMENDED", green));
  if (isEnglishOnly(model)) nameLine.push_back(whisperBadge("EN", Color::named("blue")));
  std::vector<Node> column{HStack(std::move(nameLine), 6), Text(std::string(description(model))).font(Font::caption()).foregroundStyle(Color::secondary())};
  if (auto w = speedWarning(model, chipGeneration))
    column.push_back(HStack({Symbol(w->symbol).font(Font::caption2()).foregroundStyle(w->color),
                             Text("May be slow").font(Font::caption2()).foregroundStyle(w->color)},
                            4)
                         .accessibilityIdentifier("whisperSetup.warning"));
  // Fixed-width digits keep the sizes comparable from row to row.
  Font digits = Font::caption();
  digits.monospacedDigit = true;
  Node size = Text(sizeFormatted(model)).font(digits).foregroundStyle(Color::secondary()).padding("horizontal", 8).padding("vertical", 4);
  size.background(Capsule().fill(Color::secondary().opacity(0.1)));
  Node mark = isSelected ? Symbol("checkmark.circle.fill").font(Font::title3()).foregroundStyle(green)
                         : Symbol("circle").font(Font::title3()).foregroundStyle(Color::secondary().opacity(0.3));
  // The callback is copied into the button, since the closure can run after this row value is
  // gone. An empty `onSelect` makes the tap do nothing.
  return Button([cb = onSelect] { if (cb) cb(); }, HStack({std::move(mark), VStack(std::move(column), 4, "leading"), Spacer(), std::move(size)}, 12))
      .buttonStyle("plain")
      .accessibilityIdentifier("whisperSetup.model." + std::string(platform::rawValue(model)));
}

// Formats byte counts for the progress, storage and delete texts. A model's full size, which
// depends on the model alone, comes from `sizeFormatted` instead.
std::string WhisperKitSetupView::formatBytes(std::int64_t bytes) { return whisperDownloadedSizeText(bytes); }

// Later steps rely on the values read at the top, so one pass shows one consistent picture. The
// closures made here run later and therefore go back to `store` or `installer` for current data.
Node WhisperKitSetupView::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  // The button, alert and importer closures hold this pointer, so the settings object must outlive
  // them. The same holds for the installer, which they capture by reference.
  SharedSettings* store = &settings;
  OnDeviceEngineStatus& status = engines.statusOrShared();
  WhisperModelInstaller& installer = engines.installerOrShared();
  // Observing the installer lets its changes, such as download progress, bring this body up to
  // date.
  ctx.observe(installer);
  // Starts on the model the hub's card shows: a fresh home's is the recommended one.
  auto selectedModel = ctx.state<WhisperModel>("selectedModel", settings.localModels().whisperKitConfig->selectedModel);
  // These two flags are raised by buttons further down and handed as bindings to the alert and the
  // file importer at the end.
  auto showDeleteConfirmation = ctx.state<bool>("showDeleteConfirmation", false);
  auto showFilePicker = ctx.state<bool>("showFilePicker", false);
  // A copy for this pass. Writing it back later could undo changes made in between, which is why
  // the toggle below reads the store again.
  const WhisperKitSettings stored = settings.localModels().whisperKitConfig.get();
  // This speaks of the stored model, not the picked one. With model A stored as ready and B picked
  // it is still true, so the download section also compares the two models.
  const bool isModelDownloaded = stored.status == LocalModelStatus::ready;
  // The run making a model ready; a ready model stays in use meanwhile.
  const std::optional<WhisperModelDownload> running = installer.download.get();
  const bool isDownloading = running.has_value();
  // Taken by value: the start and import closures act on the model that was picked when this body
  // was built.
  const WhisperModel selected = selectedModel.get();
  const Color green = Color::named("green");
  const std::string engineName(kOnDeviceWhisperName);

  std::vector<Node> sections{engineHeaderSection(EngineHeader{
      "mic.fill",
      Gradient{{green.opacity(0.3), green.opacity(0.1)}, "topLeading", "bottomTrailing"},
      Gradient{{green}},
      engineName,
      "On-device speech recognition powered by OpenAI's Whisper model. All processing happens locally on this computer.",
      {{"lock.shield", "Private", green}, {"wifi.slash", "Offline", green}, {"bolt", "Fast", green}}})};

  // Uses the same chip generation that the rows get for their speed warnings, so badge and warning
  // are judged for the same machine.
  const WhisperModel recommended = recommendedWhisperModel(static_cast<int>(kChipGeneration));
  std::vector<Node> modelRows;
  // Every model gets a row, even one with a speed warning; the warning does not block picking it.
  // Each closure captures its own `m` by value, because the loop variable is gone by the time of a
  // tap.
  for (WhisperModel m : platform::allCases<WhisperModel>())
    modelRows.push_back(withProviderRowBackground(
        ctx, ctx.view(ModelSelectionRow{m, m == selected, m == recommended, kChipGeneration, [selectedModel, m] {
                                          HapticManager::selection();
                                          // Changes view state only. The stored model is
                                          // untouched, so browsing the list does not switch the
                                          // engine.
                                          selectedModel.set(m);
                                        }})));
  sections.push_back(Section(std::move(modelRows), "Select Model",
                             "Larger models are more accurate but require more storage and processing power. Recommended models are optimized for "
                             "your device."));

  // The download section.
  Node downloadRow;
  // Stays empty in the unavailable, downloading and ready states; only the last branch below may
  // fill it.
  std::string downloadFooter;
  // The order of the branches sets their priority: an unavailable installer hides everything else,
  // a run hides the ready and download rows, and ready needs the stored model to be the picked
  // one. For example, with A ready, B picked and no run, the last branch offers B.
  if (auto reason = installer.unavailableReason()) {
    downloadRow = HStack({Symbol("xmark.circle").font(Font::title2()).foregroundStyle(Color::secondary()),
                          VStack({Text("Not Available").font(Font::callout().weighted("medium")),
                                  Text(*reason).font(Font::caption()).foregroundStyle(Color::secondary())},
                                 2, "leading")},
                         12)
                      .accessibilityIdentifier("whisperSetup.unavailable");
  } else if (isDownloading) {
    Font digits = Font::callout();
    digits.monospacedDigit = true;
    // A fraction of the total 1.0 given to the bar, so 0.25 fills a quarter of it.
    const double progress = running->progress;
    // Name and sizes come from `running->model`, not from the picked model, because the user can
    // tap another row during a run without changing what is being fetched.
    downloadRow = VStack({HStack({Text("Downloading " + std::string(displayName(running->model)) + "...").font(Font::callout()), Spacer(),
                                  Text(whisperPercentText(progress)).font(digits).foregroundStyle(Color::secondary())}),
                          ProgressView(progress, 1.0).tint(green),
                          HStack({Text(formatBytes(running->downloadedBytes)).font(Font::caption()).foregroundStyle(Color::secondary()), Spacer(),
                                  Text(sizeFormatted(running->model)).font(Font::caption()).foregroundStyle(Color::secondary())}),
                          Button("Cancel", [store, &installer] { installer.cancel(*store); }).accessibilityIdentifier("whisperSetup.cancel")},
                         12)
                      .accessibilityIdentifier("whisperSetup.progress");
  } else if (isModelDownloaded && stored.selectedModel == selected) {
    // Reached only when the stored model is ready and is also the picked one, so naming `selected`
    // here names the model in use.
    downloadRow = HStack({Symbol("checkmark.circle.fill").font(Font::title2()).foregroundStyle(green),
                          VStack({Text("Model Ready").font(Font::callout().weighted("medium")),
                                  Text(std::string(displayName(selected)) + " is downloaded and ready to use").font(Font::caption()).foregroundStyle(Color::secondary())},
                                 2, "leading")},
                         12)
                      .accessibilityIdentifier("whisperSetup.ready");
  } else {
    // A model already on this computer is used from there, not downloaded again.
    const auto onDisk = installer.downloadedModels();
    // Matches by model, so other models on disk do not count. The result changes the wording only:
    // "Use" and "Download" both lead to the same `installer.start` call.
    const bool present = std::any_of(onDisk.begin(), onDisk.end(), [selected](const auto& m) { return m.model == selected; });
    Node pill = Text(present ? "Use" : "Download").font(Font::subheadline().weighted("semibold")).foregroundStyle(Color::named("white")).padding("horizontal", 16).padding("vertical", 8);
    pill.background(Capsule().fill(green));
    std::vector<Node> lines{Text(present ? "Use Model" : "Download Model").font(Font::callout().weighted("medium")).foregroundStyle(Color::primary()),
                            Text(present ? std::string(displayName(selected)) + " is on this computer" : sizeFormatted(selected) + " required")
                                .font(Font::caption())
                                .foregroundStyle(Color::secondary())};
    // The failure shown is the selected model's.
    const auto failed = installer.failedModel.get();
    // A recorded failed model decides alone; the stored error status counts only when there is
    // none. If A failed and B is picked, B shows no error line, even with an error status stored
    // for B. The fixed text stands in when the installer has no message.
    if (failed ? *failed == selected : stored.status == LocalModelStatus::error && stored.selectedModel == selected)
      lines.push_back(Text(installer.lastError.get().value_or("Download failed. Click to retry."))
                          .font(Font::caption())
                          .foregroundStyle(Color::named("orange"))
                          .accessibilityIdentifier("whisperSetup.error"));
    // Any result other than `started` is answered with the error haptic alone; this closure adds
    // no message of its own.
    downloadRow = Button(
                      [store, &installer, selected] {
                        // The choice is stored only now, as the run starts.
                        if (installer.start(*store, selected) != WhisperModelInstaller::StartResult::started) HapticManager::error();
                      },
                      HStack({Symbol("arrow.down.circle.fill").font(Font::title2()).foregroundStyle(green), VStack(std::move(lines), 2, "leading"), Spacer(),
                              std::move(pill)},
                             12))
                      .buttonStyle("plain")
                      .accessibilityIdentifier("whisperSetup.download");
    // At most one of these two footers applies, since the first needs no ready model and the
    // second needs one. When nothing is ready but the picked model is already on disk, the footer
    // stays empty because no download size is due.
    if (!isModelDownloaded && !present) downloadFooter = "Models are downloaded from Hugging Face. Download size: " + sizeFormatted(selected);
    if (isModelDownloaded && stored.selectedModel != selected)
      downloadFooter = std::string(displayName(stored.selectedModel)) + " stays in use until " + std::string(displayName(selected)) + " is ready.";
  }
  // The section always has this state row; the file row below is added only when a new run could
  // be started.
  std::vector<Node> downloadRows{withProviderRowBackground(ctx, std::move(downloadRow))};
  // Hidden during a run as well as when the installer is unavailable. It does appear next to
  // "Model Ready", so a ready model can still be given another file.
  if (!installer.unavailableReason() && !isDownloading) {
    // A model file the user already has (a ggml .bin, as whisper.cpp publishes them).
    downloadRows.push_back(withProviderRowBackground(
        ctx, Button([showFilePicker] { showFilePicker.set(true); },
                    HStack({Symbol("folder").font(Font::title3()).foregroundStyle(Color::secondary()),
                            Text("Use a Model File...").font(Font::callout()).foregroundStyle(Color::primary()), Spacer()},
                           12))
                 .buttonStyle("plain")
                 .accessibilityIdentifier("whisperSetup.chooseFile")));
  }
  sections.push_back(Section(std::move(downloadRows), "Download", std::move(downloadFooter)));

  // Depends on the stored status alone, so these sections remain while another model is picked.
  // Sizes and dates in them belong to the stored model.
  if (isModelDownloaded) {
    const std::string storedSize = formatBytes(stored.downloadedBytes);
    std::vector<Node> storage{Symbol("externaldrive.fill").font(Font::title3()).foregroundStyle(Color::secondary()),
                              VStack({Text("Storage Used").font(Font::callout()), Text(storedSize).font(Font::caption()).foregroundStyle(Color::secondary())}, 2,
                                     "leading"),
                              Spacer()};
    // Without a date the row simply ends after the spacer.
    if (stored.lastDownloadDate) {
      // Formatters supplied to the view win; otherwise the current ones are fetched on each pass.
      const platform::Formatters f = formatters ? *formatters : platform::Formatters::current();
      storage.push_back(Text("Downloaded " + f.dateTime(*stored.lastDownloadDate, platform::DateStyle::mediumStyle, platform::DateStyle::none))
                            .font(Font::caption())
                            .foregroundStyle(Color::tertiary())
                            .accessibilityIdentifier("whisperSetup.date"));
    }
    sections.push_back(Section({withProviderRowBackground(ctx, HStack(std::move(storage), 12))}, "Storage"));
    // The getter reads the store live instead of the copy made for this pass, so the switch shows
    // a change as soon as it is stored.
    Binding<bool> enabled([store] { return store->localModels().whisperKitConfig->isEnabled; },
                          [store](bool on) {
                            // Read, change one field, write back whole: the config is assigned as
                            // one value, and starting from a fresh copy keeps its other fields as
                            // they are now.
                            auto c = store->localModels().whisperKitConfig.get();
                            c.isEnabled = on;
                            store->localModels().whisperKitConfig = c;
                          });
    Node toggle = Toggle(VStack({Text("Use " + engineName + " for Transcription").font(Font::callout()),
                                 Text("Replace cloud transcription with on-device processing").font(Font::caption()).foregroundStyle(Color::secondary())},
                                2, "leading"),
                         enabled)
                      .tint(green)
                      .accessibilityIdentifier("whisperSetup.enabled");
    sections.push_back(Section({withProviderRowBackground(ctx, std::move(toggle))}, "Settings",
                               "When enabled, " + engineName + " will be used for all transcription instead of cloud providers. This ensures complete privacy."));
    // Only raises the flag. The removal itself waits for the "Delete" button of the alert.
    Node remove = Button([showDeleteConfirmation] { showDeleteConfirmation.set(true); }, HStack({Spacer(), Text("Delete Downloaded Model"), Spacer()}))
                      .role("destructive")
                      .accessibilityIdentifier("whisperSetup.delete");
    sections.push_back(Section({withProviderRowBackground(ctx, std::move(remove))}, "",
                               "This will free up " + storedSize + " of storage. You can re-download at any time."));
  }

  // The list's own background is hidden so that the screen background stacked behind it shows
  // through.
  Node content = ZStack({screenBackground(ctx), List(std::move(sections), "insetGrouped").scrollContentBackground("hidden")});
  inlineTitle(content, engineName);
  // Attached to the whole content and driven by the flag, so it does not depend on the delete
  // section staying in the list while it is open.
  content.alert("Delete Model?", showDeleteConfirmation.binding(),
                {Button("Cancel", [] {}, "cancel"),
                 Button(
                     "Delete",
                     [store, &installer] {
                       // A true-like result from `remove` is treated as failure here: the light
                       // tap confirms a removal, the error haptic reports that it did not work.
                       if (!installer.remove(*store)) HapticManager::lightTap();
                       else HapticManager::error();
                     },
                     "destructive")
                     .accessibilityIdentifier("whisperSetup.confirmDelete")},
                "This will remove the downloaded model and free up " + formatBytes(stored.downloadedBytes) + " of storage.");
  FileImporterOptions modelFiles;
  modelFiles.allowedContentTypes = {".bin"};
  // Starting from a 64-bit value makes the whole product 64-bit. It comes to 4,294,967,296 bytes,
  // which would overflow a 32-bit integer.
  modelFiles.maximumBytes = std::uint64_t{4} * 1024 * 1024 * 1024;  // the largest model is 2.9 GiB
  // The file is installed as the model picked in the list, so that choice, not the file's name,
  // decides which model it becomes.
  content.fileImporter(showFilePicker.binding(), modelFiles, [store, &installer, selected](FileImportResult result) {
    // No chosen file means there is nothing to do, so it ends without an error haptic. Otherwise
    // just the first file is used.
    if (result.files.empty()) return;
    // The imported copy becomes the model's file (moved, not copied again).
    if (installer.startFromFile(*store, selected, result.files.front().path, true) != WhisperModelInstaller::StartResult::started) {
      // Access is given up here only when no run started. After a successful start the run still
      // needs the file, so this handler leaves it alone.
      result.files.front().stopAccessing();
      HapticManager::error();
    }
  });
  // The initial value of the state applies once, so the pick is set back to the stored model on
  // each appearance. A pick that was never started is dropped then.
  content.onAppear([selectedModel, store] { selectedModel.set(store->localModels().whisperKitConfig->selectedModel); });
  // Uses the default `force` of false, so opening the screen does not ask the packages again.
  content.task(engineStatusTask(status, settings));
  return content;
}

}  // namespace orvale
