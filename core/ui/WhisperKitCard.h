#pragma once
// The Whisper engine here is whisper.cpp on the CPU.
// The card of the on-device Whisper engine: pick a model and download it (or use one already
// on this computer), follow or cancel the download, switch the ready model on for
// transcription, choose another model, delete. Downloading, cancelling and deleting are the
// host's callbacks; the card writes only the switch. "Change Model" opens the choice on the
// card alone: the ready model stays in use until another one is ready.

#include "core/models/AIProvider.h"
#include "core/protocols/LocalModelSettingsProvider.h"
#include "core/ui/LocalEngineCard.h"

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvale {

// "%.0f MB" below 1000 MB (zero bytes read "0 MB"), else "%.1f GB".
std::string whisperDownloadedSizeText(std::int64_t bytes);
// The progress fraction as a whole percentage, truncated: 0.999 reads "99%".
std::string whisperPercentText(double progress);

template <std::derived_from<LocalModelSettingsProvider> Settings>
struct WhisperKitCard {
  std::shared_ptr<Settings> settings;
  std::function<void(WhisperModel)> onDownload;
  std::function<void()> onDelete;
  std::function<void()> onCancelDownload;
  // Why no model can be made ready on this machine (the engine's own words); when given, the
  // card shows it instead of any download control.
  std::optional<std::string> unavailableReason;
  // Why the last download failed, in the installer's words (what happened and what to do);
  // none: the card says only that it failed.
  std::optional<std::string> failureReason;
  // The model files on this computer with their sizes; each row offers Delete (the host asks
  // before it removes anything).
  std::vector<std::pair<WhisperModel, std::int64_t>> downloadedModels;
  std::function<void(WhisperModel)> onDeleteModel;
  // The run making a model ready, as the host follows it; while it goes the card shows its
  // progress (without it, the stored record's).
  std::optional<WhisperModelDownload> download;
  // The model the failure reason is about: it is shown only while that model is the one
  // chosen on the card. None: the reason is about the stored model.
  std::optional<WhisperModel> failedModel;

  ui::Node body(ui::Context& ctx) const {
    using namespace ui;
    ctx.observe(*settings);
    const WhisperKitSettings config = settings->whisperKitConfig();
    auto selected = ctx.state<WhisperModel>("selectedModel", config.selectedModel);
    const Color green = Color::named("green"), red = Color::named("red");
    LocalEngineCardHeader header{"mic.fill", green, std::string(kOnDeviceWhisperName), "On-device speech recognition", {}, {}};
    if (config.status == LocalModelStatus::ready) header.badge = LocalEngineStatusBadge{"Ready", green};

    auto s = settings;
    // "Change Model" from a ready model: the choice is shown over it, on the card alone.
    auto changing = ctx.state<bool>("changingModel", false);
    const bool isReady = config.status == LocalModelStatus::ready;
    auto onDisk = [this](WhisperModel m) {
      return std::any_of(downloadedModels.begin(), downloadedModels.end(), [m](const auto& d) { return d.first == m; });
    };
    auto failureRow = [&](const std::string& prefix) {
      Node message = failureReason ? Text(prefix + *failureReason) : LocalizedText("Download failed. Click Download to try again.");
      message.font(Font::caption()).foregroundStyle(Color::secondary());
      return HStack({Symbol("exclamationmark.triangle.fill").foregroundStyle(Color::named("orange")), std::move(message)}, 6)
          .accessibilityIdentifier("whisperCard.failure");
    };
    Node section;
    LocalModelStatus shown = unavailableReason ? LocalModelStatus::notAvailable : config.status;
    if (shown != LocalModelStatus::notAvailable && download) shown = LocalModelStatus::downloading;
    else if (shown == LocalModelStatus::ready && changing.get()) shown = LocalModelStatus::notConfigured;
    switch (shown) {
      case LocalModelStatus::notConfigured:
      case LocalModelStatus::error: {
        const WhisperModel model = selected.get();
        std::vector<PickerOption> options;
        for (WhisperModel m : platform::allCases<WhisperModel>())
          options.push_back({std::string(platform::rawValue(m)), std::string(displayName(m)), ""});
        Binding<std::string> tag = selected.binding().template map<std::string>(
            [](const WhisperModel& m) { return std::string(platform::rawValue(m)); },
            [](WhisperModel& m, std::string raw) {
              if (auto v = platform::fromRawValue<WhisperModel>(raw)) m = *v;
            });
        // The label above names it: the menu draws only the choice.
        Node picker = Picker("", tag, std::move(options), "menu");
        picker.accessibilityLabel("Model");
        picker.accessibilityIdentifier("whisperCard.model");
        picker.tint(green);
        // A model on this computer is used, not downloaded again; the ready one is kept.
        const bool keeps = isReady && model == config.selectedModel;
        const bool present = keeps || onDisk(model);
        std::string title = keeps ? "Keep " + std::string(displayName(model))
                            : present ? "Use " + std::string(displayName(model))
                                      : "Download (" + sizeFormatted(model) + ")";
        std::function<void()> action = [cb = onDownload, model, changing, keeps] {
          changing.set(false);
          if (!keeps && cb) cb(model);
        };
        std::vector<Node> rows{
            VStack({LocalizedText("Model").font(Font::subheadline().weighted("medium")).foregroundStyle(Color::secondary()),
                    picker,
                    Text(std::string(description(model)) + " \u2022 " + (present ? std::string("on this computer") : sizeFormatted(model)))
                        .font(Font::caption())
                        .foregroundStyle(Color::secondary())},
                   6, "leading"),
            piece(LocalEngineActionButton{std::move(title), Font::subheadline().weighted("semibold"),
                                          present ? "checkmark.circle.fill" : "arrow.down.circle.fill", false, std::nullopt,
                                          Color::named("white"), 12, green, 10, std::move(action)},
                  "LocalEngineActionButton")};
        // The failure shown is the chosen model's: choosing another size puts it away.
        const bool failedHere = failedModel ? *failedModel == model : config.status == LocalModelStatus::error;
        if (failedHere && (failureReason || config.status == LocalModelStatus::error)) rows.push_back(failureRow(""));
        section = VStack(std::move(rows), 12, "leading");
        break;
      }
      case LocalModelStatus::downloading: {
        const WhisperModelDownload shownDownload =
            download.value_or(WhisperModelDownload{config.selectedModel, config.downloadProgress, config.downloadedBytes});
        std::vector<Node> rows{localEngineDownloadProgress(std::string(displayName(shownDownload.model)), shownDownload.progress,
                                                           shownDownload.downloadedBytes, green, onCancelDownload)};
        if (isReady && shownDownload.model != config.selectedModel)
          rows.push_back(Text(std::string(displayName(config.selectedModel)) + " stays in use until " +
                              std::string(displayName(shownDownload.model)) + " is ready.")
                             .font(Font::caption())
                             .foregroundStyle(Color::secondary())
                             .accessibilityIdentifier("whisperCard.stillInUse"));
        section = VStack(std::move(rows), 8, "leading");
        break;
      }
      case LocalModelStatus::ready: {
        Binding<bool> isEnabled([s] { return s->whisperKitConfig().isEnabled; },
                                [s](bool on) { s->modifyWhisperKitConfig([on](WhisperKitSettings& c) { c.isEnabled = on; }); });
        auto changeModel = [changing, selected, s] {
          selected.set(s->whisperKitConfig().selectedModel);
          changing.set(true);
        };
        std::vector<Node> rows{
            HStack({LocalizedText("Model").font(Font::subheadline()).foregroundStyle(Color::secondary()), Spacer(),
                    Text(std::string(displayName(config.selectedModel)) + " \u2022 " + sizeFormatted(config.selectedModel))
                        .font(Font::subheadline())}),
            localEngineSwitch("Use for transcription", green, isEnabled),
            HStack({piece(LocalEngineActionButton{"Change Model", Font::caption().weighted("medium"), std::nullopt, false,
                                                  std::nullopt, green, 8, green.opacity(0.1), 8, changeModel},
                          "LocalEngineActionButton"),
                    piece(LocalEngineActionButton{"Delete", Font::caption().weighted("medium"), std::nullopt, false,
                                                  std::nullopt, red, 8, red.opacity(0.1), 8, onDelete},
                          "LocalEngineActionButton")},
                   12)};
        // Another model that could not be made ready: the one in use stayed.
        if (failureReason && failedModel && *failedModel != config.selectedModel)
          rows.push_back(failureRow(std::string(displayName(*failedModel)) + ": "));
        section = VStack(std::move(rows), 12, "leading");
        break;
      }
      case LocalModelStatus::notAvailable:
        section = unavailableReason
                      ? piece(LocalEngineUnavailableRow{"Not available on this computer", *unavailableReason, true},
                              "LocalEngineUnavailableRow")
                      : piece(LocalEngineUnavailableRow{"Not available on this computer", "This build has no Whisper engine", false},
                              "LocalEngineUnavailableRow");
        break;
    }
    // Every model on disk, a model chosen before included, until the user deletes it.
    if (!downloadedModels.empty() && shown != LocalModelStatus::notAvailable && shown != LocalModelStatus::downloading) {
      std::vector<Node> rows{LocalizedText("On this computer").font(Font::subheadline().weighted("medium")).foregroundStyle(Color::secondary())};
      for (const auto& [model, bytes] : downloadedModels) {
        const std::string name(platform::rawValue(model));
        Node label = LocalizedText("Delete").font(Font::caption().weighted("medium"));
        label.foregroundStyle(red).padding("horizontal", 10).padding("vertical", 6).background(ColorView(red.opacity(0.1))).clipShape("roundedRectangle", 8);
        Node remove = Button(
            [cb = onDeleteModel, model] {
              if (cb) cb(model);
            },
            std::move(label));
        remove.buttonStyle("plain").accessibilityIdentifier("whisperCard.delete." + name);
        rows.push_back(HStack({Text(std::string(displayName(model))).font(Font::subheadline()),
                               Text(whisperDownloadedSizeText(bytes)).font(Font::caption()).foregroundStyle(Color::secondary()), Spacer(),
                               std::move(remove)},
                              8)
                           .accessibilityIdentifier("whisperCard.downloaded." + name));
      }
      section = VStack({std::move(section), VStack(std::move(rows), 8, "leading").accessibilityIdentifier("whisperCard.downloaded")}, 16,
                       "leading");
    }
    Node card = localEngineCard(
        std::move(header), std::move(section),
        LocalEngineFeatureLabels{{{"Offline", "wifi.slash"}, {"Private", "lock.fill"}, {"Free", "dollarsign.circle"}}});
    // The picker starts from the stored model each time the card comes on screen.
    card.onAppear([selected, s] { selected.set(s->whisperKitConfig().selectedModel); });
    return card;
  }
};

}  // namespace orvale
