#pragma once
// Setup help for every provider: numbered steps to get a key or switch on a local engine,
// short tips, a cost line, a free-usage line, best-for tags and up to four web links. Fixed,
// read-only data; opening a link belongs to whatever view shows a guide.

#include "core/models/AIProvider.h"
#include "platform/UUID.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

struct SetupStep {
  platform::UUID id;
  std::int64_t number = 0;
  std::string title;
  std::optional<std::string> description;
  std::optional<std::string> actionURL;

  // A new identity for every step made.
  static SetupStep make(std::int64_t number, std::string title, std::optional<std::string> description,
                        std::optional<std::string> actionURL);
};

struct ProviderSetupGuide {
  AIProvider provider;
  std::vector<SetupStep> steps;
  std::vector<std::string> tips;
  std::string estimatedCost;
  std::optional<std::string> freeCredits;
  std::vector<std::string> bestFor;
  std::optional<std::string> websiteURL;
  std::optional<std::string> apiKeyURL;
  std::optional<std::string> pricingURL;
  std::optional<std::string> documentationURL;

  // Without a key link of its own, the guide takes the provider's key-help page.
  static ProviderSetupGuide make(AIProvider provider, std::vector<SetupStep> steps, std::vector<std::string> tips,
                                 std::string estimatedCost, std::optional<std::string> freeCredits,
                                 std::vector<std::string> bestFor, std::optional<std::string> websiteURL,
                                 std::optional<std::string> apiKeyURL, std::optional<std::string> pricingURL,
                                 std::optional<std::string> documentationURL);
};

struct ProviderHelpDatabase {
  ProviderHelpDatabase() = delete;
  // Each built once on first use and kept (step identities included) for the life of the process.
  static const ProviderSetupGuide& openAIGuide();
  static const ProviderSetupGuide& anthropicGuide();
  static const ProviderSetupGuide& googleGuide();
  static const ProviderSetupGuide& deepgramGuide();
  static const ProviderSetupGuide& elevenLabsGuide();
  static const ProviderSetupGuide& localGuide();
  static const ProviderSetupGuide& assemblyAIGuide();
  static const ProviderSetupGuide& deepLGuide();
  static const ProviderSetupGuide& azureGuide();
  static const ProviderSetupGuide& appleSpeechGuide();
  static const ProviderSetupGuide& whisperKitGuide();
  static const ProviderSetupGuide& parakeetMLXGuide();

  static ProviderSetupGuide guide(AIProvider provider);
  // One guide per provider, in the catalogue's order.
  static std::vector<ProviderSetupGuide> allGuides();
};

}  // namespace orvale
