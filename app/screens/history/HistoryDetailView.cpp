/*
 * Builds the detail sheet as one scrolling column: the text cards, the copy button, the tab
 * selector and the chosen tab. detailsSection picks the cards by the first kind that matches,
 * prediction, then edit, then plain dictation, and builds each through detailSectionCard. The body
 * keeps two pieces of view state, the copied flag and the selected tab's tag; the button and the
 * picker write them and the next build reads them. The store is asked for one thing only, the
 * parent of an edit.
 */
#include "app/screens/history/HistoryDetailView.h"

#include "app/persistence/CoreDataManager.h"
#include "app/screens/history/HistoryCostsTab.h"
#include "app/screens/history/HistoryPromptsTab.h"
#include "app/screens/history/HistoryProvidersTab.h"
#include "app/screens/history/HistoryTimingTab.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "platform/text/Formatters.h"

namespace orvale {

using namespace ui;

namespace history_detail_view {

// The look of a card apart from its content. tint is read only when elevated is false; an elevated
// card takes its background from the colour scheme and gets a shadow, so a tint given to it has no
// effect.
struct CardLook {
  std::string symbol, title;
  Color header;
  bool elevated = true;
  Color tint = Color::clear();
};

// Puts the header over the body and frames both. The identifier is set on the whole card, so a
// lookup by it also covers the header and the badge.
Node detailSectionCard(const CardLook& look, Node body, bool dark, std::optional<Node> badge, std::string id) {
  std::vector<Node> head{Symbol(look.symbol).font(Font::caption()), LocalizedText(look.title).font(Font::caption().weighted("semibold"))};
  Node header = HStack(std::move(head)).foregroundStyle(look.header);
  // The header colour was set on the inner stack, before the badge joins it, so the badge keeps
  // the colour it was made with. The spacer pushes it to the far edge.
  if (badge) header = HStack({std::move(header), Spacer(), std::move(*badge)});
  Node card = VStack({std::move(header), std::move(body)}, 8, "leading").padding(16).maxWidthInfinity("leading");
  // The results of these modifier chains are dropped, so both branches rely on the modifiers
  // changing the card in place.
  if (look.elevated)
    card.background(dark ? Color::white(1, 0.08) : Color::white(1)).clipShape("roundedRectangle", 12).shadow(Color::rgb(0, 0, 0, dark ? 0.2 : 0.08), 8, 0, 2);
  else
    card.background(look.tint).clipShape("roundedRectangle", 12);
  return card.accessibilityIdentifier(std::move(id));
}

// One colour serves both text and capsule, the latter at 15 %, so a caller cannot pair them
// wrongly.
Node capsuleBadge(std::string symbol, std::string text, Color colour, std::string id) {
  return HStack({Symbol(std::move(symbol)), Text(std::move(text))}, 4)
      .font(Font::caption2())
      .foregroundStyle(colour)
      .padding("horizontal", 8)
      .padding("vertical", 4)
      .background(ColorView(colour.opacity(0.15)).clipShape("capsule"))
      .accessibilityIdentifier(std::move(id));
}

// Text the user can select, used for the record's own content. The italic property is set only
// when asked for and otherwise left unset.
Node bodyText(const std::string& text, Font font, Color colour, bool italic = false) {
  Node t = Text(text).font(std::move(font)).foregroundStyle(colour).textSelection(true);
  if (italic) t.set(prop::italic, true);
  return t;
}

// `parent`: the record an edit was made from, when the history still holds it.
std::vector<Node> detailsSection(const TranscriptionRecord& r, const std::optional<TranscriptionRecord>& parent, bool dark) {
  const Color purple = Color::named("purple"), green = Color::named("green");
  std::vector<Node> cards;
  // Both the source and the context are needed. A record marked as a prediction but lacking its
  // context falls through to the edit check and then to the dictation cards.
  if (r.source == TranscriptionSource::prediction && r.sentencePredictionContext) {
    const auto& p = *r.sentencePredictionContext;
    std::optional<Node> badge;
    if (p.activeContextName) badge = capsuleBadge("person.circle", *p.activeContextName, purple, "detail.contextBadge");
    // An empty field still gets its card, with an italic placeholder in a paler colour, so that it
    // does not look like text the user had typed.
    const bool empty = p.typingContext.empty();
    cards.push_back(detailSectionCard({"text.cursor", "Typing Context", purple, false, purple.opacity(0.05)},
                                      empty ? bodyText("(empty field)", Font::subheadline(), Color::tertiary(), true)
                                            : bodyText(p.typingContext, Font::subheadline(), Color::secondary()),
                                      dark, std::move(badge), "detail.typingContext"));
    // Suggestions keep their stored order and are numbered from 1. Equal ones are not merged:
    // {"same", "same"} gives rows 1 and 2, both under the same identifier.
    std::vector<Node> rows;
    for (std::size_t i = 0; i < p.predictions.size(); ++i)
      rows.push_back(HStack({Text(std::to_string(i + 1)).font(Font::caption().weighted("bold")).foregroundStyle(Color::named("white"))
                                 .frame(20, 20).background(ColorView(purple).clipShape("circle")),
                             bodyText(p.predictions[i], Font::subheadline(), Color::primary())},
                            10, "top")
                         .accessibilityIdentifier("detail.suggestion"));
    cards.push_back(detailSectionCard({"sparkles", "AI Predictions", purple}, VStack(std::move(rows), 8, "leading"), dark, std::nullopt,
                                      "detail.suggestions"));
    return cards;
  }
  // The edit context alone decides here, not the source. A record whose source says edit but which
  // has no context is shown as a dictation.
  if (r.editContext) {
    std::optional<Node> badge;
    // Without a parent, because none was named or the store no longer holds it, the card is drawn
    // without a badge.
    if (parent) {
      const auto when = platform::Formatters::current().dateTime(parent->timestamp, platform::DateStyle::mediumStyle, platform::DateStyle::shortStyle);
      badge = capsuleBadge("arrow.turn.up.left", "from " + when, green, "detail.parentBadge");
    }
    cards.push_back(detailSectionCard({"doc.text", "Original Text", Color::secondary(), false, Color::primary().opacity(0.03)},
                                      bodyText(r.editContext->originalText, Font::subheadline(), Color::secondary()), dark, std::move(badge),
                                      "detail.originalText"));
    cards.push_back(detailSectionCard({"quote.bubble", "Instructions", green, false, green.opacity(0.05)},
                                      bodyText(r.editContext->instructions, Font::subheadline(), Color::secondary(), true), dark, std::nullopt,
                                      "detail.instructions"));
    cards.push_back(detailSectionCard({"checkmark.circle.fill", "Edited Result", green}, bodyText(r.text, Font::body(), Color::primary()), dark,
                                      std::nullopt, "detail.editedResult"));
    return cards;
  }
  // The comparison is exact, so a difference in white space alone, such as one trailing space, is
  // enough to show the raw card.
  if (r.rawTranscribedText != r.text)
    cards.push_back(detailSectionCard({"mic.fill", "Raw Transcription", Color::secondary(), false, Color::primary().opacity(0.03)},
                                      bodyText(r.rawTranscribedText, Font::subheadline(), Color::secondary()), dark, std::nullopt,
                                      "detail.rawTranscription"));
  cards.push_back(detailSectionCard({"text.alignleft", "Final Output", AppTheme::accent()}, bodyText(r.text, Font::body(), Color::primary()), dark,
                                    std::nullopt, "detail.finalOutput"));
  return cards;
}

}  // namespace history_detail_view

Node HistoryDetailView::body(Context& ctx) const {
  using namespace history_detail_view;
  // The given store wins and shared() is only the fallback, which lets a test pass a store of its
  // own.
  CoreDataManager& store = records ? *records : CoreDataManager::shared();
  const bool dark = ctx.colorScheme() == ColorScheme::dark;
  auto copied = ctx.state<bool>("copied", false);
  auto selectedTab = ctx.state<std::string>("selectedTab", "0");

  // Only the parent of an edit is looked up, by id: the history is not read whole for it.
  std::optional<TranscriptionRecord> parent;
  // Both tests are needed: a record may have no edit context, and an edit may name no parent. The
  // lookup is part of body, so it is repeated whenever body runs.
  if (record.editContext && record.editContext->parentEntryId) parent = store.historyRecord(*record.editContext->parentEntryId);
  std::vector<Node> column{VStack(detailsSection(record, parent, dark), 16, "leading")};

  // Taken out of the context here so that the button's action holds its own copy and does not
  // refer to ctx, which is only a parameter of this call.
  auto copyText = ctx.environment().copyText;
  const bool isCopied = *copied;
  // The action captures by value because it runs after body has returned. With taps at 0 s and 1 s
  // the resets fall at 2 s and 3 s, so the label turns back at 2 s, one second after the later
  // tap.
  column.push_back(Button(
                       [copyText, text = record.text, copied, timers = ctx.timers()] {
                         copyText(text);
                         HapticManager::success();
                         copied.set(true);
                         // Each tap queues its own reset; none is cancelled.
                         timers.schedule(kCopiedSeconds, [copied] { copied.set(false); });
                       },
                       HStack({Symbol(isCopied ? "checkmark" : "doc.on.doc"), LocalizedText(isCopied ? "Copied!" : "Copy to Clipboard")})
                           .font(Font::subheadline().weighted("semibold"))
                           .foregroundStyle(Color::named("white"))
                           .frameLimits(std::nullopt, infinity, 44, std::nullopt)
                           .background(ColorView(isCopied ? Color::named("green") : AppTheme::accent()).clipShape("roundedRectangle", 10))
                           .animation(AppTheme::quickSpring().name()))
                       .buttonStyle("plain")
                       .accessibilityIdentifier("detail.copy"));
  // The picker writes the tag through the binding and the chain below compares the same strings,
  // so a tag changed in one place must be changed in the other.
  column.push_back(Picker("Details", selectedTab.binding(),
                          {{"0", "Timing", ""}, {"1", "Providers", ""}, {"2", "Prompts", ""}, {"3", "Costs", ""}}, "segmented")
                       .accessibilityIdentifier("detail.tabs"));
  // Only the selected tab's view is made. A tag other than the four would leave this node as it
  // was default-constructed.
  Node tab;
  const auto& t = *selectedTab;
  if (t == "0") tab = ui::view(HistoryTimingTab{record, dark});
  else if (t == "1") tab = ui::view(HistoryProvidersTab{record, dark});
  else if (t == "2") tab = ui::view(HistoryPromptsTab{record, dark});
  else if (t == "3") tab = ui::view(HistoryCostsTab{record, dark});
  column.push_back(VStack({std::move(tab)}, 16, "leading").animation("easeInOut(0.2)"));

  auto dismiss = ctx.environment().dismiss;
  // The background colour is the first child, behind the scroll view, and alone ignores the safe
  // area, so it reaches the edges while the content stays inside them.
  Node page = ZStack({ColorView(dark ? AppTheme::darkBase() : AppTheme::lightBase()).set(prop::ignoresSafeArea, std::string("all")),
                      ScrollView(VStack(std::move(column), 20, "leading").padding(20)).set(prop::showsIndicators, true)})
                  .navigationTitle("Details")
                  .set(prop::navigationBarTitleDisplayMode, std::string("inline"))
                  .toolbar("topBarTrailing", Button("Done", [dismiss] { dismiss(); }).accessibilityIdentifier("detail.done"));
  // The page's title and toolbar button need a navigation stack around them, and the sheet brings
  // its own.
  return NavigationStack(std::move(page)).accessibilityIdentifier("historyDetail");
}

}  // namespace orvale
