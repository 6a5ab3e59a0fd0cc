#include "app/screens/providers/ProviderConfigurationRow.h"

#include "app/screens/providers/SyncBadge.h"
#include "core/ui/HapticManager.h"

#include <boost/asio/this_coro.hpp>

namespace orvale {

using namespace ui;
namespace asio = boost::asio;

std::string ProviderConfigurationRow::fetchLine(const RemoteConfigManager& m, platform::Date now, const platform::Formatters& f) {
  const auto fetched = m.lastFetchDate.get();
  if (!fetched) return "Using bundled defaults";
  // Every refresh reads the file that comes with Orvale: no service publishes a newer one.
  return "Bundled defaults, reloaded " + f.relative(*fetched, now, platform::RelativeUnits::wide, platform::RelativePresentation::named);
}

Node ProviderConfigurationRow::body(Context& ctx) const {
  RemoteConfigManager& m = manager ? *manager : RemoteConfigManager::shared();
  ctx.observe(m);
  auto isRefreshing = ctx.state<bool>("isRefreshing", false);
  auto attempt = ctx.state<int>("refreshAttempt", 0);
  const bool stale = m.isStale();
  const platform::Formatters f = formatters ? *formatters : platform::Formatters::current();

  std::vector<Node> header{Symbol(stale ? "exclamationmark.triangle.fill" : "checkmark.circle.fill")
                               .font(Font::title2())
                               .foregroundStyle(stale ? Color::named("orange") : Color::named("green"))
                               .frame(32, std::nullopt)
                               .accessibilityIdentifier("catalogue.status"),
                           VStack({Text("Provider Configuration").font(Font::callout().weighted("medium")),
                                   Text(fetchLine(m, ctx.clock().now(), f))
                                       .font(Font::caption())
                                       .foregroundStyle(Color::secondary())
                                       .accessibilityIdentifier("catalogue.fetched")},
                                  2, "leading"),
                           Spacer()};
  if (m.isLoading.get() || *isRefreshing) {
    header.push_back(ProgressView().scaleEffect(0.8).accessibilityIdentifier("catalogue.progress"));
  } else {
    header.push_back(Button(
                         [attempt, isRefreshing] {
                           isRefreshing.set(true);
                           HapticManager::lightTap();
                           attempt.set(attempt.get() + 1);
                         },
                         Symbol("arrow.clockwise").font(Font::body().weighted("medium")).foregroundStyle(Color::named("blue")))
                         .accessibilityIdentifier("catalogue.refresh"));
  }
  std::vector<Node> rows{HStack(std::move(header), 12),
                         VStack({Text("Includes:").font(Font::caption()).foregroundStyle(Color::secondary()),
                                 HStack({ctx.view(SyncBadge{"dollarsign.circle", "Prices", Color::named("green")}),
                                         ctx.view(SyncBadge{"cpu", "Models", Color::named("blue")}),
                                         ctx.view(SyncBadge{"globe", "Languages", Color::named("purple")}),
                                         ctx.view(SyncBadge{"gearshape", "Features", Color::named("orange")})},
                                        8)},
                                6, "leading")};
  if (const auto& config = m.config.get()) {
    std::vector<Node> version{Text("Config v" + config->version).font(Font::caption2()).foregroundStyle(Color::tertiary())};
    if (stale) version.push_back(Text("• Stale").font(Font::caption2()).foregroundStyle(Color::named("orange")).accessibilityIdentifier("catalogue.stale"));
    rows.push_back(HStack(std::move(version)));
  }
  Node row = VStack(std::move(rows), 12, "leading").padding("vertical", 4);
  RemoteConfigManager* target = &m;
  row.task("catalogue-refresh-" + std::to_string(*attempt), [attempt, isRefreshing, target]() -> asio::awaitable<void> {
    if (attempt.get() == 0) co_return;
    co_await target->fetchConfig();
    auto cs = co_await asio::this_coro::cancellation_state;
    if (cs.cancelled() != asio::cancellation_type::none) co_return;
    isRefreshing.set(false);
    if (target->lastError.get())
      HapticManager::error();
    else
      HapticManager::success();
  });
  return row;
}

}  // namespace orvale
