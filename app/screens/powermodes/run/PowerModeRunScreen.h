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

  // The stage views are PowerModeExecutionStages; the note search panel PowerModeNotePanel.
};

}  // namespace orvale
