/*
 * Turns a record's cost breakdown and step metadata into a column of captioned cards. The
 * breakdown decides the path: without one a single placeholder card is returned at once, otherwise
 * the cost rows are gathered in a list, closed with a total and wrapped in one card. A token card
 * follows when the metadata counted tokens. Rows and cards come from the shared history_detail
 * helpers.
 */
#include "app/screens/history/HistoryCostsTab.h"

#include "app/screens/history/HistoryDetailRows.h"
#include "app/screens/history/HistoryFormattingLabel.h"
#include "core/ui/AppTheme.h"

namespace orvale {

using namespace ui;
using namespace history_detail;

Node HistoryCostsTab::body(Context&) const {
  const auto& r = record;
  std::vector<Node> blocks{sectionHeader("COST BREAKDOWN")};
  // This return comes before the metadata is looked at, so a record without a breakdown shows no
  // token card even when its steps counted tokens.
  if (!r.costBreakdown) {
    blocks.push_back(detailCard(VStack({Symbol("dollarsign.circle").font(Font::title2()).foregroundStyle(Color::tertiary()),
                                        LocalizedText("No cost data").font(Font::caption()).foregroundStyle(Color::tertiary())},
                                       8)
                                    .maxWidthInfinity(),
                                dark, 24)
                         .accessibilityIdentifier("costs.none"));
    return VStack(std::move(blocks), 16, "leading").accessibilityIdentifier("detail.costsTab");
  }
  const auto& b = *r.costBreakdown;
  // Transcription has no condition: a cost of 0 still gets its row and reads "Free".
  std::vector<Node> rows{costDetailRow("waveform", "Transcription", b.transcriptionCost)};
  // A raw-mode record that a context or a template had rewritten paid for that call too.
  if (r.mode != FormattingMode::raw || HistoryFormattingLabel::wasFormatted(r) || b.formattingCost > 0)
    rows.push_back(costDetailRow("text.alignleft", "Formatting", b.formattingCost, b.formattingCost == 0 ? std::optional<std::string>("Local") : std::nullopt));
  // The test is for presence, not for the amount. A translation cost that is set to 0 gets a row
  // reading "Free", while an unset one gets none.
  if (b.translationCost) rows.push_back(costDetailRow("globe", "Translation", *b.translationCost));
  if (b.powerModeCost) rows.push_back(costDetailRow("bolt.fill", "Power Mode", *b.powerModeCost));
  rows.push_back(Divider());
  rows.push_back(HStack({LocalizedText("Total").font(Font::subheadline().weighted("semibold")), Spacer(),
                         Text(formattedCost(b.total())).font(Font::headline().weighted("bold")).foregroundStyle(AppTheme::accent())
                             .accessibilityIdentifier("costs.total")}));
  blocks.push_back(detailCard(VStack(std::move(rows), 12), dark).accessibilityIdentifier("costs.breakdown"));

  if (r.processingMetadata) {
    const auto in = r.processingMetadata->totalInputTokens(), out = r.processingMetadata->totalOutputTokens();
    // One count above zero is enough for the card. With 1200 tokens in and 0 out, both lines are
    // drawn and the total reads 1200.
    if (in > 0 || out > 0) {
      // The count is a long long because the "%lld" format expects that type; the callers below
      // cast for the same reason.
      auto line = [](std::string symbol, long long count, std::string what) {
        return HStack({HStack({Symbol(std::move(symbol)), LocalizedText("%lld", {count})}).font(Font::subheadline()),
                       LocalizedText(std::move(what)).font(Font::caption()).foregroundStyle(Color::secondary()), Spacer()});
      };
      blocks.push_back(sectionHeader("TOKEN USAGE"));
      blocks.push_back(detailCard(VStack({line("arrow.right.circle", static_cast<long long>(in), "input tokens"),
                                          line("arrow.left.circle", static_cast<long long>(out), "output tokens"), Divider(),
                                          HStack({LocalizedText("Total Tokens").font(Font::subheadline()), Spacer(),
                                                  LocalizedText("%lld", {static_cast<long long>(in + out)})
                                                      .font(Font::subheadline().weighted("semibold"))
                                                      .monospacedDigit()
                                                      .accessibilityIdentifier("costs.totalTokens")})},
                                         12),
                                  dark)
                           .accessibilityIdentifier("costs.tokens"));
    }
  }
  return VStack(std::move(blocks), 16, "leading").accessibilityIdentifier("detail.costsTab");
}

}  // namespace orvale
