/*
 * Lays out a record's configuration rows in a card, followed by panels with the prompt texts. body
 * takes one of two paths: a prediction record with its stored context gets a prediction card and a
 * single prompt, and returns early. Other records get the transcription card, with rows for what
 * applies to them, and a panel for each prompt found in the processing metadata. Both paths end in
 * a stack with the same identifier, so the tab is found the same way whichever was taken.
 */
#include "app/screens/history/HistoryPromptsTab.h"

#include "app/screens/history/HistoryDetailRows.h"
#include "app/screens/history/HistoryFormattingLabel.h"
#include "core/ui/AppTheme.h"
#include "core/ui/ProviderIcon.h"
#include "platform/text/Text.h"

namespace orvale {

using namespace ui;
using namespace history_detail;

namespace prompts_tab {

// titleIsKey tells a key to be localized from text that is ready to show, such as a step name
// already uppercased by the caller. maxHeight goes to the scroll view alone, so the heading stays
// in place while a long prompt scrolls beneath it.
Node promptPanel(std::string symbol, std::string title, bool titleIsKey, Color colour, const std::string& prompt, double maxHeight) {
  Node heading = titleIsKey ? LocalizedText(std::move(title)) : Text(std::move(title));
  return VStack({HStack({Symbol(std::move(symbol)).font(Font::caption()), heading.font(Font::caption().weighted("semibold"))}).foregroundStyle(colour),
                 ScrollView(Text(prompt).font(Font::caption().designed("monospaced")).foregroundStyle(Color::primary()).textSelection(true)
                                .maxWidthInfinity("leading")
                                .accessibilityIdentifier("prompt.text"),
                            "vertical", maxHeight)
                     .set(prop::showsIndicators, true)},
                8, "leading")
      .padding(12)
      .background(Color::primary().opacity(0.03))
      .clipShape("roundedRectangle", 8)
      .accessibilityIdentifier("prompt.panel");
}

Node rowsCard(std::vector<Node> rows, bool dark, std::string id) {
  std::vector<Node> withDividers;
  for (auto& r : rows) {
    // The divider goes in before a row once something precedes it, so none stands at either end:
    // three rows give five nodes.
    if (!withDividers.empty()) withDividers.push_back(Divider().padding("leading", 44));
    withDividers.push_back(std::move(r));
  }
  return detailCard(VStack(std::move(withDividers), 0), dark).accessibilityIdentifier(std::move(id));
}

}  // namespace prompts_tab

Node HistoryPromptsTab::body(Context&) const {
  using namespace prompts_tab;
  const auto& r = record;
  const Color purple = Color::named("purple");
  std::vector<Node> blocks;
  // Both tests are needed, since the source alone does not guarantee a stored context to
  // dereference. A prediction record without one falls through to the transcription layout below.
  if (r.source == TranscriptionSource::prediction && r.sentencePredictionContext) {
    const auto& p = *r.sentencePredictionContext;
    blocks.push_back(sectionHeader("PREDICTION CONFIG"));
    // The input length comes from characterCount because size() on a std::string counts bytes,
    // which differ from characters outside ASCII.
    blocks.push_back(rowsCard({promptConfigRow("sparkles", purple, "Provider", std::string(displayName(r.provider))),
                               promptConfigRow("person.circle", purple, "Context", p.activeContextName.value_or("No context")),
                               promptConfigRow("text.cursor", purple, "Input Length", std::to_string(platform::text::characterCount(p.typingContext)) + " characters"),
                               promptConfigRow("list.number", purple, "Predictions", std::to_string(p.predictions.size()) + " sentences")},
                              dark, "prompts.predictionConfig"));
    blocks.push_back(sectionHeader("PROMPT SENT TO AI"));
    blocks.push_back(promptPanel("sparkles", "SENTENCE PREDICTION", true, purple, p.prompt, 200));
    return VStack(std::move(blocks), 16, "leading").accessibilityIdentifier("detail.promptsTab");
  }
  const auto formatting = HistoryFormattingLabel::of(r);
  std::vector<Node> rows{promptConfigRow("waveform", AppTheme::accent(), "Transcription", std::string(displayName(r.provider))),
                         // Named as the record's other tabs name it: a raw-mode text that was rewritten is formatted.
                         promptConfigRow(formatting.icon, AppTheme::accent(), "Mode", formatting.name),
                         promptConfigRow(r.contextIcon.value_or("person.crop.circle.dashed"), purple, "Context", r.contextName.value_or("No context"))};
  if (r.powerModeName) rows.push_back(promptConfigRow("bolt.fill", Color::named("orange"), "Power Mode", *r.powerModeName));
  // The row needs both the flag and a language, because the optional is dereferenced for the flag
  // symbol and the name.
  if (r.translated && r.targetLanguage)
    rows.push_back(promptConfigRow("globe", Color::named("teal"), "Translation", flag(*r.targetLanguage) + " " + std::string(displayName(*r.targetLanguage))));
  blocks.push_back(sectionHeader("TRANSCRIPTION CONFIG"));
  blocks.push_back(rowsCard(std::move(rows), dark, "prompts.config"));
  if (r.processingMetadata) {
    const auto prompts = r.processingMetadata->allPrompts();
    // The heading is added only when at least one panel will follow it.
    if (!prompts.empty()) {
      blocks.push_back(sectionHeader("PROMPTS SENT TO AI"));
      // The title is passed as finished text, hence false: the step's display name is uppercased
      // here and is not a key.
      for (const auto& sp : prompts)
        blocks.push_back(promptPanel(std::string(icon(sp.step)), platform::text::uppercased(displayName(sp.step)), false, systemColor(color(sp.step)), sp.prompt, 150));
    }
  }
  return VStack(std::move(blocks), 16, "leading").accessibilityIdentifier("detail.promptsTab");
}

}  // namespace orvale
