/*
 * Lays out a finished run from the orchestrator's session: header, note outcome, version bar,
 * result text and action buttons. Stepping calls back into the orchestrator, whose changed session
 * rebuilds the body, while the diff switch and the sheet's visibility are state of the view alone.
 * Refine, Regenerate and the primary button go straight to the owner's callbacks. A pending note
 * action opens a sheet, which either confirms it through a coroutine or clears it. The current
 * result may be absent, so the texts that depend on it have fallbacks or are left out.
 */
#include "app/screens/powermodes/run/PowerModeResultView.h"

#include "app/persistence/SharedSettings.h"
#include "app/screens/powermodes/run/InlineDiffView.h"
#include "app/screens/powermodes/run/MarkdownView.h"
#include "app/screens/powermodes/run/ObsidianActionSheetPresenter.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "platform/text/Text.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace orvale {

namespace result_view {

// Gives only the look of a disabled control. The button must also be disabled with the same
// condition, or it would look dim and still react.
ui::Color stepColor(bool enabled) { return enabled ? AppTheme::powerAccent() : ui::Color::secondary().opacity(0.3); }

ui::Node dot() { return ui::Text("•").foregroundStyle(ui::Color::secondary()); }

}  // namespace result_view

ui::Node PowerModeResultView::body(ui::Context& ctx) const {
  using namespace ui;
  using namespace result_view;
  auto& settings = ctx.environmentObject<SharedSettings>();
  // The button and sheet closures below capture this shared pointer by value, so the orchestrator
  // stays alive for as long as one of them can still run.
  auto run = orchestrator;
  // The body reads these three values, so it has to observe them: a change to any one must rebuild
  // the view.
  ctx.observe(run->session);
  ctx.observe(run->pendingObsidianAction);
  ctx.observe(run->noteActionMessage);
  auto showDiff = ctx.state<bool>("showDiff", false);
  auto showSheet = ctx.state<bool>("showObsidianActionSheet", false);
  // One copy of the session serves the whole build, so the index, the number of results and the
  // current result agree with each other throughout.
  const auto session = run->session.get();
  const auto current = session.currentResult();
  const auto index = session.currentVersionIndex;

  // Header.
  std::vector<Node> details;
  // The stored index starts at zero and the label at one: index 2 with three results reads
  // "Version 3 of 3". A single result shows neither this label nor the version bar.
  if (session.hasMultipleVersions()) {
    details.push_back(LocalizedText("Version %lld of %lld", {static_cast<long long>(index + 1),
                                                             static_cast<long long>(session.results.size())})
                          .font(Font::caption())
                          .foregroundStyle(Color::secondary()));
    details.push_back(dot());
  }
  // There is no current result when the index points outside the results, for example index 5 with
  // one result. The timing and document count are then left out and the title falls back to "Power
  // Mode".
  if (current) {
    // One decimal is kept, so a duration of 0.04 reads "Completed in 0.0s" and 2.5 reads
    // "Completed in 2.5s".
    details.push_back(LocalizedText("Completed in %@s", {platform::text::formatFixed(current->processingDuration, 1)})
                          .font(Font::caption())
                          .foregroundStyle(Color::secondary()));
    if (current->usedRAG) {
      details.push_back(dot());
      // Only exactly one takes the singular, so zero reads "0 documents used". The line depends on
      // the usedRAG flag and not on the count: four ids with the flag off show nothing.
      const auto used = static_cast<long long>(current->ragDocumentIds.size());
      details.push_back(LocalizedText(used == 1 ? "%lld document used" : "%lld documents used", {used})
                            .font(Font::caption())
                            .foregroundStyle(Color::secondary()));
    }
  }
  std::vector<Node> parts{
      VStack({HStack({Symbol("magnifyingglass.circle.fill").font(Font::title3()).foregroundStyle(AppTheme::powerGradient()),
                      Text(current ? current->powerModeName : "Power Mode").font(Font::headline()).foregroundStyle(Color::primary())},
                     8),
              HStack(std::move(details), 8)},
             4, "leading")
          .maxWidthInfinity("leading")
          .padding("horizontal", 16)
          .padding("vertical", 12)
          .background(Color::primary().opacity(0.05))};

  // What became of the run's note, where the result is: saved where, or why not.
  if (const auto note = run->noteActionMessage.get()) {
    // Success is told from the wording alone: a message that starts with "Note not saved" gets the
    // orange triangle, and any other text the green check mark. Whoever rewords the failure
    // message must keep this prefix in step, or failures will be shown as saved.
    const bool saved = !note->starts_with("Note not saved");
    parts.push_back(HStack({Symbol(saved ? "checkmark.circle" : "exclamationmark.triangle")
                                .foregroundStyle(saved ? Color::named("green") : Color::named("orange")),
                            Text(*note).font(Font::caption()).foregroundStyle(Color::secondary())},
                           6)
                        .maxWidthInfinity("leading")
                        .padding("horizontal", 16)
                        .accessibilityIdentifier("noteActionMessage"));
  }

  // Version bar: stepping moves the orchestrator's current version.
  if (session.hasMultipleVersions()) {
    // These two flags drive both the colour and the disabled state of their buttons. At index 0 of
    // three results Previous is off and Next is on; at index 2 it is the other way round.
    const bool canPrevious = index >= 1, canNext = session.canGoToNext();
    parts.push_back(
        HStack({Button(
                    [run] {
                      HapticManager::selection();
                      run->goToPreviousVersion();
                    },
                    HStack({Symbol("chevron.left").font(Font::caption().weighted("semibold")),
                            Text("Previous").font(Font::caption().weighted("medium"))},
                           4)
                        .foregroundStyle(stepColor(canPrevious)))
                    .disabled(!canPrevious)
                    .accessibilityIdentifier("previousVersion"),
                Spacer(),
                Button(
                    [run] {
                      HapticManager::selection();
                      run->goToNextVersion();
                    },
                    HStack({Text("Next").font(Font::caption().weighted("medium")),
                            Symbol("chevron.right").font(Font::caption().weighted("semibold"))},
                           4)
                        .foregroundStyle(stepColor(canNext)))
                    .disabled(!canNext)
                    .accessibilityIdentifier("nextVersion"),
                Divider().frame(std::nullopt, 16.0),
                Button(
                    [showDiff] {
                      HapticManager::selection();
                      // Reads the state when tapped and flips it. Stepping does not touch the
                      // flag, so a diff left on at version 1 comes back by itself at version 2.
                      showDiff.set(!*showDiff);
                    },
                    Text(*showDiff ? "Hide Diff" : "Show Diff").font(Font::caption().weighted("medium")).foregroundStyle(stepColor(index >= 1)))
                    .disabled(index < 1)
                    .accessibilityIdentifier("diffSwitch")},
               12)
            .padding("horizontal", 16));
  }

  // The result: the diff against the previous version, or the formatted text.
  const std::string shown = current ? current->markdownOutput : std::string();
  // The checks keep index - 1 inside the results: above 0 rules out a negative position and also
  // makes the cast sound, and at most size() keeps the previous version in range. With three
  // results, index 2 compares results[1] with the shown text, while index 0 gives formatted text
  // even with the diff switched on.
  Node result = *showDiff && index > 0 && static_cast<std::size_t>(index) <= session.results.size()
                    ? ctx.view(InlineDiffView{session.results[static_cast<std::size_t>(index - 1)].markdownOutput, shown})
                    : ctx.view(MarkdownView{shown});
  parts.push_back(ScrollView(std::move(result).padding("horizontal", 16)).set(prop::showsIndicators, true).accessibilityIdentifier("resultText"));

  // Actions.
  auto primary = isFromKeyboard
                     ? Button(onAccept, HStack({Symbol("checkmark.circle.fill").font(Font::body()),
                                                Text("Accept & Insert").font(Font::callout().weighted("semibold"))},
                                               8)
                                            .foregroundStyle(Color::named("white"))
                                            .frameLimits({}, infinity, 50, 50)
                                            .background(ui::LinearGradient(AppTheme::powerGradient()))
                                            .clipShape("roundedRectangle", 12))
                     : Button(onCopyAndDone, HStack({Symbol("doc.on.doc.fill").font(Font::body()),
                                                     Text("Copy & Done").font(Font::callout().weighted("semibold"))},
                                                    8)
                                                 .foregroundStyle(Color::named("white"))
                                                 .frameLimits({}, infinity, 50, 50)
                                                 .background(ui::LinearGradient(AppTheme::powerGradient()))
                                                 .clipShape("roundedRectangle", 12));
  // These buttons take the owner's callbacks directly and add no haptic or state change of their
  // own. The primary button chosen above fills the right half of the lower row, beside Regenerate.
  parts.push_back(
      VStack({Button(onRefine, VStack({ZStack({Circle().fill(AppTheme::powerGradient()).frame(64, 64),
                                               Symbol("mic.fill").font(Font::title2()).foregroundStyle(Color::named("white"))}),
                                       Text("Refine").font(Font::caption().weighted("medium")).foregroundStyle(Color::secondary())},
                                      8))
                  .accessibilityIdentifier("refine"),
              HStack({Button(onRegenerate, HStack({Symbol("arrow.clockwise").font(Font::footnote()),
                                                   Text("Regenerate").font(Font::callout().weighted("medium"))},
                                                  6)
                                               .foregroundStyle(Color::primary())
                                               .frameLimits({}, infinity, 44, 44)
                                               .background(Color::primary().opacity(0.1))
                                               .clipShape("roundedRectangle", 8))
                          .maxWidthInfinity(),
                      std::move(primary).maxWidthInfinity()},
                     12)
                   .maxWidthInfinity()},
             16)
          .padding("horizontal", 16)
          .padding("bottom", 24));

  // The note-vault confirmation follows the pending action: on appearance, then on each change
  // of its presence. A swipe only closes the sheet; the action stays pending.
  const bool pending = run->pendingObsidianAction.get().has_value();
  auto bodyNode = VStack(std::move(parts), 16).maxWidthInfinity();
  // Covers an action that was already pending when the view came up. The change handler below
  // would miss it, because from its point of view nothing has changed.
  bodyNode.onAppear([run, showSheet] {
    if (run->pendingObsidianAction.get()) showSheet.set(true);
  });
  // Watches presence and not content. Going from none to an action opens the sheet and going back
  // to none closes it, but replacing one pending action with another counts as no change, so a
  // sheet closed by a swipe stays closed.
  bodyNode.onChange<bool>(pending, [showSheet](const bool&, const bool& now) { showSheet.set(now); });
  // The sheet reads the pending action and the vaults afresh when its content is built, not when
  // the body was. It holds the settings by reference, so that object has to outlive the closure.
  bodyNode.sheet(showSheet.binding(), [run, &settings, showSheet](Context& c) -> Node {
    const auto action = run->pendingObsidianAction.get();
    // The action may be gone by the time the content is built, and the code below dereferences it.
    if (!action) return EmptyView();
    const auto& vaults = settings.obsidianVaults.get();
    // The action names its vault by id only. If no configured vault has that id, the sheet is
    // presented but stays empty.
    auto vault = std::find_if(vaults.begin(), vaults.end(), [&](const ObsidianVault& v) { return v.id == action->action.targetVaultId; });
    if (vault == vaults.end()) return EmptyView();
    // Fetched now and captured by value, because the context is only passed in for this build
    // while Save is tapped later.
    auto executor = c.runtime().executor();
    return presentObsidianActionSheet(ObsidianActionSheetInputs{
        action->action, *vault, action->content,
        [run, showSheet, executor] {
          // Confirming runs as a separate coroutine, so the tap returns without waiting for the
          // note to be written. The inner lambda holds its own pointer to the orchestrator, which
          // keeps it alive until the work ends. Being detached, the coroutine hands no result back
          // here; the outcome reaches the user through noteActionMessage.
          boost::asio::co_spawn(executor, [run]() -> boost::asio::awaitable<void> { co_await run->confirmPendingObsidianAction(); },
                                boost::asio::detached);
          showSheet.set(false);
        },
        [run, showSheet] {
          // Unlike a swipe, Cancel drops the action itself, so nothing remains to be confirmed and
          // the sheet does not return when the view next appears.
          run->pendingObsidianAction = std::nullopt;
          showSheet.set(false);
        }});
  });
  return bodyNode;
}

}  // namespace orvale
