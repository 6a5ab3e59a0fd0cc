#pragma once
// The provider editor: edits a copy of one provider configuration (its key or self-hosted
// server, the capabilities it serves and a model for each), checks the key or the server over
// the network, and hands the new configuration to `onSave` (removal to `onDelete`). It never
// touches the settings store; the host stores what it is given.
//
// The key check, the model refresh and the connection test run as tasks of the sheet, keyed
// by an attempt counter: closing the sheet cancels them down to the transfer, and nothing is
// written after an await unless the sheet is still shown.

#include "app/providers/ProviderModelDiscovery.h"
#include "core/models/AIProviderConfig.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <memory>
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

struct AIProviderEditorSheet {
  AIProviderConfig config;
  bool isEditing = false;
  std::function<void(AIProviderConfig)> onSave;
  std::function<void()> onDelete;  // empty: the host offers no removal
  // The network operations; a sheet given none reaches the real services.
  std::shared_ptr<ProviderModelDiscovery> discovery;

  ui::Node body(ui::Context& ctx) const;

  // ---- the rules of the form, as pure functions of the configuration and the state ----

  static ProviderEditorState loadConfiguration(const AIProviderConfig& config);
  static bool canSave(const AIProviderConfig& config, const ProviderEditorState& state);
  static AIProviderConfig savedConfiguration(const AIProviderConfig& config, const ProviderEditorState& state);
  static std::vector<std::string> modelOptions(AIProvider provider, const ProviderEditorState& state,
                                               ProviderUsageCategory category);
  // Whether the model choices of the category are the catalogue's names because the account's
  // list has not been read yet (a provider that lists its models, before its key was checked).
  static bool offersCatalogueNames(AIProvider provider, const ProviderEditorState& state, ProviderUsageCategory category);
  // The server type chosen: the address follows it unless the user typed one; the last test's
  // outcome and models are dropped.
  static void selectServerType(ProviderEditorState& state, LocalProviderType type);
  // The removal section: an existing configuration, not OpenAI, with a removal to call.
  static bool showsRemoval(const AIProviderConfig& config, bool isEditing, bool hasOnDelete);
  // What Save does with the key as it stands: a cloud provider's key is checked before it is
  // stored, so that a key the provider refuses is never kept as configured; a self-hosted
  // server is tested, so that one refusing its token is never kept either.
  enum class SaveStep { save, checkFirst, refused };
  static SaveStep saveStep(const AIProviderConfig& config, const ProviderEditorState& state);
  // What a connection test is sent to: the kind, the trimmed address and the token in use.
  static std::string serverCheckKey(const ProviderEditorState& state);
  // How the server as it stands was last checked: this sheet's test, else the stored outcome
  // when the server is the stored one unchanged; none when nothing says.
  static std::optional<ProviderEditorState::ServerCheck> serverCheck(const AIProviderConfig& config,
                                                                     const ProviderEditorState& state);
  // Why the typed key or token cannot be sent as it is, or nothing.
  static std::optional<std::string> secretProblem(const ProviderEditorState& state, AIProvider provider);
  // "N models available" and up to five names ("..." after them when there are more).
  static std::string modelCountText(const std::vector<std::string>& models);
  static std::string modelPreviewText(const std::vector<std::string>& models);
  static std::string timeoutLabel(std::int64_t seconds);  // "20s"
  static bool isStreamingFamily(AIProvider provider);
};

}  // namespace orvale
