/*
 * Draws one record as a card: tags and age on top, then what went in, what came out, and a footer
 * with duration, costs, provider and a details button. The helpers each turn the record into one
 * part and return an empty Node when there is nothing to show, which body checks before adding the
 * input block, label or costs. A tap on the text runs the copy callback and raises a confirmation
 * over the card through two state values, which timers later reset. The prediction, edit and plain
 * cases are chosen separately in several helpers, so a change to one usually concerns the others.
 */
#include "app/screens/history/HistoryRowView.h"

#include "app/screens/history/CostBadge.h"
#include "app/screens/history/HistoryFormattingLabel.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "core/ui/IconText.h"
#include "core/ui/ProviderIcon.h"
#include "platform/ui/FlowLayout.h"
#include "platform/text/Formatters.h"

#include <cmath>

namespace orvale {

using namespace ui;

namespace history_row {

// kindTag and header fill this by position in braces, so adding or moving a field here changes
// what their values mean.
struct Tag {
  std::string icon;  // a symbol name or an emoji (a context's icon may be either)
  bool semibold = false;
  std::string text;
  Color foreground, background;
};

// A row is drawn many times over in a list, and each node is an element of the page: its parts
// are drawn in place (their bodies, not views of their own), a capsule's fill is its own
// background rather than a layer behind it, and what draws nothing is left out.
Node tagNode(Context& ctx, const Tag& t, std::string id) {
  std::vector<Node> items;
  // An empty icon is skipped entirely, so that a context without one gets a capsule with text
  // alone and no gap before it.
  if (!t.icon.empty())
    items.push_back(IconText{t.icon, t.semibold ? Font::caption2().weighted("semibold") : Font::caption2(), Font::caption2()}.body(ctx));
  items.push_back(Text(t.text).font(Font::caption2().weighted("medium")));
  // The paddings come before the background so that the fill extends under them, and the clip
  // comes last to round that filled area.
  return HStack(std::move(items), 4)
      .foregroundStyle(t.foreground)
      .padding("horizontal", 8)
      .padding("vertical", 4)
      .background(t.background)
      .clipShape("capsule")
      .accessibilityIdentifier(std::move(id));
}

// The source is tested first, so a prediction is tagged as one even if it also carries an edit
// context. Predictions and edits get white on a solid colour; other records show their formatting
// label on a faint tint.
Tag kindTag(const TranscriptionRecord& r) {
  if (r.source == TranscriptionSource::prediction)
    return {"sparkles", true, "Prediction", Color::named("white"), Color::named("purple")};
  if (!r.editContext) {
    auto label = HistoryFormattingLabel::of(r);
    return {std::move(label.icon), false, std::move(label.name), AppTheme::accent(), AppTheme::accent().opacity(0.15)};
  }
  return {"pencil", true, "Edit", Color::named("white"), Color::named("green")};
}

// How long ago the record was made, kept true as time passes: redrawn every second while it
// counts seconds, then less often.
Node ageText(platform::Date timestamp, platform::Date drawnAt) {
  // An age of 50 seconds gives an interval of 1, ten minutes gives 30 and two hours gives 300. The
  // interval is fixed when the row is drawn: the inner builder renews only the text, so a row
  // keeps its pace until it is drawn again. A timestamp in the future gives a negative age and
  // falls under the first case.
  const auto age = drawnAt - timestamp;
  const double interval = age < std::chrono::minutes(1) ? 1 : age < std::chrono::hours(1) ? 30 : 300;
  return TimelineView(interval, [timestamp](Context&, double nowSeconds) {
    // A new formatter at each drawing: the user's locale and zone as they are now.
    const auto text = platform::Formatters::current().ago(timestamp, platform::dateFromSecondsSince1970(nowSeconds),
                                                          platform::RelativeUnits::abbreviated);
    return Text(text).font(Font::caption()).foregroundStyle(Color::secondary()).accessibilityIdentifier("row.age");
  });
}

Node header(Context& ctx, const TranscriptionRecord& r, platform::Date now) {
  // The kind is one short word: never squeezed into a column beside a long context name.
  std::vector<Node> items{tagNode(ctx, kindTag(r), "row.kindTag").set(prop::fixedSizeHorizontal, true)};
  if (r.powerModeName)
    items.push_back(tagNode(ctx, {"bolt.fill", false, *r.powerModeName, Color::named("orange"), Color::named("orange").opacity(0.15)},
                            "row.powerModeTag"));
  if (r.contextName) {
    // A missing icon becomes an empty string, which tagNode takes as no icon.
    Tag t{r.contextIcon.value_or(""), false, *r.contextName, Color::named("purple"), Color::named("purple").opacity(0.15)};
    items.push_back(tagNode(ctx, t, "row.contextTag"));
  }
  // The flag alone decides here, so a translated record with no target language still shows the
  // globe, beside an empty text. The Prompts and Providers tabs need both and leave their row out.
  if (r.translated)
    items.push_back(tagNode(ctx, {"globe", false, r.targetLanguage ? std::string(displayName(*r.targetLanguage)) : std::string(),
                             Color::named("teal"), Color::named("teal").opacity(0.15)},
                            "row.translationTag"));
  // The spacer takes up the free width and so pushes the age to the trailing edge.
  items.push_back(Spacer());
  items.push_back(ageText(r.timestamp, now));
  return HStack(std::move(items));
}

// Shows what the result was made from: the typed text of a prediction, the instructions of an
// edit, or the raw transcription where it differs. The first match wins, and a record that matches
// none gives an empty Node for body to skip.
Node contextBlock(const TranscriptionRecord& r) {
  auto block = [](Node heading, std::string body, bool italic) {
    Node b = Text(std::move(body)).font(Font::caption()).foregroundStyle(Color::secondary()).lineLimit(2);
    if (italic) b.set(prop::italic, true);
    return VStack({std::move(heading), std::move(b)}, 4, "leading").accessibilityIdentifier("row.contextBlock");
  };
  auto heading = [](std::string symbol, std::string title, Color c) {
    return HStack({Symbol(std::move(symbol)).font(Font::caption2()), LocalizedText(std::move(title)).font(Font::caption2().weighted("medium"))}, 4)
        .foregroundStyle(c);
  };
  if (r.source == TranscriptionSource::prediction && r.sentencePredictionContext) {
    // The placeholder keeps the heading from standing over a blank line when nothing had been
    // typed.
    const auto& typed = r.sentencePredictionContext->typingContext;
    return block(heading("text.cursor", "Typing Context", Color::named("purple")), typed.empty() ? "(empty)" : typed, true);
  }
  if (r.editContext) return block(heading("quote.bubble", "Instructions", Color::named("green")), r.editContext->instructions, true);
  // textLabel makes the same comparison, so "Input" and "Output" appear together. A raw "hello"
  // beside a text "Hello." shows both; two equal strings show neither.
  if (r.rawTranscribedText != r.text)
    return block(LocalizedText("Input").font(Font::caption2().weighted("medium")).foregroundStyle(Color::tertiary()), r.rawTranscribedText, false);
  return Node();
}

Node textLabel(const TranscriptionRecord& r) {
  // Only the source is tested, so a prediction without its stored context is still labelled as
  // one, while textContent falls back to the record's text.
  if (r.source == TranscriptionSource::prediction)
    return LocalizedText("Predictions").font(Font::caption2().weighted("medium")).foregroundStyle(Color::named("purple"));
  if (r.editContext) return LocalizedText("Result").font(Font::caption2().weighted("medium")).foregroundStyle(Color::named("green"));
  if (r.rawTranscribedText != r.text)
    return LocalizedText("Output").font(Font::caption2().weighted("medium")).foregroundStyle(Color::tertiary());
  return Node();
}

Node textContent(const TranscriptionRecord& r) {
  if (r.source == TranscriptionSource::prediction && r.sentencePredictionContext) {
    const auto& predictions = r.sentencePredictionContext->predictions;
    std::vector<Node> lines;
    // Shows at most three lines, numbered from 1. The cast gives the %lld placeholder the signed
    // 64-bit type it expects.
    for (std::size_t i = 0; i < predictions.size() && i < 3; ++i)
      lines.push_back(HStack({LocalizedText("%lld.", {static_cast<long long>(i + 1)})
                                  .font(Font::caption2().weighted("semibold"))
                                  .foregroundStyle(Color::named("purple")),
                              Text(predictions[i]).font(Font::caption()).foregroundStyle(Color::primary()).lineLimit(1)},
                             6, "top")
                          .accessibilityIdentifier("row.prediction"));
    if (predictions.size() > 3)
      lines.push_back(LocalizedText("+%lld more", {static_cast<long long>(predictions.size() - 3)})
                          .font(Font::caption2())
                          .foregroundStyle(Color::tertiary()));
    return VStack(std::move(lines), 4, "leading").accessibilityIdentifier("row.predictions");
  }
  return Text(r.text).font(Font::subheadline()).foregroundStyle(Color::primary()).lineLimit(3).accessibilityIdentifier("row.text");
}

// A breakdown takes precedence over the estimate even when none of its parts is above zero; the
// result is then empty and the estimate is not consulted.
Node costs(Context& ctx, const TranscriptionRecord& r) {
  if (r.costBreakdown) {
    const auto& b = *r.costBreakdown;
    std::vector<Node> badges;
    // Zero costs get no badge. With 0.002 for transcription, no translation cost and a power mode
    // cost of 0, a single waveform badge remains.
    if (b.transcriptionCost > 0) badges.push_back(CostBadge{"waveform", b.transcriptionCost}.body(ctx));
    if (b.translationCost && *b.translationCost > 0) badges.push_back(CostBadge{"globe", *b.translationCost}.body(ctx));
    if (b.powerModeCost && *b.powerModeCost > 0) badges.push_back(CostBadge{"bolt.fill", *b.powerModeCost}.body(ctx));
    if (badges.empty()) return Node();
    return HStack(std::move(badges), 8);
  }
  if (r.estimatedCost && *r.estimatedCost > 0)
    return Text(formattedCostCompact(*r.estimatedCost))
        .font(Font::caption2().weighted("medium"))
        .foregroundStyle(Color::secondary())
        .padding("horizontal", 6)
        .padding("vertical", 2)
        .background(MaterialView("ultraThinMaterial").clipShape("capsule"))
        .accessibilityIdentifier("row.estimatedCost");
  return Node();
}

}  // namespace history_row

// Fractions are cut off, not rounded: 59.9 becomes 59 and gives "59s", and 125.7 becomes 125 and
// gives "2m 5s". Minutes are the largest unit, so 3600 gives "60m 0s".
std::string HistoryRowView::durationText(double seconds) {
  // 2^63 as a double: anything at or beyond it does not fit a 64-bit count.
  constexpr double kLimit = 9223372036854775808.0;
  // This must come before the cast, because converting a double that is not finite or does not fit
  // the integer type is undefined behaviour in C++. Such values show a dash.
  if (!std::isfinite(seconds) || seconds >= kLimit || seconds <= -kLimit) return "—";
  const auto s = static_cast<long long>(seconds);
  // Negative durations also take this branch and are never split into minutes, so -125 gives
  // "-125s".
  if (s <= 59) return std::to_string(s) + "s";
  return std::to_string(s / 60) + "m " + std::to_string(s % 60) + "s";
}

Node HistoryRowView::body(Context& ctx) const {
  using namespace history_row;
  // The context keeps these two values under their names between draws, so a timer that fires
  // later can still change what the next draw shows.
  auto showCopied = ctx.state<bool>("showCopied", false);
  auto copyScale = ctx.state<double>("copyScale", 1.0);
  const bool dark = colorScheme == ColorScheme::dark;
  const auto& r = record;

  // Captures by value, timers included, because it runs on a tap after body has returned. The
  // confirmation does not depend on the callback: with an empty onCopy the haptic and the overlay
  // still appear.
  auto copy = [onCopy = onCopy, showCopied, copyScale, timers = ctx.timers()] {
    if (onCopy) onCopy();
    HapticManager::success();
    showCopied.set(true);
    // The checkmark starts at 1.2 times its size and is set back to 1.0 a tenth of a second later,
    // which makes it pop.
    copyScale.set(1.2);
    timers.schedule(0.1, [copyScale] { copyScale.set(1.0); });
    // Each tap queues its own hide; none is cancelled, so the first one ends the confirmation.
    timers.schedule(kCopiedSeconds, [showCopied] { showCopied.set(false); });
  };

  // The hint is made transparent and not removed while the confirmation shows, so the label line
  // keeps its layout.
  Node hint = HStack({Symbol("doc.on.doc"), LocalizedText("Click to copy")})
                  .font(Font::caption2())
                  .foregroundStyle(Color::tertiary())
                  .opacity(*showCopied ? 0 : 1)
                  .accessibilityIdentifier("row.copyHint");
  std::vector<Node> labelLine;
  // An empty label is left out and the spacer then comes first, so the hint stays at the trailing
  // edge either way.
  if (Node label = textLabel(r); label.kind() != NodeKind::Empty) labelLine.push_back(std::move(label));
  labelLine.push_back(Spacer());
  labelLine.push_back(std::move(hint));
  // The block is stretched to full width and given a rectangular content shape before the gesture,
  // so blank space beside short text takes the tap as well. The details button lies outside this
  // block, in the footer.
  Node textBlock = VStack({HStack(std::move(labelLine)), textContent(r)}, 4, "leading")
                       .maxWidthInfinity("leading")
                       .set(prop::contentShape, std::string("rectangle"))
                       .onTapGesture(copy)
                       .accessibilityIdentifier("row.textBlock");

  // A copy for the closure, which then needs no pointer to this view when it is tapped later.
  auto onDetailsTap = onDetails;
  Node detailsButton = Button(
                           [onDetailsTap] {
                             HapticManager::lightTap();
                             if (onDetailsTap) onDetailsTap();
                           },
                           HStack({LocalizedText("Details").font(Font::caption2().weighted("medium")),
                                   Symbol("chevron.right").font(Font::caption2().weighted("semibold"))},
                                  4)
                               .foregroundStyle(AppTheme::accent())
                               .padding("horizontal", 10)
                               .padding("vertical", 6)
                               .background(AppTheme::accent().opacity(0.12))
                               .clipShape("capsule"))
                           .buttonStyle("plain")
                           .set(prop::fixedSizeHorizontal, true)  // the facts beside it wrap instead
                           .accessibilityIdentifier("row.details");
  // The duration is added for each record, so the flow layout has at least this and the provider
  // to place.
  std::vector<Node> facts{HStack({Symbol("clock"), Text(durationText(r.duration)).accessibilityIdentifier("row.duration")}, 4)
                              .font(Font::caption2())
                              .foregroundStyle(Color::secondary())};
  if (Node badges = costs(ctx, r); badges.kind() != NodeKind::Empty) facts.push_back(std::move(badges));
  facts.push_back(HStack({ProviderIcon::make(r.provider, ProviderIcon::IconSize::small, ProviderIcon::IconStyle::filled, false).body(ctx),
                          Text(std::string(shortName(r.provider))).font(Font::caption2())},
                         4)
                      .foregroundStyle(Color::secondary())
                      .accessibilityIdentifier("row.provider"));
  // The facts wrap to a second line where a narrow card has no room for them all (three costs
  // beside the duration and the provider at 390 points), instead of squeezing each into a
  // column of letters.
  Node footer = HStack({FlowLayout(8, std::move(facts)).maxWidthInfinity("leading"), std::move(detailsButton)}, 8);

  // The time passed here serves only to choose how often the age is redrawn; the age text itself
  // is computed from the time that TimelineView supplies.
  std::vector<Node> parts{header(ctx, r, ctx.clock().now())};
  if (Node context = contextBlock(r); context.kind() != NodeKind::Empty) parts.push_back(std::move(context));
  parts.push_back(std::move(textBlock));
  parts.push_back(std::move(footer));
  // The order of the modifiers matters. The inner padding lies under the background, the shadow
  // follows the clip so that it is not cut off, and the last vertical padding falls outside the
  // card as a gap between rows.
  Node card = VStack(std::move(parts), 12, "leading")
                  .padding(16)
                  .background(dark ? Color::white(1, 0.08) : Color::white(1))
                  .clipShape("roundedRectangle", 12)
                  .shadow(Color::rgb(0, 0, 0, dark ? 0.3 : 0.1), 8, 0, 2)
                  .padding("vertical", 4)
                  .accessibilityIdentifier("row.card");

  std::vector<Node> layers{std::move(card)};
  // The overlay comes after the card in the stack and so lies on top of it. It exists only while
  // showCopied is set, so its transition plays as it enters and leaves the tree.
  if (*showCopied)
    layers.push_back(VStack({Symbol("checkmark.circle.fill").font(Font::system(44)).foregroundStyle(Color::named("green")).scaleEffect(*copyScale),
                             LocalizedText("Copied!").font(Font::subheadline().weighted("semibold")).foregroundStyle(Color::primary())},
                            8)
                         .padding(24)
                         .background(MaterialView("ultraThinMaterial").clipShape("roundedRectangle", 16))
                         .transition("scale(0.00001)+opacity")
                         .animation(SpringAnimation{0.3, 0.6, 0}.name())
                         .accessibilityIdentifier("row.copied"));
  return ZStack(std::move(layers)).accessibilityIdentifier("historyRow");
}

}  // namespace orvale
