#pragma once
// Six typical uses of the product, each with the provider recommended for it, alternatives
// and a one-line reason, and a symbol and colour to show the entry as a card. Read-only.

#include "core/models/AIProvider.h"
#include "core/models/NamedColor.h"
#include "platform/UUID.h"

#include <string>
#include <vector>

namespace orvale {

struct ProviderRecommendation {
  platform::UUID id;
  std::string useCase;
  std::string description;
  std::string icon;  // a system symbol
  NamedColor iconColor;
  AIProvider recommendedProvider;
  std::vector<AIProvider> alternativeProviders;
  std::string reasoning;

  // A new identity for every entry made.
  static ProviderRecommendation make(std::string useCase, std::string description, std::string icon, NamedColor iconColor,
                                     AIProvider recommendedProvider, std::vector<AIProvider> alternativeProviders,
                                     std::string reasoning);
};

struct ProviderRecommendations {
  ProviderRecommendations() = delete;
  // Built once on first use; the same entries, identities included, for the life of the process.
  static const std::vector<ProviderRecommendation>& all();
};

}  // namespace orvale
