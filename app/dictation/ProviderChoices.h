#pragma once
// What the pickers of a provider and model offer for a task (Default Providers, a Power Mode's
// providers), how a choice is named wherever it is shown, and why a choice cannot serve now.
// Every picker offers from this one list: a provider's models are those its listing gave for
// the account (the catalogue's names only until it has been listed, and marked so), a
// language-model task offers only models a chat request can use, and a self-hosted server is
// offered once, under the name of its kind, in a group of its own.

#include "core/models/AIProvider.h"
#include "core/models/ProviderSelection.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

class SharedSettings;

struct ProviderOption {
  enum class Group { cloud, selfHosted, onDevice };
  ProviderSelection selection;
  Group group = Group::cloud;
  std::string title;  // the provider's or engine's name, the server's kind for a self-hosted one
  // The model is a name of the catalogue: the provider has not listed the account's models
  // (or cannot list them).
  bool fromCatalogue = false;

  // The title, then the model.
  std::string label() const;
  bool operator==(const ProviderOption&) const = default;
};

class ProviderChoices {
public:
  // What a catalogue name says beside it.
  static constexpr std::string_view kCatalogueMark = "(catalogue)";

  explicit ProviderChoices(const SharedSettings& settings) : settings_(settings) {}

  // The options for a task, cloud providers first in their stored order, then the on-device
  // engines, then the self-hosted server. `everyModel`: one option per model of a provider's
  // list; otherwise one per provider, with the model it is set up with for the task.
  // Formatting and Power Mode offer the providers switched on for Power Mode.
  std::vector<ProviderOption> options(ProviderUsageCategory task, bool everyModel) const;

  // The choice as the user knows it for the task: the provider's or engine's name and the
  // model; a self-hosted server under the name of its kind.
  std::string name(const ProviderSelection& selection, ProviderUsageCategory task = ProviderUsageCategory::powerMode) const;
  // Why the choice cannot serve the task now ("has no API key", "is switched off for Power
  // Mode", "is not set up"…), or none.
  std::optional<std::string> unavailableReason(const ProviderSelection& selection, ProviderUsageCategory task) const;

  // What Auto uses for the task: the selected provider when it can serve; for a language-model
  // task otherwise the first option that can. None: nothing set up serves the task.
  std::optional<ProviderSelection> automatic(ProviderUsageCategory task) const;

  // The self-hosted server: the configured `local` provider, or the engine an older copy names
  // it by (Ollama, LM Studio).
  static bool isSelfHosted(const ProviderSelection& selection);
  // Whether two stored choices mean the same provider and model.
  static bool same(const ProviderSelection& a, const ProviderSelection& b);
  static std::string_view groupTitle(ProviderOption::Group group);
  // What a run's screen says when a choice could not serve: "<choice> has no API key: <used>
  // was used instead." (or only the first part when nothing could serve).
  static std::string fallbackNotice(const std::string& passedOver, const std::optional<std::string>& used);

private:
  // What a choice stands for: the `local` provider has meant this computer's engine of each
  // task (Whisper, the translator, the language model), and for language models it is the
  // user's server once one is set up.
  enum class Meaning { asNamed, server, whisper, onDeviceTranslator, onDeviceLanguageModel };
  Meaning meaning(const ProviderSelection& selection, ProviderUsageCategory task) const;
  bool hasServer() const;

  const SharedSettings& settings_;
};

}  // namespace orvale
