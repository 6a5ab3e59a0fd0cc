/*
 * Builds a sheet with an intro, one screen-context row and a list of apps grouped by category.
 * Each build reads the shared settings and the capture manager, and from them picks one of three
 * forms for the context row: capture running, capture allowed but idle, or switched off. The row's
 * button only writes the setting, and the actual recording is left to the broadcast picker in the
 * idle form. A tap on an app passes a copy of it to the owner's callback, and Cancel calls the
 * environment's dismiss.
 */
#include "app/screens/setup/TethraStartSheet.h"

#include "app/powermodes/execution/BroadcastPickerView.h"
#include "app/powermodes/execution/ContextCaptureManager.h"
#include "app/persistence/SharedSettings.h"
#include "app/screens/setup/TethraAppSection.h"
#include "app/screens/setup/TethraQuickStartSheet.h"
#include "app/powermodes/execution/ScreenContextCapture.h"
#include "core/ui/AppTheme.h"
#include "platform/ui/Haptics.h"

namespace orvale {

using namespace ui;

namespace {

// Padding comes before the background, so the capsule grows with it: 6 by 2 gives the small
// "Active" mark, 12 by 6 the button-sized "Enable".
Node startSheetBadge(std::string text, const char* colour, double horizontal, double vertical, Font font) {
  return Text(std::move(text))
      .font(std::move(font))
      .foregroundStyle(Color::white(1))
      .padding("horizontal", horizontal)
      .padding("vertical", vertical)
      .background(Capsule().fill(Color::named(colour)));
}

// The trailing node is the caller's choice: a plain symbol, a badge or a working button. The
// spacer pushes it to the far edge.
Node startSheetContextLine(std::string symbol, const char* colour, Node title, std::string caption, Node trailing) {
  return HStack({Symbol(std::move(symbol)).font(Font::title2()).foregroundStyle(Color::named(colour)),
                 VStack({std::move(title), Text(std::move(caption)).font(Font::caption()).foregroundStyle(Color::secondary())}, 2, "leading"),
                 Spacer(), std::move(trailing)},
                12);
}

}  // namespace

Node TethraStartSheet::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  // The button action runs after this function has returned, so it captures this pointer by value.
  // The settings object must outlive the sheet.
  SharedSettings* store = &settings;
  // A manager set by the owner wins over the shared one. The sheet does not own it, and the appear
  // handler keeps the bare pointer, so it must live as long as the page.
  ScreenContextCapture* capture = contextCaptureManager ? contextCaptureManager : &ContextCaptureManager::shared();
  ctx.observe(*capture);

  Node intro = VStack({Symbol("link.circle.fill").font(Font::system(50)).foregroundStyle(AppTheme::accentGradient()),
                       Text("Start Tethra Session").font(Font::headline()),
                       Text("Tethra enables voice dictation and screen context capture for smarter AI predictions.")
                           .font(Font::subheadline())
                           .foregroundStyle(Color::secondary())
                           .multilineTextAlignment("center")},
                      12)
                   .maxWidthInfinity()
                   .padding("vertical", 12);

  Node contextRow;
  std::string contextFooter;
  // Running capture is tested first, so it shows as active even when the setting is off.
  if (capture->isCapturing.get()) {
    contextRow = startSheetContextLine("text.viewfinder", "green",
                                       HStack({Text("Screen Context").font(Font::body()),
                                               startSheetBadge("Active", "green", 6, 2, Font::caption2().weighted("medium"))},
                                              6),
                                       "AI will use screen text for predictions", Symbol("checkmark.circle.fill").foregroundStyle(Color::named("green")))
                     .accessibilityIdentifier("startSheet.context.active");
  } else if (settings.contextCaptureEnabled.get()) {
    Node line = startSheetContextLine("record.circle", "blue", Text("Start Screen Recording").font(Font::body()), "Click to enable context-aware AI",
                                      startSheetBadge("Click", "blue", 10, 4, Font::caption().weighted("semibold")));
    // The picker lies over the line with clear content, so the line is what the user sees while
    // the picker on top takes the tap. The "Click" badge has no action of its own.
    contextRow = ZStack({std::move(line), ctx.view(TappableBroadcastPicker{std::string(TethraQuickStartSheet::kBroadcastExtensionBundleId),
                                                                           [](Context&) { return ColorView(Color::clear()); }, nullptr})})
                     .accessibilityIdentifier("startSheet.context.record");
    contextFooter = "Click above to start screen capture for context-aware AI predictions.";
  } else {
    contextRow = startSheetContextLine("text.viewfinder", "orange", Text("Screen Context").font(Font::body()), "Enable for smarter AI predictions",
                                       Button(
                                           [store] {
                                             haptics::impact("light");
                                             // This only permits capture and records nothing yet.
                                             // The next build takes the idle form above, whose
                                             // picker starts the recording.
                                             store->contextCaptureEnabled = true;
                                           },
                                           startSheetBadge("Enable", "orange", 12, 6, Font::caption().weighted("semibold")))
                                           .buttonStyle("plain")
                                           .accessibilityIdentifier("startSheet.enable"))
                     .accessibilityIdentifier("startSheet.context.off");
  }

  std::vector<Node> sections{Section({std::move(intro)}), Section({std::move(contextRow)}, "Screen Context", contextFooter)};
  // A local copy lets the row actions hold the callback themselves instead of pointing back into
  // this sheet value.
  auto select = onSelectApp;
  for (const auto& [category, members] : tethraAppsByCategory(apps)) {
    std::vector<Node> rows;
    for (std::size_t i = 0; i < members.size(); ++i) {
      const auto& app = members[i];
      std::vector<Node> title{Text(app.name).font(Font::body()).foregroundStyle(Color::primary())};
      // An app without a URL scheme gets an extra mark but stays selectable like the others.
      if (!app.urlScheme) title.push_back(Symbol("link.badge.plus").font(Font::caption()).foregroundStyle(Color::named("orange")));
      // The app is captured by value because the loop's reference is gone by the time of the tap.
      // With no callback set, the tap does nothing.
      rows.push_back(Button([select, app] { if (select) select(app); },
                            HStack({tethraAppTile(ctx, app.bundleId),
                                    VStack({HStack(std::move(title), 4),
                                            Text(std::string(displayName(category))).font(Font::caption()).foregroundStyle(Color::secondary())},
                                           2, "leading"),
                                    Spacer(), Symbol("chevron.right").font(Font::caption()).foregroundStyle(Color::tertiary())},
                                   12))
                         .buttonStyle("plain")
                         .id(std::to_string(i))
                         .accessibilityIdentifier("startSheet.app." + app.bundleId));
    }
    // Row ids are positions and restart at "0" in each category, so the category id is what keeps
    // the sections apart.
    sections.push_back(tethraCategorySection(category, std::move(rows)).id(std::string(id(category))));
  }

  auto dismiss = ctx.environment().dismiss;
  Node page = List(std::move(sections));
  // The modifiers change the page in place and their result is dropped, which is why the page
  // itself can be moved into the navigation stack at the end.
  page.navigationTitle("Start Session")
      .set(prop::navigationBarTitleDisplayMode, std::string("large"))
      .toolbar("topBarLeading", Button("Cancel", [dismiss] { dismiss(); }).accessibilityIdentifier("startSheet.cancel"))
      .accessibilityIdentifier("startSheet");
  // Capture can start or stop while this page is off screen, so the state is asked for again
  // whenever it appears.
  page.onAppear([capture] { capture->refreshState(); });
  return NavigationStack(std::move(page));
}

}  // namespace orvale
