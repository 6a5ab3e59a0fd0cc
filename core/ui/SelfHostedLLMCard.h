#pragma once
// The card of a self-hosted language-model server: whether one is configured, whether the
// connection test made when it was saved succeeded ("Connected" means only that), the address
// and default model, and a button that hands over to the host's server set-up. No network
// access.

#include "core/protocols/LocalModelSettingsProvider.h"
#include "core/ui/LocalEngineCard.h"

#include <concepts>
#include <functional>
#include <memory>

namespace orvale {

template <std::derived_from<LocalModelSettingsProvider> Settings>
struct SelfHostedLLMCard {
  std::shared_ptr<Settings> settings;
  std::function<void()> onConfigure;

  ui::Node body(ui::Context& ctx) const {
    using namespace ui;
    ctx.observe(*settings);
    const std::optional<LocalProviderConfig> config = settings->localProviderConfig();
    // Any non-empty address counts; it is neither trimmed nor checked.
    const bool configured = config && !config->baseURL.empty();
    // A server kept without a successful test (it could not be reached, or was saved before
    // the outcome was kept) is configured but not shown as connected.
    const bool connected = configured && config->lastCheckSucceeded.value_or(false);
    const Color gray = Color::named("gray");
    LocalEngineCardHeader header{"desktopcomputer", gray, "Self-Hosted LLM", "Ollama, LM Studio, or compatible", {}, {}};
    if (connected)
      header.badge = LocalEngineStatusBadge{"Connected", Color::named("green")};
    else if (configured)
      header.badge = LocalEngineStatusBadge{"Not connected", Color::named("orange")};

    Node section;
    if (configured) {
      std::vector<Node> rows;
      Font mono = Font::subheadline().designed("monospaced");
      rows.push_back(HStack({LocalizedText("Server").font(Font::subheadline()).foregroundStyle(Color::secondary()), Spacer(),
                             Text(config->baseURL).font(mono).lineLimit(1).truncationMode("middle")}));
      if (config->defaultModel && !config->defaultModel->empty())
        rows.push_back(HStack({LocalizedText("Model").font(Font::subheadline()).foregroundStyle(Color::secondary()), Spacer(),
                               Text(*config->defaultModel).font(Font::subheadline())}));
      if (!connected)
        rows.push_back(HStack({Symbol("exclamationmark.triangle.fill").font(Font::caption()).foregroundStyle(Color::named("orange")),
                               LocalizedText("The server did not answer a connection test when it was saved. Open Configure and "
                                             "test the connection.")
                                   .font(Font::caption())
                                   .foregroundStyle(Color::secondary())
                                   .accessibilityIdentifier("selfHostedLLM.notConnected")},
                              6, "top"));
      rows.push_back(piece(LocalEngineActionButton{"Configure", Font::subheadline().weighted("medium"), "chevron.right", true,
                                                   Font::caption(), gray, 10, gray.opacity(0.1), 10, onConfigure},
                           "LocalEngineActionButton"));
      section = VStack(std::move(rows), 12, "leading");
    } else {
      section = VStack({HStack({Symbol("circle.dashed").foregroundStyle(Color::secondary()),
                                LocalizedText("Not configured").font(Font::subheadline()).foregroundStyle(Color::secondary())},
                               8),
                        piece(LocalEngineActionButton{"Configure Server", Font::subheadline().weighted("medium"), "chevron.right",
                                                      true, Font::caption(), Color::primary(), 10,
                                                      Color::secondary().opacity(0.1), 10, onConfigure},
                              "LocalEngineActionButton")},
                       12, "leading");
    }
    return localEngineCard(std::move(header), std::move(section),
                           LocalEngineFeatureLabels{{{"Your hardware", "cpu"}, {"Private", "lock.fill"}}});
  }
};

}  // namespace orvale
