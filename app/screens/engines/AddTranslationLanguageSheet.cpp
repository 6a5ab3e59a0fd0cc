/*
 * Lists the translation languages not yet recorded and rechecks the installed packages when one is
 * tapped. A tap stores the language in `checking` and raises `checkRequest`; that number is part
 * of the task's name, so a new number means a new run. The task refreshes the engine status, reads
 * the stored configuration again to see whether the language is now recorded, answers with a
 * haptic and clears `checking`. While `checking` is set, every row is disabled, so one check runs
 * at a time.
 */
#include "app/screens/engines/AddTranslationLanguageSheet.h"

#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/screens/root/SheetFrame.h"
#include "app/screens/providers/ProviderRowStyle.h"
#include "core/ui/HapticManager.h"
#include "platform/text/Text.h"

#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <set>

namespace orvale {

using namespace ui;

namespace {

// Recorded entries are matched by the language's raw value, the same string that identifies its
// row.
bool isRecordedLanguage(const AppleTranslationConfig& config, Language l) {
  return std::any_of(config.downloadedLanguages.begin(), config.downloadedLanguages.end(),
                     [l](const DownloadedTranslationLanguage& d) { return d.id() == platform::rawValue(l); });
}

}  // namespace

std::vector<Language> AddTranslationLanguageSheet::popularLanguages() {
  // The selection depends on the order of the enumeration, and the enumeration must have at least
  // nine cases, or the end of the range would lie past the array.
  const auto all = platform::allCases<Language>();
  return std::vector<Language>(all.begin(), all.begin() + 9);
}

std::vector<Language> AddTranslationLanguageSheet::availableLanguages(const AppleTranslationConfig& config, const std::string& searchText) {
  std::vector<Language> out;
  for (Language l : platform::allCases<Language>()) {
    // Recorded languages drop out before the search is applied, so searching for one by name does
    // not find it here.
    if (isRecordedLanguage(config, l)) continue;
    if (!searchText.empty() && !platform::text::containsIgnoringCase(displayName(l), searchText)) continue;
    out.push_back(l);
  }
  return out;
}

Node AddTranslationLanguageSheet::body(Context& ctx) const {
  auto& settings = ctx.environmentObject<SharedSettings>();
  SharedSettings* store = &settings;
  OnDeviceEngineStatus& status = engines.statusOrShared();
  // Makes the sheet depend on the engine status, so that a change there can redraw the rows.
  ctx.observe(status);
  auto searchText = ctx.state<std::string>("searchText", "");
  auto checking = ctx.state<std::optional<Language>>("checking", std::nullopt);
  auto checkRequest = ctx.state<int>("checkRequest", 0);
  // A copy for this build. The task below must not rely on it, since the refresh may change what
  // is stored.
  const AppleTranslationConfig config = settings.localModels().appleTranslationConfig.get();

  auto row = [&](Language l) {
    // An empty result means no package serves the language. That one value picks the symbol, its
    // colour and the caption, and also disables the row.
    const auto package = OnDeviceEngineStatus::debianPackage(l);
    // An empty `checking` equals no language, so at most one row shows the spinner.
    const bool pending = checking.get() == l;
    Node trailing = pending ? ProgressView().scaleEffect(0.8)
                            : Symbol(package ? "arrow.down.circle" : "nosign").foregroundStyle(package ? Color::named("blue") : Color::secondary());
    Node label = HStack({Text(flag(l)).font(Font::title2()),
                         VStack({Text(std::string(displayName(l))).font(Font::callout().weighted("medium")).foregroundStyle(Color::primary()),
                                 Text(package ? OnDeviceEngineStatus::installHint(*package) : std::string("Not available offline"))
                                     .font(Font::caption())
                                     .foregroundStyle(Color::secondary())},
                                2, "leading"),
                         Spacer(), std::move(trailing)},
                        12);
    Node button = Button(
                      [checking, checkRequest, l] {
                        HapticManager::lightTap();
                        // The language is set before the number goes up, so the run started by the
                        // new number finds it.
                        checking.set(l);
                        checkRequest.set(checkRequest.get() + 1);
                      },
                      std::move(label))
                      .buttonStyle("plain")
                      .disabled(!package || checking.get().has_value())
                      .accessibilityIdentifier("addLanguage.row." + std::string(platform::rawValue(l)));
    return withProviderRowBackground(ctx, std::move(button.id(std::string(platform::rawValue(l)))));
  };

  const auto available = availableLanguages(config, searchText.get());
  const auto popular = popularLanguages();
  std::vector<Node> sections;
  // Without a search the rows are split in two, and a popular language is left out of the second
  // section so that it does not appear twice. The popular section is dropped once all its
  // languages are recorded. A search shows a single list instead.
  if (searchText.get().empty()) {
    std::vector<Node> popularRows;
    for (Language l : popular)
      if (!isRecordedLanguage(config, l)) popularRows.push_back(row(l));
    if (!popularRows.empty()) sections.push_back(Section(std::move(popularRows), "Popular"));
    std::vector<Node> rest;
    for (Language l : available)
      if (std::find(popular.begin(), popular.end(), l) == popular.end()) rest.push_back(row(l));
    sections.push_back(Section(std::move(rest), "All Languages"));
  } else {
    std::vector<Node> results;
    for (Language l : available) results.push_back(row(l));
    sections.push_back(Section(std::move(results), "Results"));
  }

  auto dismiss = ctx.environment().dismiss;
  Node content = ZStack({screenBackground(ctx), List(std::move(sections), "insetGrouped").scrollContentBackground("hidden")});
  inlineTitle(content, "Add Language");
  content.toolbar("topBarLeading", Button([dismiss] { dismiss(); }, Text("Done")).accessibilityIdentifier("addLanguage.done"));
  content.searchable(searchText.binding(), "Search languages");
  // The check runs as the sheet's task: closing the sheet ends it.
  const int request = checkRequest.get();
  content.task("check-" + std::to_string(request), [request, checking, store, &status]() -> boost::asio::awaitable<void> {
    // Zero means nothing has been tapped yet, so merely opening the sheet asks for no packages.
    if (request == 0) co_return;
    // Copied before the wait, so the verdict below concerns the language this run was started for.
    const auto language = checking.get();
    bool checked = true;
    try {
      co_await status.refresh(*store, true);
    } catch (const boost::system::system_error&) {
      // This handler must come first: `system_error` derives from `std::exception`, so the one
      // below would otherwise take a cancelled wait for a failed check and go on to play a haptic.
      throw;  // the sheet closed
    } catch (const std::exception&) {
      checked = false;
    }
    // The sheet closed while the packages were asked: nothing more for it.
    if ((co_await boost::asio::this_coro::cancellation_state).cancelled() != boost::asio::cancellation_type::none) co_return;
    // Success needs a refresh that did not throw and the language in the configuration as stored
    // now. If the package is still not installed, the refresh can succeed and the answer is still
    // the error haptic.
    if (checked && language && isRecordedLanguage(store->localModels().appleTranslationConfig.get(), *language)) HapticManager::success();
    else HapticManager::error();
    // Ends the spinner and enables the rows again, after success and failure alike.
    checking.set(std::nullopt);
  });
  return NavigationStack(std::move(content));
}

}  // namespace orvale
