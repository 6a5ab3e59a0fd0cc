#pragma once
// The screens the home and dictation screens open but do not own, reached through one table
// of builders that take the inputs each screen is made with. A screen without a builder yet
// shows an empty page titled with its name (and a close button where it was presented). The table is an environment object of the
// runtime; without one, the standard table serves.

#include "app/tethra/TethraApp.h"
#include "core/models/AIProviderConfig.h"
#include "core/models/ConversationContext.h"
#include "core/models/SharedContentType.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <optional>
#include <string>

namespace orvale {

struct RootScreens {
  using Screen = std::function<ui::Node(ui::Context&)>;
  using SessionStarted = std::function<void(std::optional<std::string> returnScheme)>;

  Screen history;           // the history list, unfiltered
  Screen powerTab;          // the Power tab on its first section
  Screen settings;          // the settings root
  Screen meetingRecording;  // the meeting recording screen
  std::function<ui::Node(ui::Context&, std::optional<TethraApp> preselectedApp, SessionStarted onSessionStarted)>
      tethraQuickStart;
  std::function<ui::Node(ui::Context&, AIProviderConfig config, bool isEditing,
                         std::function<void(AIProviderConfig)> onSave, std::function<void()> onDelete)>
      providerEditor;
  // The screen-context capture prompt; `onComplete` runs when the user is done with it.
  std::function<ui::Node(ui::Context&, std::function<void()> onComplete)> contextCapture;
  // The import of an item the share extension left.
  std::function<ui::Node(ui::Context&, std::string shareId, std::optional<SharedContentType> contentType)> shareImport;
  Screen keyboardActionOverlay;  // the keyboard action's progress, over everything
  std::function<ui::Node(ui::Context&, ConversationContext context, bool isNew,
                         std::function<void(ConversationContext)> onSave, std::function<void()> onDelete)>
      contextEditor;

  // The table of this build: the screens that exist, placeholders for the rest.
  static RootScreens standard();
  // The runtime's table, or the standard one.
  static const RootScreens& of(ui::Context& ctx);

  // Each screen, through its builder or as its placeholder.
  ui::Node showHistory(ui::Context& ctx) const;
  ui::Node showPowerTab(ui::Context& ctx) const;
  ui::Node showSettings(ui::Context& ctx) const;
  ui::Node showMeetingRecording(ui::Context& ctx) const;
  ui::Node showTethraQuickStart(ui::Context& ctx, std::optional<TethraApp> preselectedApp, SessionStarted onSessionStarted) const;
  ui::Node showContextCapture(ui::Context& ctx, std::function<void()> onComplete) const;
  ui::Node showShareImport(ui::Context& ctx, std::string shareId, std::optional<SharedContentType> contentType) const;
  ui::Node showKeyboardActionOverlay(ui::Context& ctx) const;
  ui::Node showProviderEditor(ui::Context& ctx, AIProviderConfig config, bool isEditing,
                              std::function<void(AIProviderConfig)> onSave, std::function<void()> onDelete) const;
  ui::Node showContextEditor(ui::Context& ctx, ConversationContext context, bool isNew,
                             std::function<void(ConversationContext)> onSave, std::function<void()> onDelete) const;

  // An empty page titled `name`; presented, it has a close button that dismisses it.
  static ui::Node placeholder(const std::string& name);
};

}  // namespace orvale
