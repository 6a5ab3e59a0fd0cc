#pragma once
// What the provider editor holds while it is shown: the fields as typed (loaded from the
// configuration by ProviderEditorRules::loadConfiguration), the last key check's and
// connection test's outcomes, and the attempts of the checks running now.

#include "core/models/AIProviderConfig.h"
#include "core/models/LocalProviderConfig.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvale {

// The sheet's state: what it loads from the configuration and what its sections change.
struct ProviderEditorState {
  bool loaded = false;
  std::string apiKey;
  std::set<ProviderUsageCategory> usageCategories;
  std::string transcriptionModel, translationModel, powerModeModel;
  bool showDeleteConfirmation = false;
  std::string googleProjectId;
  AzureRegion azureRegion = AzureRegion::eastUS;
  bool isRefreshingModels = false;
  std::optional<std::vector<std::string>> refreshedSTTModels, refreshedLLMModels;
  std::optional<std::string> refreshError;
  LocalProviderType localProviderType = LocalProviderType::ollama;
  std::string localServerURL;
  std::string localAuthToken;
  bool useAuthToken = false;
  bool streamingEnabled = true;
  std::int64_t timeoutSeconds = 10;
  bool showAdvancedOptions = false;
  bool isTestingConnection = false;
  std::optional<LocalProviderConnectionResult> connectionTestResult;
  // The stored listing of the provider's models (a self-hosted server's last test, a cloud
  // provider's last refresh), offered until a new one answers.
  std::vector<std::string> cachedModels;
  // The server (kind, address and token as sent) the last finished connection test answered
  // for, and how; none while no test has answered for the server as it is.
  enum class ServerCheck { succeeded, refused, unreachable };
  std::optional<std::string> checkedServer;
  ServerCheck checkedServerOutcome = ServerCheck::unreachable;
  // The key (trimmed) the last finished check answered for, and whether the provider refused
  // it; none while no check has answered for the key as it is.
  std::optional<std::string> checkedKey;
  bool checkedKeyRejected = false;
  // Save was clicked with a key (or a server) not checked yet: the check runs first, and the
  // sheet saves when it ends unless the provider (or the server) refused it.
  bool saveAfterCheck = false;
  // The running key check or refresh and connection test; 0 before the first.
  int refreshAttempt = 0;
  int testAttempt = 0;

  bool hasRefreshedModels() const { return refreshedSTTModels.has_value() || refreshedLLMModels.has_value(); }
};

}  // namespace orvale
