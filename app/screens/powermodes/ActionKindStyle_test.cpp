// The symbols and tints of every action kind, and the information banner.

#include "app/screens/powermodes/ActionKindStyle.h"
#include "core/ui/AppTheme.h"
#include "platform/RawEnum.h"
#include "platform/ui/TestHost.h"
#include "tests/support/PageSymbols.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;

// Writes the expected look of every kind out by hand instead of reading it from the tables, so an
// accidental edit there fails here. A deliberate change to a symbol or tint has to be made in both
// places.
TEST(ActionKindStyle, EveryKindHasTheEditorsSymbolAndTint) {
  struct InputRow {
    InputActionType type;
    std::string symbol, color;
  };
  const std::vector<InputRow> inputs = {
      {InputActionType::memory, "brain.head.profile", "purple"},
      {InputActionType::ragDocuments, "doc.text.magnifyingglass", "indigo"},
      {InputActionType::obsidianVaults, "note.text", "purple"},
      {InputActionType::clipboard, "doc.on.clipboard", "blue"},
      {InputActionType::selectedText, "selection.pin.in.out", "purple"},
      {InputActionType::urlFetch, "globe", "green"},
      {InputActionType::filePicker, "doc", "orange"},
      {InputActionType::shortcutResult, "apps.iphone", "pink"},
      {InputActionType::webhook, "link", "orange"},
      {InputActionType::screenContext, "text.viewfinder", "cyan"},
      {InputActionType::shareAudioImport, "waveform.badge.plus", "teal"},
      {InputActionType::shareTextImport, "doc.text.fill", "blue"},
      {InputActionType::shareImageImport, "photo.badge.plus", "indigo"},
      {InputActionType::shareURLImport, "link.badge.plus", "green"},
      {InputActionType::sharePDFImport, "doc.richtext.fill", "red"},
  };
  // Ties the rows to the enum: a new input kind makes the 15 rows too few and stops the test
  // before the loop. Each kind should appear once, since only the number of rows is compared.
  ASSERT_EQ(inputs.size(), platform::allCases<InputActionType>().size());
  for (const auto& row : inputs) {
    // Names the kind in a failure message, which would otherwise show just two differing symbols
    // or colours from somewhere in the loop.
    SCOPED_TRACE(std::string(displayName(row.type)));
    EXPECT_EQ(actionIcon(row.type), row.symbol);
    EXPECT_EQ(actionColor(row.type), Color::named(row.color));
  }

  struct OutputRow {
    OutputActionType type;
    std::string symbol;
    // Holds a Color where the input rows hold a name, because the chained Power Mode expects the
    // theme accent, which is not looked up by name here.
    Color color;
  };
  const std::vector<OutputRow> outputs = {
      {OutputActionType::clipboard, "doc.on.clipboard", Color::named("blue")},
      {OutputActionType::insertAtCursor, "keyboard", Color::named("purple")},
      {OutputActionType::insertAndSend, "paperplane.fill", Color::named("orange")},
      {OutputActionType::obsidianSave, "note.text", Color::named("purple")},
      {OutputActionType::triggerShortcut, "apps.iphone", Color::named("pink")},
      {OutputActionType::webhook, "link", Color::named("orange")},
      {OutputActionType::notification, "bell.fill", Color::named("yellow")},
      {OutputActionType::textToSpeech, "speaker.wave.3.fill", Color::named("green")},
      {OutputActionType::shareSheet, "square.and.arrow.up", Color::named("blue")},
      {OutputActionType::openURL, "globe", Color::named("green")},
      {OutputActionType::chainPowerMode, "bolt.horizontal.fill", AppTheme::powerAccent()},
  };
  // The same guard for the 11 output rows.
  ASSERT_EQ(outputs.size(), platform::allCases<OutputActionType>().size());
  for (const auto& row : outputs) {
    SCOPED_TRACE(std::string(displayName(row.type)));
    EXPECT_EQ(actionIcon(row.type), row.symbol);
    // `editorIcon` forwards to `actionIcon`; checking both against the row keeps other screens on
    // the editors' symbol should the forwarding ever change.
    EXPECT_EQ(editorIcon(row.type), row.symbol);
    EXPECT_EQ(actionColor(row.type), row.color);
  }

  // The editors' symbols are their own where the model's differ.
  EXPECT_NE(actionIcon(InputActionType::selectedText), icon(InputActionType::selectedText));
  // Guards against replacing the editors' table with the model's `icon()`, which would change what
  // these screens show.
  EXPECT_NE(actionIcon(OutputActionType::notification), icon(OutputActionType::notification));
}

TEST(ActionKindStyle, ThePageDrawsEveryKindsSymbol) {
  const auto symbols = testing::pageSymbols();
  // Stops at once when no symbols were loaded; otherwise the 26 kinds and the banner would report
  // 27 separate failures with one cause.
  ASSERT_FALSE(symbols.empty());
  for (auto t : platform::allCases<InputActionType>())
    EXPECT_TRUE(symbols.contains(std::string(actionIcon(t)))) << actionIcon(t);
  for (auto t : platform::allCases<OutputActionType>())
    EXPECT_TRUE(symbols.contains(std::string(actionIcon(t)))) << actionIcon(t);
  // Checked by itself because the banner names this symbol directly and neither table contains it.
  EXPECT_TRUE(symbols.contains("info.circle"));
}

TEST(ActionKindStyle, TheBannerIsTheTextVerbatimBesideABlueSymbolAndDoesNothing) {
  // The double space and the braces are deliberate: collapsing whitespace or expanding
  // placeholders would alter the text, and the exact lookup below would then find no label.
  const std::string text = "Reads the clipboard when the Power Mode runs.  {{output}} stays as typed.";
  TestHost host([text](Context&) { return infoBanner(text); });
  auto symbol = host.get(bySymbol("info.circle"));
  EXPECT_EQ(symbol.color(prop::foreground), Color::named("blue"));
  auto label = host.get(byText(text));
  EXPECT_EQ(label.font()->style, "caption");
  EXPECT_EQ(label.color(prop::foreground), Color::secondary());
  // The banner contains a single HStack, its root, so looking up by kind is unambiguous.
  const auto root = host.get(byKind(NodeKind::HStack));
  EXPECT_EQ(root.number(prop::spacing), 12);
  EXPECT_EQ(root.color(prop::background), Color::named("blue").opacity(0.1));
  // The tap is aimed at the label and must report that nothing handled it, which shows that
  // neither the text nor the row around it carries an action.
  EXPECT_FALSE(host.tap(byText(text)));
}

}  // namespace
}  // namespace orvale
