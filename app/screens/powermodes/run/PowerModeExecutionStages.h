#pragma once
// The execution screen's stage views over the screen's shared parts: the ready view with its
// summary rows, the recording, transcribing, thinking, knowledge and generating stages, the
// streaming answer with its Stop, the error with its Try Again, the result's editor, and the
// pieces they share. The screen's content picks one for the orchestrator's state.

#include "app/screens/powermodes/run/PowerModeRunScreen.h"

namespace orvale {

struct PowerModeExecutionStages : PowerModeRunScreen {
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
  // shared pieces
  ui::Node audioWaveform() const;
  ui::Node powerModeLabel() const;
  static ui::Node processingStepRow(const std::string& title, bool isActive, bool isComplete);
  static ui::Node typingIndicator();
  static ui::Node title(std::string text);
  static ui::Node card(ui::Node content, double opacity);
  static ui::Node durationText(double seconds);
  static ui::Node spinner(double scale);
  static ui::Node stageIcon(std::string symbol);
  void stopGeneration() const;
  void retryRun() const;
};

}  // namespace orvale
