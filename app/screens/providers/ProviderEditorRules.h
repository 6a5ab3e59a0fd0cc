#pragma once
// The rules of the provider editor's form, as pure functions of the configuration and the
// sheet's state: what a provider's fields start as, what they must hold before Save, what Save
// stores and whether it checks the key or the server first, which models each capability
// offers, and the form's small texts. The sheet (AIProviderEditorSheet) draws what they say.

#include "app/screens/providers/ProviderEditorState.h"
#include "core/models/AIProviderConfig.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvale {

struct ProviderEditorRules {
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
