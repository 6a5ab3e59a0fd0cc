#pragma once
// The screens the home and dictation screens open but do not own, reached through one table
// of builders that take the inputs each screen is made with. A screen without a builder yet
// shows an empty page titled with its name (and a close button where it was presented). The table is an environment object of the
// runtime; without one, the standard table serves.

#include "core/models/TethraApp.h"
#include "core/models/AIProviderConfig.h"
#include "core/models/ConversationContext.h"
#include "core/models/QuickAction.h"
#include "core/models/SharedContentType.h"
#include "platform/UUID.h"
#include "platform/ui/Runtime.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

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
  // The context editor pushed onto another area's stack (the dictation's context picker), left
  // by the stack's Back.
  std::function<ui::Node(ui::Context&, ConversationContext context, bool isNew,
                         std::function<void(ConversationContext)> onSave, std::function<void()> onDelete)>
      contextEditor;
  // Pushed by the settings root.
  Screen tethraSetup;       // the Tethra set-up screen
  Screen keyboardSettings;  // the keyboard's settings
  Screen securityPrivacy;   // security and privacy
  Screen diagnostics;       // set-up diagnostics
  Screen personalization;   // the personalisation hub
  Screen costAnalytics;     // usage and costs, on this month and every category
  Screen vaultsSettings;    // the note vaults
  Screen webhooks;          // pushed by the behaviour screen
  Screen memory;            // the AI memory, pushed by the personalisation hub
  // The history narrowed to one Power Mode or one context (none: every record), pushed by the
  // memory, Power Mode and context screens.
  std::function<ui::Node(ui::Context&, std::optional<platform::UUID> filterPowerModeId,
                         std::optional<platform::UUID> filterContextId, bool showFilterBar)>
      filteredHistory;
  Screen contextsList;   // the conversation contexts, hosted by the Power tab
  Screen powerModeList;  // the Power Modes, hosted by the Power tab
  // Edits a list of quick actions, writing every changed list whole through `actions`.
  std::function<ui::Node(ui::Context&, ui::Binding<std::vector<QuickAction>> actions)> quickActionsEditor;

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
  ui::Node showTethraSetup(ui::Context& ctx) const;
  ui::Node showKeyboardSettings(ui::Context& ctx) const;
  ui::Node showSecurityPrivacy(ui::Context& ctx) const;
  ui::Node showDiagnostics(ui::Context& ctx) const;
  ui::Node showPersonalization(ui::Context& ctx) const;
  ui::Node showCostAnalytics(ui::Context& ctx) const;
  ui::Node showVaultsSettings(ui::Context& ctx) const;
  ui::Node showWebhooks(ui::Context& ctx) const;
  ui::Node showMemory(ui::Context& ctx) const;
  ui::Node showFilteredHistory(ui::Context& ctx, std::optional<platform::UUID> filterPowerModeId,
                               std::optional<platform::UUID> filterContextId, bool showFilterBar) const;
  ui::Node showContextsList(ui::Context& ctx) const;
  ui::Node showPowerModeList(ui::Context& ctx) const;
  ui::Node showQuickActionsEditor(ui::Context& ctx, ui::Binding<std::vector<QuickAction>> actions) const;

  // An empty page titled `name`; presented, it has a close button that dismisses it.
  static ui::Node placeholder(const std::string& name);
};

}  // namespace orvale
