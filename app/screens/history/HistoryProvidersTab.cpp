/*
 * Stacks up to three cards for a record: the settings used, the providers and models, and the
 * processing parameters. The settings card has at least the formatting row, and the provider card
 * shows either one row for each processing step or a single row built from the record's own
 * provider. The parameter card is left out when it would have no rows. The parts are collected in
 * order into blocks, which become the tab's column at the end.
 */
#include "app/screens/history/HistoryProvidersTab.h"

#include "app/screens/history/HistoryDetailRows.h"
#include "app/screens/history/HistoryFormattingLabel.h"
#include "core/ui/AppTheme.h"
#include "core/ui/ProviderIcon.h"

namespace orvale {

using namespace ui;
using namespace history_detail;

namespace providers_tab {

Node insetDivider() { return Divider().padding("leading", 44); }

// The separator goes in before an item once out holds text, so "Mail" and "Work" give "Mail, Work"
// with no comma at the end. An empty list gives an empty string.
std::string joinedProviderNames(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& i : items) {
    if (!out.empty()) out += ", ";
    out += i;
  }
  return out;
}

// The width of 24 matches the symbol column of the list rows under "PARAMETERS", so the text
// beside the icons starts at the same offset.
Node providerIcon(AIProvider p) {
  return ui::view(ProviderIcon::make(p, ProviderIcon::IconSize::small, ProviderIcon::IconStyle::filled, false)).frame(24, std::nullopt);
}

}  // namespace providers_tab

Node HistoryProvidersTab::body(Context&) const {
  using namespace providers_tab;
  const auto& r = record;
  const auto formatting = HistoryFormattingLabel::of(r);
  // The formatting row is present for each record, which lets add put a divider before whatever it
  // appends without testing for a first row.
  std::vector<Node> settings{ui::view(SettingsUsedRow{formatting.icon, AppTheme::accent(), "Formatting Mode", formatting.name})};
  auto add = [&settings](SettingsUsedRow row) {
    settings.push_back(insetDivider());
    settings.push_back(ui::view(std::move(row)));
  };
  // A record without a context gets no row here, whereas the Prompts tab shows "No context" in its
  // place.
  if (r.contextName) add({r.contextIcon.value_or("person.crop.circle"), Color::named("purple"), "Context", *r.contextName});
  if (r.powerModeName) add({"bolt.fill", Color::named("orange"), "Power Mode", *r.powerModeName});
  if (r.translated && r.targetLanguage)
    add({"globe", Color::named("teal"), "Translation", flag(*r.targetLanguage) + " " + std::string(displayName(*r.targetLanguage))});

  std::vector<Node> blocks{sectionHeader("SETTINGS USED"), detailCard(VStack(std::move(settings), 0), dark).accessibilityIdentifier("providers.settings"),
                           sectionHeader("PROVIDERS & MODELS")};
  // The loop below dereferences processingMetadata with no test of its own, so it relies on
  // hasProcessingDetails() being true only when the metadata is present.
  if (r.hasProcessingDetails()) {
    std::vector<Node> rows;
    // Rows take their identity from the step's id, because two steps may share a provider and
    // model. The accessibility identifier is common to them all, so rows are found as a group.
    for (const auto& step : r.processingMetadata->steps)
      rows.push_back(HStack({providerIcon(step.provider),
                             VStack({Text(std::string(displayName(step.stepType))).font(Font::subheadline()).foregroundStyle(Color::primary()),
                                     LocalizedText("%@ - %@", {std::string(displayName(step.provider)), step.modelName})
                                         .font(Font::caption())
                                         .foregroundStyle(Color::secondary())},
                                    2, "leading"),
                             Spacer()})
                         .id(step.id.uuidString())
                         .accessibilityIdentifier("providers.step"));
    blocks.push_back(detailCard(VStack(std::move(rows), 12), dark).accessibilityIdentifier("providers.steps"));
  } else {
    // With no steps to list, the record's provider stands alone, labelled as the transcription and
    // without a model name.
    blocks.push_back(detailCard(VStack({HStack({providerIcon(r.provider), LocalizedText("Transcription").font(Font::subheadline()).foregroundStyle(Color::secondary()),
                                                Spacer(), Text(std::string(displayName(r.provider))).font(Font::subheadline()).foregroundStyle(Color::primary())})},
                                       12),
                                dark)
                         .accessibilityIdentifier("providers.single"));
  }

  if (r.processingMetadata) {
    const auto& m = *r.processingMetadata;
    // The list may be absent or present but empty, and both cases mean no row. The same test is
    // made for the memory sources.
    const bool vocabulary = m.vocabularyApplied && !m.vocabularyApplied->empty();
    const bool memory = m.memorySourcesUsed && !m.memorySourcesUsed->empty();
    // Tested before anything is added, so the heading never stands above an empty card.
    if (m.sourceLanguageHint || vocabulary || memory) {
      auto listRow = [](std::string symbol, std::string label, const std::vector<std::string>& items) {
        // Built before label is moved into LocalizedText below, as its content cannot be relied on
        // after the move.
        std::string id = "parameter." + label;
        // Joined items may wrap over several lines, so the row is aligned at the top to keep the
        // icon and label level with the first one.
        return HStack({Symbol(std::move(symbol)).font(Font::subheadline()).foregroundStyle(AppTheme::accent()).frame(24, std::nullopt),
                       LocalizedText(std::move(label)).font(Font::subheadline()).foregroundStyle(Color::secondary()), Spacer(),
                       Text(joinedProviderNames(items)).font(Font::subheadline().weighted("medium")).foregroundStyle(Color::primary()).multilineTextAlignment("trailing")},
                      std::nullopt, "top")
            .accessibilityIdentifier(std::move(id));
      };
      std::vector<Node> rows;
      if (m.sourceLanguageHint) rows.push_back(ui::view(MetadataRow{"character.bubble", "Source Language", std::string(displayName(*m.sourceLanguageHint))}));
      if (vocabulary) rows.push_back(listRow("text.word.spacing", "Vocabulary", *m.vocabularyApplied));
      if (memory) rows.push_back(listRow("brain", "Memory Sources", *m.memorySourcesUsed));
      blocks.push_back(sectionHeader("PARAMETERS"));
      blocks.push_back(detailCard(VStack(std::move(rows), 12), dark).accessibilityIdentifier("providers.parameters"));
    }
  }
  return VStack(std::move(blocks), 16, "leading").accessibilityIdentifier("detail.providersTab");
}

}  // namespace orvale
