#pragma once
// What the execution screen's parts share while one body is drawn: the orchestrator (held by
// shared ownership, so every task the screen starts keeps it alive), the mode and the screen's
// own state. Internal to the run screens.

#include "app/screens/powermodes/run/PowerModeExecutionView.h"

#include <boost/asio/awaitable.hpp>

namespace orvale {

class SharedSettings;

struct PowerModeRunScreen {
  std::shared_ptr<PowerModeOrchestrator> run;
  PowerModeExecutionView view;  // a copy: tasks and handlers outlive one body
  SharedSettings& settings;
  ui::State<bool> isEditing, isEditFocused, isRefining, isObsidianSearchFocused;
  ui::State<std::string> editedText;
  ui::State<std::uint64_t> streamingRevision;
  boost::asio::any_io_executor executor;

  // A main-loop task the screen does not keep; it holds the orchestrator.
  void spawn(std::function<boost::asio::awaitable<void>(std::shared_ptr<PowerModeOrchestrator>)> task) const;

  ui::Node header() const;
  // The lines saying which provider choices of the run could not serve; none when all could.
  std::optional<ui::Node> providerNoticeView() const;
  ui::Node content() const;
  ui::Node mainActionButton() const;
  ui::Node resultView() const;

  // ready view and its summary rows
  ui::Node readyView() const;
  ui::Node memoryChipLabel(const std::string& name) const;
  ui::Node documentsChipLabel() const;
  ui::Node contextTokensRow(const TokenCounter::ContextTokens& tokens) const;
  // stages
  ui::Node recordingView() const;
  ui::Node refinementRecordingView() const;
  ui::Node transcribingView() const;
  ui::Node thinkingView() const;
  ui::Node knowledgeRetrievalView() const;
  ui::Node generatingView() const;
  ui::Node streamingView(const std::string& text) const;
  ui::Node errorView(const std::string& message) const;
  ui::Node resultEditorView() const;
  ui::Node notePanel() const;
  // shared pieces
  ui::Node audioWaveform() const;
  ui::Node powerModeLabel() const;
  static ui::Node processingStepRow(const std::string& title, bool isActive, bool isComplete);
  static ui::Node typingIndicator();
  void stopGeneration() const;
  void retryRun() const;
};

}  // namespace orvale
