/*
 * Turns a list of provider catalogue changes into a sheet of titled sections with one row per
 * change. The body splits the changes by category, and each row takes its symbol and colour from
 * static helpers that look at which kind of change the variant holds. The confirm button is the
 * one place that touches the manager's record of seen changes, after which it closes the sheet
 * through the presenter's binding.
 */
#include "app/screens/settings/ConfigUpdateSheet.h"

#include "app/catalogue/RemoteConfigManager.h"
#include "core/ui/AppTheme.h"
#include "platform/ui/Runtime.h"

namespace orvale {

using namespace ui;

std::string ConfigUpdateSheet::countLine(std::size_t count) {
  // Only a count of exactly one is singular, so zero reads "0 changes for your providers".
  return std::to_string(count) + " change" + (count == 1 ? "" : "s") + " for your providers";
}

std::vector<std::pair<ConfigChangeCategory, std::vector<ConfigChange>>> ConfigUpdateSheet::sections(
    const std::vector<ConfigChange>& changes) {
  std::vector<std::pair<ConfigChangeCategory, std::vector<ConfigChange>>> out;
  // This list fixes the section order. A category missing from it would have its changes silently
  // left out, so a new one has to be added here as well as in the title and symbol switches.
  for (auto category : {ConfigChangeCategory::languages, ConfigChangeCategory::pricing, ConfigChangeCategory::models,
                        ConfigChangeCategory::status}) {
    // One pass over the input for each category keeps arrival order. For example, a price cut, a
    // new model and a price rise give a pricing section with the cut before the rise, then a
    // models section.
    std::vector<ConfigChange> in;
    for (const auto& c : changes)
      if (c.category() == category) in.push_back(c);
    if (!in.empty()) out.emplace_back(category, std::move(in));
  }
  return out;
}

std::string ConfigUpdateSheet::sectionTitle(ConfigChangeCategory category) {
  switch (category) {
    case ConfigChangeCategory::languages: return "Language";
    case ConfigChangeCategory::pricing: return "Pricing";
    case ConfigChangeCategory::models: return "Models";
    case ConfigChangeCategory::status: return "Status";
  }
  // Reached only by a value outside the listed categories, which gets an empty title.
  return {};
}

std::string ConfigUpdateSheet::sectionSymbol(ConfigChangeCategory category) {
  switch (category) {
    case ConfigChangeCategory::languages: return "globe";
    case ConfigChangeCategory::pricing: return "dollarsign.circle";
    case ConfigChangeCategory::models: return "cpu";
    case ConfigChangeCategory::status: return "antenna.radiowaves.left.and.right";
  }
  return {};
}

std::string ConfigUpdateSheet::symbol(const ConfigChange& change) {
  // std::visit needs an overload for each alternative of the variant, so a new kind of change does
  // not compile until it is given a symbol here.
  struct Visitor {
    std::string operator()(const ConfigChange::NewLanguage&) const { return "globe"; }
    std::string operator()(const ConfigChange::LanguageQualityImproved&) const { return "star.fill"; }
    std::string operator()(const ConfigChange::PricingIncrease&) const { return "arrow.up.circle.fill"; }
    std::string operator()(const ConfigChange::PricingDecrease&) const { return "arrow.down.circle.fill"; }
    std::string operator()(const ConfigChange::NewModel&) const { return "sparkles"; }
    std::string operator()(const ConfigChange::StatusChange& s) const {
      switch (s.newStatus) {
        case ProviderOperationalStatus::operational: return "checkmark.circle.fill";
        case ProviderOperationalStatus::degraded: return "exclamationmark.triangle.fill";
        case ProviderOperationalStatus::down: return "xmark.circle.fill";
        // An unknown status leaves the switch and gets the question mark, as does a value outside
        // the enumeration.
        case ProviderOperationalStatus::unknown: break;
      }
      return "questionmark.circle.fill";
    }
  };
  return std::visit(Visitor{}, change.value());
}

Color ConfigUpdateSheet::color(const ConfigChange& change) {
  const Color green = Color::named("green"), orange = Color::named("orange");
  // Orange marks a price rise or a status other than operational; all else is green. For a status
  // change only the new status counts, so going from down to operational is green and from
  // operational to degraded is orange.
  if (std::holds_alternative<ConfigChange::PricingIncrease>(change.value())) return orange;
  if (auto* s = std::get_if<ConfigChange::StatusChange>(&change.value()))
    return s->newStatus == ProviderOperationalStatus::operational ? green : orange;
  return green;
}

namespace {
// The capsule is filled with the text's own colour at 0.15 opacity, so one colour argument sets
// both.
Node badge(const std::string& text, Color c) {
  Node label = Text(text).font(Font::caption2().weighted("medium")).foregroundStyle(c);
  label.padding("horizontal", 8).padding("vertical", 4).background(Capsule().fill(c.opacity(0.15)));
  return label;
}

Node row(const ConfigChange& change) {
  std::vector<Node> items{
      Symbol(ConfigUpdateSheet::symbol(change))
          .font(Font::title3())
          .foregroundStyle(ConfigUpdateSheet::color(change))
          .frame(32, std::nullopt),
      VStack({Text(change.description()).font(Font::subheadline().weighted("medium")).foregroundStyle(Color::primary()),
              Text(change.detail()).font(Font::caption()).foregroundStyle(Color::secondary())},
             4, "leading"),
      Spacer()};
  // Badges go in after the spacer, at the end of the row. The variant holds one alternative at a
  // time, so a row gets at most one badge, and changes other than price changes get none.
  if (std::holds_alternative<ConfigChange::PricingIncrease>(change.value())) items.push_back(badge("Higher", Color::named("orange")));
  if (std::holds_alternative<ConfigChange::PricingDecrease>(change.value())) items.push_back(badge("Savings", Color::named("green")));
  Node r = HStack(std::move(items), 12, "center");
  Node shape = MaterialView("ultraThinMaterial");
  shape.clipShape("roundedRectangle", 12).set(prop::continuousCorners, true);
  r.padding(12).background(std::move(shape));
  // The identity comes from the change itself, not from its place in the list.
  r.id(change.id());
  return r;
}
}  // namespace

Node ConfigUpdateSheet::body(Context& ctx) const {
  // The manager may be null; the sheet then still shows its changes but observes nothing.
  if (configManager) ctx.observe(*configManager);
  std::vector<Node> content{
      VStack({Symbol("arrow.triangle.2.circlepath.circle.fill").font(Font::system(48)).foregroundStyle(AppTheme::accentGradient()),
              LocalizedText("Provider updates available").font(Font::headline()).foregroundStyle(Color::secondary()),
              Text(countLine(changes.size())).font(Font::subheadline()).foregroundStyle(Color::tertiary())},
             12, "center")
          .padding("vertical", 8)};
  // Categories without changes are absent from the result, so no header appears without rows
  // beneath it.
  for (const auto& [category, list] : sections(changes)) {
    std::vector<Node> rows;
    for (const auto& c : list) rows.push_back(row(c));
    Node header = HStack({Symbol(sectionSymbol(category)).foregroundStyle(AppTheme::accent()),
                          Text(sectionTitle(category)).font(Font::headline())});
    header.padding("horizontal", 4);
    content.push_back(VStack({header, VStack(std::move(rows), 8)}, 12, "leading"));
  }
  Node stack = VStack(std::move(content), 24, "center");
  stack.padding();
  Node scroll = ScrollView(std::move(stack));
  scroll.set(prop::showsIndicators, true);
  scroll.background(ColorView(Color::named("systemGroupedBackground")).set(prop::ignoresSafeArea, true));
  // The button's callback keeps its own copies of the pointer and the binding, so it does not
  // depend on this view value still existing. The pointer does not own the manager, which must
  // outlive the callback.
  auto manager = configManager;
  auto presented = isPresented;
  Node done = Button(
      [manager, presented] {
        // Marking happens only in this callback, so closing the sheet in another way does not run
        // it. Without a manager the button just closes the sheet.
        if (manager) manager->markChangesAsSeen();
        presented.set(false);
      },
      LocalizedText("Got it").fontWeight("semibold"));
  scroll.navigationTitle("What's New").set(prop::navigationBarTitleDisplayMode, std::string("inline"));
  scroll.toolbar("confirmationAction", std::move(done));
  return NavigationStack(std::move(scroll));
}

}  // namespace orvale
