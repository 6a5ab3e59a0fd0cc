#pragma once
// Offline translation here is Apertium.
// The card of on-device translation: availability, the downloaded languages with their total
// size, and a button that opens the host's language manager.

#include "core/models/LocalModelType.h"
#include "core/protocols/LocalModelSettingsProvider.h"
#include "core/ui/LocalEngineCard.h"

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvale {

// "< 1 MB", "%.0f MB", or "%.1f GB" from 1000 MB on (gigabytes of 1024 MB).
std::string translationStorageText(std::int64_t totalBytes);
// "1 lang", "2 langs".
std::string languageCountText(std::int64_t count);

template <std::derived_from<LocalModelSettingsProvider> Settings>
struct AppleTranslationCard {
  std::shared_ptr<Settings> settings;
  std::function<void()> onManageLanguages;
  // Why offline translation cannot be used here (what to install); the generic hint when none.
  std::optional<std::string> unavailableReason;

  ui::Node body(ui::Context& ctx) const {
    using namespace ui;
    ctx.observe(*settings);
    const AppleTranslationConfig config = settings->appleTranslationConfig();
    const auto count = static_cast<std::int64_t>(config.downloadedLanguages.size());
    std::int64_t total = 0;
    for (auto& l : config.downloadedLanguages) total += l.sizeBytes;
    const Color accent = Color::named("blue");
    LocalEngineCardHeader header{"globe", accent, std::string(displayName(LocalModelType::appleTranslation)),
                                 std::string(description(LocalModelType::appleTranslation)), {}, {}};
    if (count >= 1) header.badge = LocalEngineStatusBadge{languageCountText(count), accent};

    Node section;
    if (config.isAvailable) {
      Node languages =
          count < 1 ? LocalizedText("None installed").font(Font::subheadline()).foregroundStyle(Color::secondary())
                    : Text(std::to_string(count) + " installed (" + translationStorageText(total) + ")")  // system packages, not downloads
                          .font(Font::subheadline())
                          .foregroundStyle(Color::primary());
      section = VStack({HStack({LocalizedText("Languages").font(Font::subheadline()).foregroundStyle(Color::secondary()),
                                Spacer(), languages}),
                        piece(LocalEngineActionButton{"Manage Languages", Font::subheadline().weighted("medium"),
                                                      "chevron.right", true, Font::caption(), accent, 10,
                                                      accent.opacity(0.1), 10, onManageLanguages},
                              "LocalEngineActionButton")},
                       12, "leading");
    } else {
      section = unavailableReason
                    ? piece(LocalEngineUnavailableRow{"Not available", *unavailableReason, true}, "LocalEngineUnavailableRow")
                    : piece(LocalEngineUnavailableRow{"Not available", "Install Apertium and a language pair", false},
                            "LocalEngineUnavailableRow");
    }
    return localEngineCard(std::move(header), std::move(section),
                           LocalEngineFeatureLabels{{{"Offline", "wifi.slash"}, {"Private", "lock.fill"}}});
  }
};

}  // namespace orvale
