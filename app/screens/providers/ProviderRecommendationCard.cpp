/*
 * Builds a card for one recommendation: a tinted symbol with the use case, then the recommended
 * provider with its alternatives and the reasoning, then a closing row chosen by `offer`. Only the
 * add state has a button, which calls onAdd; the other two states are plain text. The card holds
 * no state of its own, so a change of offer shows when it is built again with the new value.
 */
#include "app/screens/providers/ProviderRecommendationCard.h"

#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "core/ui/ProviderIcon.h"
#include "platform/RawEnum.h"

#include <cctype>

namespace orvale {

using namespace ui;

Node ProviderRecommendationCard::body(Context& ctx) const {
  const ProviderRecommendation& r = recommendation;
  const Color tint = systemColor(r.iconColor);
  const bool dark = ctx.colorScheme() == ColorScheme::dark;
  // The identifier keeps only the letters and digits of the use case, in lower case: "Notes & Mail
  // 2" would give "recommendation.notesmail2". Rewording a use case therefore changes the
  // identifiers that tests look up. The casts to unsigned char are needed because isalnum and
  // tolower are undefined for negative char values.
  std::string id = "recommendation.";
  for (char c : r.useCase)
    if (std::isalnum(static_cast<unsigned char>(c))) id += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  Node tile = Symbol(r.icon).font(Font::body()).foregroundStyle(tint).frame(36, 36);
  tile.background(RoundedRectangle(8).fill(tint.opacity(0.15)));
  std::vector<Node> rows{HStack({std::move(tile),
                                 VStack({Text(r.useCase).font(Font::subheadline().weighted("semibold")).foregroundStyle(Color::primary()),
                                         Text(r.description).font(Font::caption()).foregroundStyle(Color::secondary())},
                                        2, "leading"),
                                 Spacer()},
                                12)};

  std::vector<Node> pick{Text("Recommended: " + std::string(displayName(r.recommendedProvider)))
                             .font(Font::caption().weighted("medium"))
                             .foregroundStyle(Color::primary())};
  // Without alternatives the whole line is left out. Otherwise the separator goes before every
  // name but the first, as in "Also: A, B".
  if (!r.alternativeProviders.empty()) {
    std::string also = "Also: ";
    for (std::size_t i = 0; i < r.alternativeProviders.size(); ++i)
      also += (i ? ", " : "") + std::string(displayName(r.alternativeProviders[i]));
    pick.push_back(Text(std::move(also)).font(Font::caption2()).foregroundStyle(Color::tertiary()));
  }
  pick.push_back(Text(r.reasoning).font(Font::caption()).foregroundStyle(Color::secondary()));
  rows.push_back(VStack(std::move(pick), 4, "leading"));

  // Each state adds one closing row, with its own identifier suffix (.add, .added or .local), so
  // the state shown can be told from the identifiers alone.
  switch (offer) {
    case Offer::add: {
      // The action keeps its own copy of the callback, since it runs after body has returned.
      auto add = onAdd;
      rows.push_back(Button(
                         [add] {
                           HapticManager::selection();
                           // Calling an empty std::function throws, so a card without a callback
                           // gives only the haptic response.
                           if (add) add();
                         },
                         HStack({Symbol("plus.circle.fill"), Text("Add " + std::string(displayName(r.recommendedProvider)))}, 6)
                             .font(Font::caption().weighted("semibold"))
                             .foregroundStyle(AppTheme::accent()))
                         .buttonStyle("plain")
                         .accessibilityIdentifier(id + ".add"));
      break;
    }
    case Offer::alreadyAdded:
      rows.push_back(HStack({Symbol("checkmark.circle.fill").foregroundStyle(Color::named("green")),
                             Text(std::string(displayName(r.recommendedProvider)) + " is already added")},
                            6)
                         .font(Font::caption())
                         .foregroundStyle(Color::secondary())
                         .accessibilityIdentifier(id + ".added"));
      break;
    // No button here: the text sends the user to another place, and onAdd stays unused.
    case Offer::localModel:
      rows.push_back(HStack({Symbol("desktopcomputer").foregroundStyle(Color::secondary()),
                             Text("Set it up with \"Add Local Model\" under Local Models")},
                            6)
                         .font(Font::caption())
                         .foregroundStyle(Color::secondary())
                         .accessibilityIdentifier(id + ".local"));
      break;
  }

  return VStack(std::move(rows), 10, "leading")
      .maxWidthInfinity("leading")
      .padding(14)
      .background(dark ? Color::white(1, 0.05) : Color::white(1))
      .clipShape("roundedRectangle", 12)
      .accessibilityIdentifier(id);
}

}  // namespace orvale
