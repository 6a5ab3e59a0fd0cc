#pragma once
// The card of the Parakeet speech-to-text engine of a Mac: the engine state as the settings
// object reports it, a switch for transcription, and buttons whose work (checking the
// installation, resetting) belongs to the host.

#include "core/models/AIProvider.h"
#include "core/protocols/LocalModelSettingsProvider.h"
#include "core/ui/LocalEngineCard.h"

#include <concepts>
#include <functional>
#include <memory>
#include <string>

namespace orvale {

// The part of a model identifier after its last "/"; the whole identifier when it has none.
std::string parakeetModelName(const std::string& modelId);

template <std::derived_from<LocalModelSettingsProvider> Settings>
struct ParakeetCard {
  std::shared_ptr<Settings> settings;
  std::function<void()> onCheckInstallation;
  std::function<void()> onReset;

  ui::Node body(ui::Context& ctx) const {
    using namespace ui;
    ctx.observe(*settings);
    const ParakeetMLXSettings config = settings->parakeetConfig();
    const Color orange = Color::named("orange"), red = Color::named("red"), white = Color::named("white");
    // No platform tag: the engine's home platform is not this computer, and the card says so below.
    LocalEngineCardHeader header{"bird", orange, std::string(displayName(AIProvider::parakeetMLX)),
                                 "NVIDIA Parakeet TDT v3 \u00B7 25 languages", {}, {}};
    if (config.status == LocalModelStatus::ready) header.badge = LocalEngineStatusBadge{"Ready", orange};

    auto s = settings;
    auto button = [](std::string title, Font font, std::optional<std::string> symbol, Color fg, double pad, Color bg,
                     double radius, std::function<void()> action) {
      return piece(LocalEngineActionButton{std::move(title), font, std::move(symbol), false, std::nullopt, fg, pad, bg, radius,
                                           std::move(action)},
                   "LocalEngineActionButton");
    };
    Node section;
    switch (config.status) {
      case LocalModelStatus::notConfigured: {
        Font mono = Font::caption().designed("monospaced");
        Node command = Text("pip install parakeet-mlx").font(mono).foregroundStyle(Color::primary());
        command.padding("horizontal", 10)
            .padding("vertical", 6)
            .background(ColorView(Color::secondary().opacity(0.1)))
            .clipShape("roundedRectangle", 6);
        Node copy = Button([] {}, Symbol("doc.on.doc").font(Font::caption()).foregroundStyle(Color::secondary()));
        copy.buttonStyle("plain");
        section = VStack(
            {LocalizedText("Install parakeet-mlx to enable on-device transcription with Parakeet TDT v3.")
                 .font(Font::subheadline())
                 .foregroundStyle(Color::secondary()),
             VStack({LocalizedText("Installation").font(Font::subheadline().weighted("medium")).foregroundStyle(Color::secondary()),
                     HStack({command, copy})},
                    6, "leading"),
             button("Check Installation", Font::subheadline().weighted("semibold"), "magnifyingglass", white, 12, orange, 10,
                    onCheckInstallation)},
            12, "leading");
        break;
      }
      case LocalModelStatus::downloading:
        section = VStack({HStack({ProgressView().set("controlSize", std::string("small")),
                                  LocalizedText("Checking installation...").font(Font::subheadline()).foregroundStyle(Color::secondary())},
                                 8)},
                         12, "leading");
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
        section = piece(LocalEngineUnavailableRow{"Not available on this computer", "This build has no Parakeet engine", false},
                        "LocalEngineUnavailableRow");
        break;
      case LocalModelStatus::error: {
        Node message = config.errorMessage ? Text(*config.errorMessage) : LocalizedText("Installation check failed");
        message.font(Font::subheadline()).foregroundStyle(Color::secondary());
        section = VStack({HStack({Symbol("exclamationmark.triangle.fill").foregroundStyle(orange), message}, 8),
                          button("Retry", Font::subheadline().weighted("semibold"), "arrow.clockwise", white, 12, orange, 10,
                                 onCheckInstallation)},
                         12, "leading");
        break;
      }
    }
    return localEngineCard(
        std::move(header), std::move(section),
        LocalEngineFeatureLabels{{{"Offline", "wifi.slash"}, {"Private", "lock.fill"}, {"Free", "dollarsign.circle"}}});
  }
};

}  // namespace orvale
