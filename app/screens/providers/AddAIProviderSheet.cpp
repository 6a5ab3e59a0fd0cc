/*
 * Builds the sheet on which a user picks a cloud provider to add. Two pieces of view state, a
 * capability and a language, drive it: the chips and the language picker write them, and body
 * reads them back to compute the rows through filteredProviders. A language counts only together
 * with a capability, so the chip actions clear it when the capability is removed or changed. Rows
 * and recommendation cards both report a choice through onSelect, while Cancel is what calls
 * dismiss.
 */
#include "app/screens/providers/AddAIProviderSheet.h"

#include "app/dictation/LanguageSupport.h"
#include "app/screens/root/SheetFrame.h"
#include "app/screens/providers/FilterChip.h"
#include "app/screens/providers/LanguageFilterPicker.h"
#include "app/screens/providers/LanguageSupportBadge.h"
#include "app/screens/providers/ProviderRecommendationCard.h"
#include "app/screens/providers/ProviderRowStyle.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "core/ui/ProviderIcon.h"

#include <algorithm>

namespace orvale {

using namespace ui;

namespace {
// Formatting is language-model work: the providers that serve Power Mode format text too.
ProviderUsageCategory servedAs(ProviderUsageCategory c) {
  // The row filter and the chip counts both pass through this mapping, so the formatting chip
  // counts and lists the same providers as the Power Mode chip.
  return c == ProviderUsageCategory::formatting ? ProviderUsageCategory::powerMode : c;
}
// The category is mapped before the lookup, so a set that holds powerMode but not formatting still
// answers true for formatting.
bool serves(AIProvider p, ProviderUsageCategory c) { return supportedCategories(p).contains(servedAs(c)); }
}  // namespace

// Walks the input once and drops a provider at the first test it fails, so the result keeps the
// input's order and any duplicates. Without a filter the language is ignored, because a support
// level is looked up per category.
std::vector<AIProvider> AddAIProviderSheet::filteredProviders(const std::vector<AIProvider>& available,
                                                              std::optional<ProviderUsageCategory> filter,
                                                              std::optional<Language> language,
                                                              const RemoteConfigManager& catalogue) {
  std::vector<AIProvider> out;
  for (auto p : available) {
    // Local providers never become rows, whatever the filter. A recommendation may still name one,
    // and body then marks its card as a local model.
    if (isLocalProvider(p)) continue;
    if (filter && !serves(p, *filter)) continue;
    // Only the level unsupported removes a row; a provider rated limited stays. For formatting the
    // level is read under powerMode, the same category that let the provider past the previous
    // test.
    if (filter && language && supportLevel(p, *language, servedAs(*filter), catalogue) == LanguageSupportLevel::unsupported) continue;
    out.push_back(p);
  }
  return out;
}

// Repeats the first two tests of filteredProviders but takes no language, so a chip's number stays
// the same while a language narrows the rows below it. Change both functions together, or the
// counts and the lists drift apart.
int AddAIProviderSheet::chipCount(const std::vector<AIProvider>& available, std::optional<ProviderUsageCategory> filter) {
  // What the chip's list shows: the cloud providers that serve it.
  return static_cast<int>(std::count_if(available.begin(), available.end(),
                                        [&](AIProvider p) { return !isLocalProvider(p) && (!filter || serves(p, *filter)); }));
}

// Copies the set into a vector and sorts that, so the symbols in a row don't depend on how the set
// iterates. OpenAI, for example, gives powerMode, transcription, translation.
std::vector<ProviderUsageCategory> AddAIProviderSheet::capabilityOrder(AIProvider provider) {
  auto set = supportedCategories(provider);
  std::vector<ProviderUsageCategory> out(set.begin(), set.end());
  std::sort(out.begin(), out.end(), [](auto a, auto b) { return platform::rawValue(a) < platform::rawValue(b); });
  return out;
}

// Assembles the sections from top to bottom: chips with the language row, provider rows, then
// recommendations while no capability is chosen. The actions capture the state handles by value
// because they run after this call has returned.
Node AddAIProviderSheet::body(Context& ctx) const {
  // Resolved once, so that the row filter, the badges and the picker all read the same catalogue.
  const RemoteConfigManager& manager = catalogue ? *catalogue : RemoteConfigManager::shared();
  auto filter = ctx.state<std::optional<ProviderUsageCategory>>("selectedFilter");
  auto language = ctx.state<std::optional<Language>>("selectedLanguage");
  auto showPicker = ctx.state<bool>("showLanguagePicker", false);
  const bool dark = ctx.colorScheme() == ColorScheme::dark;

  std::vector<Node> chips;
  chips.push_back(ctx.view(FilterChip{"All", "square.grid.2x2", AppTheme::accent(), !filter->has_value(),
                                      chipCount(availableProviders, std::nullopt),
                                      [filter, language] {
                                        HapticManager::selection();
                                        filter.set(std::nullopt);
                                        // Keeps the rule that no language stays selected without a
                                        // capability.
                                        language.set(std::nullopt);
                                      }}));
  for (auto c : platform::allCases<ProviderUsageCategory>()) {
    // Compares an optional with a value, so this is false for each capability chip while nothing
    // is selected, and only the All chip is lit.
    chips.push_back(ctx.view(FilterChip{std::string(displayName(c)), capabilitySymbol(c), capabilityColor(c), *filter == c,
                                        chipCount(availableProviders, c),
                                        [filter, language, c] {
                                          HapticManager::selection();
                                          // Must look at the capability in force before this tap,
                                          // so it comes ahead of filter.set. Tapping the selected
                                          // chip again keeps the language; going from translation
                                          // to Power Mode clears it, since ratings differ by
                                          // category.
                                          if (*filter != c) language.set(std::nullopt);
                                          filter.set(c);
                                        }}));
  }
  std::vector<Node> firstRows{
      ScrollView(HStack(std::move(chips), 10).padding("horizontal", 16).padding("vertical", 12), "horizontal").set(prop::showsIndicators, false)};

  // The language row exists only under a capability, since without one a chosen language would
  // narrow nothing.
  if (*filter) {
    const ProviderUsageCategory cap = **filter;
    const Color tint = capabilityColor(cap);
    const auto chosen = language.get();
    Node globe = Symbol("globe")
                     .font(Font::body().weighted("medium"))
                     .foregroundStyle(chosen ? Color::white(1) : Color::secondary())
                     .frame(32, 32);
    globe.background(RoundedRectangle(8).fill(chosen ? tint : Color::secondary().opacity(0.15)));
    Node second = chosen ? Text(flag(*chosen) + " " + std::string(displayName(*chosen))).font(Font::caption()).foregroundStyle(tint)
                         : Text("Show providers supporting a specific language").font(Font::caption()).foregroundStyle(Color::secondary());
    std::vector<Node> parts{std::move(globe),
                            VStack({Text("Filter by Language").font(Font::subheadline().weighted("medium")).foregroundStyle(Color::primary()),
                                    std::move(second)},
                                   2, "leading"),
                            Spacer()};
    // Resets the language alone, so the capability stays selected and its full list of rows comes
    // back.
    if (chosen)
      parts.push_back(Button(
                          [language] {
                            HapticManager::selection();
                            language.set(std::nullopt);
                          },
                          Symbol("xmark.circle.fill").font(Font::body()).foregroundStyle(Color::secondary()))
                          .buttonStyle("plain")
                          .accessibilityIdentifier("addProvider.clearLanguage"));
    parts.push_back(Symbol("chevron.right").font(Font::caption().weighted("semibold")).foregroundStyle(Color::tertiary()));
    Node row = Button(
                   [showPicker] {
                     HapticManager::selection();
                     showPicker.set(true);
                   },
                   HStack(std::move(parts), 12).padding("horizontal", 16).padding("vertical", 12))
                   .buttonStyle("plain")
                   .accessibilityIdentifier("addProvider.languageFilter");
    // Held as a pointer so that the sheet's closure captures an address and not a copy of the
    // manager, which therefore has to outlive the open sheet.
    const RemoteConfigManager* picked = &manager;
    // The picker writes through this binding into the same state that filteredProviders is fed
    // from, so a choice made there needs no callback to narrow the rows.
    Binding<std::optional<Language>> chosenBinding = language.binding();
    Node stack = VStack({std::move(row)}, 0);
    stack.background(dark ? Color::white(1, 0.05) : Color::white(1))
        .clipShape("roundedRectangle", 12)
        .set(prop::continuousCorners, true)
        .padding("horizontal", 16)
        .padding("bottom", 8);
    // Attached to the language row's stack, so it can be presented only while a capability is
    // selected. The capability is captured by value and stays fixed for that picker.
    stack.sheet(showPicker.binding(), [chosenBinding, cap, picked](Context& c) {
      return c.view(LanguageFilterPicker{chosenBinding, cap, picked});
    });
    firstRows.push_back(std::move(stack));
  }
  // Clears the list's own background and insets for the chip strip and the language row, which
  // bring their own padding; otherwise the two would add up.
  for (auto& r : firstRows) r.listRowBackground(ColorView(Color::clear())).listRowInsets(0, 0, 0, 0);

  std::vector<Node> rows;
  // Copied so that the row and card actions own the callback and don't reach through this, which
  // may be gone when a tap arrives.
  auto select = onSelect;
  for (auto p : filteredProviders(availableProviders, *filter, *language, manager)) {
    std::vector<Node> symbols;
    for (auto c : capabilityOrder(p)) symbols.push_back(Symbol(capabilitySymbol(c)).font(Font::caption2()).foregroundStyle(capabilityColor(c)));
    std::vector<Node> parts{ui::view(ProviderIcon::make(p, ProviderIcon::IconSize::large, ProviderIcon::IconStyle::filled, false)),
                            VStack({HStack({Text(std::string(displayName(p))).font(Font::callout().weighted("medium")).foregroundStyle(Color::primary()),
                                            HStack(std::move(symbols), 4)},
                                           6),
                                    Text(std::string(description(p))).font(Font::caption()).foregroundStyle(Color::secondary()).lineLimit(2)},
                                   4, "leading"),
                            Spacer()};
    if (*filter && *language) parts.push_back(ctx.view(LanguageSupportBadge{supportLevel(p, **language, **filter, manager)}));
    parts.push_back(Symbol("plus.circle.fill").foregroundStyle(AppTheme::accent()));
    rows.push_back(withProviderRowBackground(ctx, Button(
                                                      [select, p] {
                                                        HapticManager::selection();
                                                        // Calling an empty std::function throws, so without
                                                        // a callback a tap gives the haptic and nothing
                                                        // else.
                                                        if (select) select(p);
                                                      },
                                                      HStack(std::move(parts), 12))
                                                      .buttonStyle("plain")
                                                      .accessibilityIdentifier("addProvider.row." + std::string(platform::rawValue(p)))));
  }

  std::vector<Node> sections{Section(std::move(firstRows)),
                             Section(std::move(rows), "Available Providers", "Add an AI provider to use for transcription, translation, or Power Mode.")};
  // The typical uses span the capabilities: shown while no capability narrows the list.
  if (!*filter) {
    std::vector<Node> cards;
    for (const auto& r : ProviderRecommendations::all()) {
      const AIProvider p = r.recommendedProvider;
      // availableProviders holds what can still be added, so a provider missing from it is shown
      // as already added. The local test comes first below and wins whether or not the provider is
      // in the list.
      const bool offered = std::find(availableProviders.begin(), availableProviders.end(), p) != availableProviders.end();
      const auto offer = isLocalProvider(p) ? ProviderRecommendationCard::Offer::localModel
                         : offered          ? ProviderRecommendationCard::Offer::add
                                            : ProviderRecommendationCard::Offer::alreadyAdded;
      cards.push_back(ui::view(ProviderRecommendationCard{r, offer, [select, p] {
                                 if (select) select(p);
                               }})
                          .listRowBackground(ColorView(Color::clear()))
                          .listRowInsets(4, 0, 4, 0));
    }
    sections.push_back(Section(std::move(cards), "Recommendations", "A provider for each typical use, and why."));
  }
  Node list = List(std::move(sections), "insetGrouped").scrollContentBackground("hidden");
  // Taken by value, since Cancel runs after body has returned.
  auto dismiss = ctx.environment().dismiss;
  // The background goes first so that it lies beneath the list, whose own scroll background is
  // hidden to let it show through.
  Node content = ZStack({screenBackground(ctx), std::move(list)});
  inlineTitle(content, "Add AI Provider");
  content.toolbar("topBarLeading", Button([dismiss] { dismiss(); }, Text("Cancel")).accessibilityIdentifier("addProvider.cancel"));
  return NavigationStack(std::move(content));
}

}  // namespace orvale
