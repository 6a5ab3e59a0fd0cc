#include "app/screens/providers/LanguageFilterPicker.h"

#include "app/dictation/LanguageSupport.h"
#include "app/screens/root/SheetFrame.h"
#include "app/screens/providers/ProviderRowStyle.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"

#include <algorithm>

namespace orvale {

using namespace ui;

const std::vector<Language>& LanguageFilterPicker::popularLanguages() {
  static const std::vector<Language> popular{Language::english, Language::spanish, Language::french,
                                             Language::german,  Language::chinese, Language::japanese,
                                             Language::korean,  Language::arabic,  Language::polish};
  return popular;
}

int LanguageFilterPicker::providerCount(Language language, ProviderUsageCategory capability, LanguageSupportLevel minimum,
                                        const RemoteConfigManager& catalogue) {
  return static_cast<int>(providersSupporting(language, capability, minimum, catalogue).size());
}

std::vector<Language> LanguageFilterPicker::otherLanguages(ProviderUsageCategory capability, const RemoteConfigManager& catalogue) {
  std::vector<std::pair<Language, int>> counted;
  for (auto l : platform::allCases<Language>())
    counted.emplace_back(l, providerCount(l, capability, LanguageSupportLevel::limited, catalogue));
  std::stable_sort(counted.begin(), counted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<Language> out;
  const auto& popular = popularLanguages();
  for (auto& [l, n] : counted)
    if (std::find(popular.begin(), popular.end(), l) == popular.end()) out.push_back(l);
  return out;
}

std::string LanguageFilterPicker::providerCountText(int count) {
  return std::to_string(count) + (count == 1 ? " provider" : " providers");
}

Node LanguageFilterPicker::body(Context& ctx) const {
  const RemoteConfigManager& manager = catalogue ? *catalogue : RemoteConfigManager::shared();
  auto dismiss = ctx.environment().dismiss;
  auto binding = selectedLanguage;
  const auto selected = selectedLanguage.get();
  auto row = [&](Language l) {
    const int n = providerCount(l, capability, LanguageSupportLevel::limited, manager);
    const int m = providerCount(l, capability, LanguageSupportLevel::excellent, manager);
    std::vector<Node> counts{Text(providerCountText(n)).font(Font::caption()).foregroundStyle(Color::secondary())};
    if (m >= 1)
      counts.push_back(HStack({Symbol("star.fill").font(Font::caption2()), Text(std::to_string(m) + " excellent").font(Font::caption())}, 2)
                           .foregroundStyle(Color::named("green")));
    std::vector<Node> parts{Text(flag(l)).font(Font::title2()),
                            VStack({Text(std::string(displayName(l))).font(Font::callout().weighted("medium")).foregroundStyle(Color::primary()),
                                    HStack(std::move(counts), 8)},
                                   2, "leading"),
                            Spacer()};
    if (selected == l) parts.push_back(Symbol("checkmark.circle.fill").foregroundStyle(AppTheme::accent()));
    Node button = Button(
                      [binding, dismiss, l] {
                        HapticManager::selection();
                        binding.set(l);
                        dismiss();
                      },
                      HStack(std::move(parts), 12))
                      .buttonStyle("plain")
                      .accessibilityIdentifier("languageFilter." + std::string(platform::rawValue(l)));
    return withProviderRowBackground(ctx, std::move(button));
  };
  std::vector<Node> popular, others;
  for (auto l : popularLanguages()) popular.push_back(row(l));
  for (auto l : otherLanguages(capability, manager)) others.push_back(row(l));
  Node list = List({Section(std::move(popular), "Popular"), Section(std::move(others), "All Languages")}, "insetGrouped")
                  .scrollContentBackground("hidden");
  Node content = ZStack({screenBackground(ctx), std::move(list)});
  inlineTitle(content, "Select Language");
  content.toolbar("topBarLeading", Button([dismiss] { dismiss(); }, Text("Cancel")).accessibilityIdentifier("languageFilter.cancel"));
  if (selected)
    content.toolbar("topBarTrailing", Button(
                                          [binding, dismiss] {
                                            binding.set(std::nullopt);
                                            dismiss();
                                          },
                                          Text("Clear").foregroundStyle(Color::secondary()))
                                          .accessibilityIdentifier("languageFilter.clear"));
  return NavigationStack(std::move(content));
}

}  // namespace orvale
