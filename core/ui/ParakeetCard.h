#pragma once
// The card of the on-device Parakeet speech-to-text engine: the engine state as the settings
// object reports it, the model's download (or a model file the user has) with its progress, a
// switch for transcription, and buttons whose work (checking the installation, resetting,
// downloading) belongs to the host.

#include "core/models/AIProvider.h"
#include "core/protocols/LocalModelSettingsProvider.h"
#include "core/ui/LocalEngineCard.h"

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvale {

// The part of a model identifier after its last "/"; the whole identifier when it has none.
std::string parakeetModelName(const std::string& modelId);

// The file the engine runs, as the install section names it.
inline constexpr const char* kParakeetCardModelFile = "parakeet-tdt-0.6b-v3-f16.bin";

template <std::derived_from<LocalModelSettingsProvider> Settings>
struct ParakeetCard {
  std::shared_ptr<Settings> settings;
  std::function<void()> onCheckInstallation;
  std::function<void()> onReset;
  // The model's download, started, cancelled, or replaced by a file the user picks; none: the
  // card offers no download.
  std::function<void()> onDownload;
  std::function<void()> onChooseFile;
  std::function<void()> onCancelDownload;
  // Why the engine cannot run here (the engine's own words), shown when it is not available.
  std::optional<std::string> unavailableReason;
  // The host's run downloads the model: shown as a download from its start, before any byte.
  bool downloadRuns = false;

  ui::Node body(ui::Context& ctx) const {
    using namespace ui;
    ctx.observe(*settings);
    const ParakeetMLXSettings config = settings->parakeetConfig();
    const Color orange = Color::named("orange"), red = Color::named("red"), white = Color::named("white");
    // The tag says where the engine runs: on this computer's processor.
    Node tag = Text("CPU").font(Font::caption2().weighted("medium")).foregroundStyle(white);
    tag.set(prop::fixedSizeHorizontal, true);
    tag.padding("horizontal", 6).padding("vertical", 2).background(ColorView(Color::named("blue"))).clipShape("capsule");
    LocalEngineCardHeader header{"bird", orange, std::string(displayName(AIProvider::parakeetMLX)),
                                 "NVIDIA Parakeet TDT v3 \u00B7 25 languages", {}, std::move(tag)};
    if (config.status == LocalModelStatus::ready) header.badge = LocalEngineStatusBadge{"Ready", orange};

    auto s = settings;
    auto button = [](std::string title, Font font, std::optional<std::string> symbol, Color fg, double pad, Color bg,
                     double radius, std::function<void()> action) {
      return piece(LocalEngineActionButton{std::move(title), font, std::move(symbol), false, std::nullopt, fg, pad, bg, radius,
                                           std::move(action)},
                   "LocalEngineActionButton");
    };
    // Download and "Use a Model File...", side by side, where a model can be had.
    auto obtainRow = [&]() -> std::optional<Node> {
      if (!onDownload && !onChooseFile) return std::nullopt;
      std::vector<Node> buttons;
      if (onDownload) {
        Node download = button("Download Model", Font::caption().weighted("medium"), "arrow.down.circle", orange, 8, orange.opacity(0.1), 8,
                               onDownload);
        buttons.push_back(download.maxWidthInfinity().accessibilityIdentifier("parakeet.download"));
      }
      if (onChooseFile) {
        Node file = button("Use a Model File...", Font::caption().weighted("medium"), "folder", orange, 8, orange.opacity(0.1), 8, onChooseFile);
        buttons.push_back(file.maxWidthInfinity().accessibilityIdentifier("parakeet.chooseFile"));
      }
      return HStack(std::move(buttons), 12);
    };
    Node section;
    switch (config.status) {
      case LocalModelStatus::notConfigured: {
        Font mono = Font::caption().designed("monospaced");
        Node command = Text(kParakeetCardModelFile).font(mono).foregroundStyle(Color::primary());
        command.padding("horizontal", 10)
            .padding("vertical", 6)
            .background(ColorView(Color::secondary().opacity(0.1)))
            .clipShape("roundedRectangle", 6);
        // Copies the file's name, to look for it or to name a file that was downloaded elsewhere.
        Node copy = Button([copyText = ctx.environment().copyText] { copyText(kParakeetCardModelFile); },
                           Symbol("doc.on.doc").font(Font::caption()).foregroundStyle(Color::secondary()));
        copy.buttonStyle("plain").accessibilityLabel("Copy the model file's name").accessibilityIdentifier("parakeet.copyFileName");
        std::vector<Node> rows{
            LocalizedText("Download the Parakeet model to enable on-device transcription with Parakeet TDT v3.")
                .font(Font::subheadline())
                .foregroundStyle(Color::secondary()),
            VStack({LocalizedText("Installation").font(Font::subheadline().weighted("medium")).foregroundStyle(Color::secondary()),
                    HStack({command, copy})},
                   6, "leading")};
        if (auto obtain = obtainRow()) rows.push_back(std::move(*obtain));
        rows.push_back(button("Check Installation", Font::subheadline().weighted("semibold"), "magnifyingglass", white, 12, orange, 10,
                              onCheckInstallation));
        section = VStack(std::move(rows), 12, "leading");
        break;
      }
      case LocalModelStatus::downloading:
        if (downloadRuns || config.downloadProgress > 0 || config.downloadedBytes > 0) {
          section = localEngineDownloadProgress("Parakeet TDT v3", config.downloadProgress, config.downloadedBytes, orange, onCancelDownload)
                        .accessibilityIdentifier("parakeet.progress");
        } else {
          std::vector<Node> rows{HStack({ProgressView().set(prop::controlSize, std::string("small")),
                                         LocalizedText("Checking installation...").font(Font::subheadline()).foregroundStyle(Color::secondary())},
                                        8)};
          if (onCancelDownload)
            rows.push_back(button("Cancel", Font::subheadline().weighted("medium"), std::nullopt, red, 10, red.opacity(0.1), 10, onCancelDownload));
          section = VStack(std::move(rows), 12, "leading");
        }
        break;
      case LocalModelStatus::ready: {
        Binding<bool> isEnabled([s] { return s->parakeetConfig().isEnabled; },
                                [s](bool on) { s->modifyParakeetConfig([on](ParakeetMLXSettings& c) { c.isEnabled = on; }); });
        Node languages = LocalizedText("English, Spanish, French, German, Italian, Portuguese, Polish, Russian + 17 more");
        languages.font(Font::caption()).foregroundStyle(Color::secondary()).lineLimit(2);
        Node recheck = button("Re-check", Font::caption().weighted("medium"), std::nullopt, orange, 8, orange.opacity(0.1), 8,
                              onCheckInstallation);
        Node reset = button("Reset", Font::caption().weighted("medium"), std::nullopt, red, 8, red.opacity(0.1), 8, onReset);
        recheck.maxWidthInfinity();
        reset.maxWidthInfinity();
        section = VStack({HStack({LocalizedText("Model").font(Font::subheadline()).foregroundStyle(Color::secondary()), Spacer(),
                                  Text(parakeetModelName(config.modelId)).font(Font::subheadline())}),
                          localEngineSwitch("Use for transcription", orange, isEnabled),
                          HStack({Symbol("globe").font(Font::caption()).foregroundStyle(Color::secondary()), languages}, 4),
                          HStack({recheck, reset}, 12)},
                         12, "leading");
        break;
      }
      case LocalModelStatus::notAvailable:
        section = unavailableReason ? piece(LocalEngineUnavailableRow{"Not available on this computer", *unavailableReason, true},
                                            "LocalEngineUnavailableRow")
                                    : piece(LocalEngineUnavailableRow{"Not available on this computer",
                                                                      "Requires a processor with the AVX2 and FMA instructions", false},
                                            "LocalEngineUnavailableRow");
        break;
      case LocalModelStatus::error: {
        Node message = config.errorMessage ? Text(*config.errorMessage) : LocalizedText("Installation check failed");
        message.font(Font::subheadline()).foregroundStyle(Color::secondary());
        std::vector<Node> rows{HStack({Symbol("exclamationmark.triangle.fill").foregroundStyle(orange), message}, 8),
                               button("Retry", Font::subheadline().weighted("semibold"), "arrow.clockwise", white, 12, orange, 10,
                                      onCheckInstallation)};
        // A model that failed or is missing can be had again from here.
        if (auto obtain = obtainRow()) rows.push_back(std::move(*obtain));
        section = VStack(std::move(rows), 12, "leading");
        break;
      }
    }
    return localEngineCard(
        std::move(header), std::move(section),
        LocalEngineFeatureLabels{{{"Offline", "wifi.slash"}, {"Private", "lock.fill"}, {"Free", "dollarsign.circle"}}});
  }
};

}  // namespace orvale
