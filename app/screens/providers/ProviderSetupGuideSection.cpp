/*
 * Builds the setup guide of one provider as a group that opens and closes. body fetches the guide,
 * turns its steps, tags, costs, tips and pages into blocks in that order, and wraps them in a
 * disclosure group whose open state is kept in the context. Links go through the environment's
 * openURL, which each button copies. links() decides which pages are offered, and body draws one
 * button for each pair it returns.
 */
#include "app/screens/providers/ProviderSetupGuideSection.h"

#include "app/screens/providers/ProviderRowStyle.h"
#include "core/ui/AppTheme.h"
#include "platform/RawEnum.h"
#include "platform/ui/FlowLayout.h"

#include <algorithm>

namespace orvale {

using namespace ui;

// Pages are added in a fixed order, and that order decides which title a shared address keeps. If
// website and key page are both "u", there is no pricing page and the documentation is "d", the
// result is Website with "u" and Documentation with "d".
std::vector<std::pair<std::string, std::string>> ProviderSetupGuideSection::links(const ProviderSetupGuide& guide) {
  std::vector<std::pair<std::string, std::string>> out;
  auto add = [&](const char* title, const std::optional<std::string>& url) {
    // A missing address and an empty one are treated alike: no entry.
    if (!url || url->empty()) return;
    // Compares the exact text, so two spellings of one address, say with and without a final
    // slash, count as two pages.
    if (std::any_of(out.begin(), out.end(), [&](const auto& l) { return l.second == *url; })) return;
    out.emplace_back(title, *url);
  };
  add("Website", guide.websiteURL);
  add("Get API Key", guide.apiKeyURL);
  add("Pricing", guide.pricingURL);
  add("Documentation", guide.documentationURL);
  return out;
}

namespace {

// Builds one numbered step. The description and the open button appear only when the step has
// them, and the identifiers use step.number, not the position in the list, so numbers must be
// unique within a guide.
Node setupGuideStep(const SetupStep& step, const std::function<void(std::string)>& open) {
  std::vector<Node> text{Text(step.title).font(Font::subheadline().weighted("medium")).foregroundStyle(Color::primary())};
  if (step.description) text.push_back(Text(*step.description).font(Font::caption()).foregroundStyle(Color::secondary()));
  std::vector<Node> parts{Text(std::to_string(step.number))
                              .font(Font::caption().weighted("bold"))
                              .foregroundStyle(Color::white(1))
                              .frame(24, 24)
                              .background(Circle().fill(AppTheme::accent())),
                          VStack(std::move(text), 2, "leading"), Spacer()};
  if (step.actionURL) {
    // The button keeps its own copy of the address, as the step belongs to a guide local to body
    // and is gone by the time of a tap.
    std::string url = *step.actionURL;
    parts.push_back(Button([open, url] { open(url); }, Symbol("arrow.up.right.square").foregroundStyle(AppTheme::accent()))
                        .buttonStyle("plain")
                        .accessibilityLabel("Open " + step.title)
                        .accessibilityIdentifier("setupGuide.step" + std::to_string(step.number) + ".open"));
  }
  return HStack(std::move(parts), 12, "top").accessibilityIdentifier("setupGuide.step" + std::to_string(step.number));
}

// The symbol gets a fixed width of 20 and a free height, so the titles of stacked facts start at
// the same place whatever the symbol's own width.
Node setupGuideFact(std::string symbol, std::string title, std::string value) {
  return HStack({Symbol(std::move(symbol)).font(Font::caption()).foregroundStyle(Color::secondary()).frame(20, std::nullopt),
                 Text(std::move(title)).font(Font::caption().weighted("medium")).foregroundStyle(Color::secondary()), Spacer(),
                 Text(std::move(value)).font(Font::caption()).foregroundStyle(Color::primary())},
                8);
}

}  // namespace

Node ProviderSetupGuideSection::body(Context& ctx) const {
  const ProviderSetupGuide guide = ProviderHelpDatabase::guide(provider);
  // Starts closed. The value lives in the context under this key, not in the struct, which is why
  // body can be const and still have a state that changes.
  auto expanded = ctx.state<bool>("expanded", false);
  auto open = ctx.environment().openURL;

  // The blocks are built on every pass, open or closed; the state only decides whether the group
  // shows them.
  std::vector<Node> content;
  std::vector<Node> steps;
  for (const auto& step : guide.steps) steps.push_back(setupGuideStep(step, open));
  content.push_back(VStack(std::move(steps), 12, "leading"));

  std::vector<Node> tags;
  for (const auto& tag : guide.bestFor)
    tags.push_back(Text(tag)
                       .font(Font::caption2().weighted("medium"))
                       .foregroundStyle(AppTheme::accent())
                       .padding("horizontal", 8)
                       .padding("vertical", 4)
                       .background(Capsule().fill(AppTheme::accent().opacity(0.12))));
  content.push_back(VStack({Text("Best for").font(Font::caption().weighted("semibold")).foregroundStyle(Color::secondary()),
                            FlowLayout(6, std::move(tags))},
                           6, "leading"));

  std::vector<Node> facts{setupGuideFact("dollarsign.circle", "Cost", guide.estimatedCost)};
  // The cost is shown for every guide, the free usage only when the guide has a value for it.
  if (guide.freeCredits) facts.push_back(setupGuideFact("gift.fill", "Free usage", *guide.freeCredits));
  content.push_back(VStack(std::move(facts), 6, "leading"));

  std::vector<Node> tips{Text("Tips").font(Font::caption().weighted("semibold")).foregroundStyle(Color::secondary())};
  for (const auto& tip : guide.tips)
    tips.push_back(HStack({Symbol("lightbulb.fill").font(Font::caption()).foregroundStyle(Color::named("yellow")),
                           Text(tip).font(Font::caption()).foregroundStyle(Color::secondary())},
                          6, "top"));
  content.push_back(VStack(std::move(tips), 4, "leading"));

  std::vector<Node> pages;
  // The pair belongs to the temporary vector that links() returns, which lasts only as long as the
  // loop, so the action copies the address.
  for (const auto& [title, url] : links(guide))
    pages.push_back(Button([open, url] { open(url); },
                           HStack({Symbol("arrow.up.right.square"), Text(title)}, 4)
                               .font(Font::caption().weighted("medium"))
                               .foregroundStyle(AppTheme::accent()))
                        .buttonStyle("plain")
                        .accessibilityIdentifier("setupGuide.link." + title));
  // A guide without pages adds no block, which would otherwise leave an empty, spaced row at the
  // end.
  if (!pages.empty()) content.push_back(FlowLayout(16, std::move(pages)));

  // The group receives a binding rather than a plain bool so that it can write the new state back
  // when the user toggles it.
  Node group = DisclosureGroup("Setup Guide", expanded.binding(), {VStack(std::move(content), 16, "leading").padding("vertical", 8)})
                   .accessibilityIdentifier("setupGuide." + std::string(platform::rawValue(provider)));
  // The row is a stack around the group: a group's own children are its content, shown only open.
  return withProviderRowBackground(ctx, VStack({std::move(group)}, 0, "leading"));
}

}  // namespace orvale
