/*
 * Runs a widget bundle against a clock and draws it as one page of screens. Everything mutable
 * lives in a shared State; timers, observers and provider replies hold it weakly, so those that
 * come after the host is gone do nothing. A request stores the sorted reply, schedules wakes for
 * its later entries and its reload, and announces, which makes the observing page draw again.
 * Drawing reads that state and never asks for timelines itself. start() must run before any
 * timeline or activity appears by itself, and it needs the bundle to stay unchanged, since
 * activities point into it.
 */
#include "platform/widgets/WidgetHost.h"

#include "platform/ipc/DarwinNotificationCenter.h"
#include "platform/desktop/WidgetCenter.h"
#include "platform/json/JSONCoding.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <map>

namespace orvale::platform::widgets {

namespace asio = boost::asio;
using ui::Color;
using ui::Node;

namespace {

// The page's backdrops: the wallpaper behind each screen, a home-screen tile, the island.
const Color kWallpaper = Color::rgb(0.10, 0.12, 0.22);
const Color kTile = Color::rgb(0.19, 0.21, 0.31);
const Color kIsland = Color::rgb(0, 0, 0);

// Puts the heading above the rows. The identifier names the whole panel, which is how a screen is
// found on the page.
Node screen(std::string title, std::string id, std::vector<Node> rows) {
  Node heading = ui::Text(std::move(title));
  heading.font(ui::Font::headline()).foregroundStyle(Color::named("white"));
  std::vector<Node> content{heading};
  for (auto& r : rows) content.push_back(std::move(r));
  Node s = ui::VStack(std::move(content), 16, "leading");
  s.padding(16).background(kWallpaper).cornerRadius(24).accessibilityIdentifier(std::move(id));
  return s;
}

Node caption(std::string text) {
  Node t = ui::Text(std::move(text));
  t.font(ui::Font::footnote()).foregroundStyle(Color::named("white", 0.6));
  return t;
}

}  // namespace

// Must be owned by a shared_ptr, because wakes and timeline requests take weak_from_this().
struct WidgetHost::State : std::enable_shared_from_this<State> {
  WidgetBundle bundle;
  Options options;
  Clock* clock = nullptr;
  // Cleared by the host's destructor, so a callback that has locked the state at that moment
  // cannot announce through a destroyed host.
  WidgetHost* owner = nullptr;
  std::optional<ActivityCenter> activityCenter;
  struct Kept {
    std::optional<WidgetTimeline> timeline;
    // Goes up with each request. Replies and wakes carry the number they were made for and are
    // ignored once it no longer matches, which stands in for cancelling timers.
    std::uint64_t generation = 0;
    std::size_t requests = 0;
  };
  // The transparent comparator lets the const getters look up a string_view without building a
  // string.
  std::map<std::string, Kept, std::less<>> timelines;
  // Each element points at a configuration inside bundle.members, so that vector must not be
  // changed while these exist.
  std::vector<RunningActivity> activities;
  std::vector<std::string> performed;
  std::vector<DarwinNotificationCenter::ObserverToken> tokens;

  void announce() {
    if (owner != nullptr) owner->objectDidChange().emit();
  }

  // When two members share a kind, the first in bundle order is the one found. The pointer refers
  // into the bundle.
  const StaticConfiguration* widget(std::string_view kind) const {
    for (const auto& m : bundle.members)
      if (const auto* c = std::get_if<StaticConfiguration>(&m.configuration); c && c->kind == kind) return c;
    return nullptr;
  }

  // Static, with its parameters taken by value, so the sleeping coroutine owns what it needs
  // without keeping State alive. The clock is a plain pointer and has to outlive pending sleeps.
  static asio::awaitable<void> sleepThen(Clock* clock, Clock::Duration delay, std::weak_ptr<State> weak,
                                         std::function<void(State&)> fire) {
    co_await clock->sleepFor(delay);
    if (auto s = weak.lock()) fire(*s);
  }

  // A date already past gives a negative difference, which is raised to zero, so the wake comes
  // through the executor without waiting. The coroutine is detached: nobody awaits it, and the
  // callback itself must check whether it is still wanted.
  void wakeAt(Clock::WallTime when, std::function<void(State&)> fire) {
    auto delay = std::max(Clock::Duration::zero(), std::chrono::duration_cast<Clock::Duration>(when - clock->now()));
    asio::co_spawn(options.executor, sleepThen(clock, delay, weak_from_this(), std::move(fire)), asio::detached);
  }

  // Does nothing, and counts nothing, for an unknown kind or a configuration without a timeline
  // function. The first supported family describes the widget to the provider; one timeline then
  // serves every family of that kind.
  void requestTimeline(const std::string& kind) {
    const auto* config = widget(kind);
    if (config == nullptr || !config->timeline) return;
    auto& kept = timelines[kind];
    ++kept.requests;
    // Taken before the provider is called, since it may answer during the call. With requests 1
    // and 2 both open, the number is 2, so reply 1 is dropped even if it arrives last.
    const auto generation = ++kept.generation;
    TimelineContext context;
    if (!config->supportedFamilies.empty()) context.family = config->supportedFamilies.front();
    context.displaySize = displaySize(context.family);
    std::weak_ptr<State> weak = weak_from_this();
    config->timeline(context, [weak, kind, generation](WidgetTimeline timeline) {
      auto s = weak.lock();
      if (!s) return;
      auto& k = s->timelines[kind];
      if (k.generation != generation) return;  // a newer request is on its way
      // Ascending dates are what schedule() and currentEntry() rely on: the former takes back() as
      // the end, the latter keeps the last entry that is due. Stability leaves entries of equal
      // date in the provider's order, so the later one given is shown.
      std::stable_sort(timeline.entries.begin(), timeline.entries.end(),
                       [](const WidgetEntryView& a, const WidgetEntryView& b) { return a.date < b.date; });
      // Stored before schedule(), which dereferences the kept timeline, and before the
      // announcement, so that a redraw finds the new entries.
      k.timeline = std::move(timeline);
      s->schedule(kind, generation);
      s->announce();
    });
  }

  // Wakes for each later entry (a redraw) and for the reload the policy asks for.
  void schedule(const std::string& kind, std::uint64_t generation) {
    const auto& t = *timelines[kind].timeline;
    const auto now = clock->now();
    // Old wakes fall silent as soon as a newer request is made, not only when it is answered.
    auto current = [kind, generation](State& s) { return s.timelines[kind].generation == generation; };
    // Entries already due need no wake, because the reply handler announces right after
    // scheduling. With entries at 0 and 20 s and the time at 0, one redraw is set, for 20 s.
    for (const auto& e : t.entries)
      if (e.date > now) wakeAt(e.date, [current](State& s) { if (current(s)) s.announce(); });
    std::optional<Clock::WallTime> reload;
    if (t.policy.kind == TimelineReloadPolicy::Kind::after) reload = t.policy.date;
    // At the end: once the last entry's date has passed; a timeline whose entries are all in
    // the past already waits for an explicit reload instead of asking again at once, over and over.
    if (t.policy.kind == TimelineReloadPolicy::Kind::atEnd && !t.entries.empty() && t.entries.back().date > now)
      reload = t.entries.back().date;
    // The reload leads back into requestTimeline(), whose reply schedules the next one; this is
    // the loop that keeps a widget fresh. It takes a new generation, so the wakes of this timeline
    // stop counting.
    if (reload) wakeAt(*reload, [current, kind](State& s) { if (current(s)) s.requestTimeline(kind); });
  }

  // Rebuilds the list from scratch in bundle order, grouped by activity type. Without a container
  // the list stays empty, yet observers are still told.
  void refreshActivities() {
    activities.clear();
    if (activityCenter)
      for (const auto& m : bundle.members)
        if (const auto* c = std::get_if<ActivityConfiguration>(&m.configuration))
          for (auto& r : activityCenter->activities(c->attributesType)) activities.push_back({std::move(r), c});
    announce();
  }
};

// The options move into the state first, because the clock pointer and the container path are then
// read from there. The clock is settled before the activity center, which is handed a reference to
// it.
WidgetHost::WidgetHost(WidgetBundle bundle, Options options) : state_(std::make_shared<State>()) {
  state_->bundle = std::move(bundle);
  state_->options = std::move(options);
  state_->clock = state_->options.clock != nullptr ? state_->options.clock : &Clock::system();
  state_->owner = this;
  if (state_->options.container)
    state_->activityCenter.emplace(*state_->options.container, ActivityCenter::Poster{}, *state_->clock);
}

// The owner is cut off before the observers are removed. The notification center is used here, so
// it must outlive the host.
WidgetHost::~WidgetHost() {
  state_->owner = nullptr;
  if (auto* n = state_->options.notifications)
    for (auto token : state_->tokens) n->removeObserver(token);
}

// Subscribes before the first requests and the first read, so a change posted in between is not
// lost. Call it once: a second call would add a second set of observers, and each post would then
// ask twice.
void WidgetHost::start() {
  std::weak_ptr<State> weak = state_;
  if (auto* n = state_->options.notifications) {
    for (const auto& m : state_->bundle.members)
      if (const auto* c = std::get_if<StaticConfiguration>(&m.configuration))
        state_->tokens.push_back(n->addObserver(WidgetCenter::reloadNotificationName(c->kind), [weak, kind = c->kind] {
          if (auto s = weak.lock()) s->requestTimeline(kind);
        }));
    state_->tokens.push_back(n->addObserver(std::string(ActivityCenter::kChangedNotification), [weak] {
      if (auto s = weak.lock()) s->refreshActivities();
    }));
  }
  for (const auto& m : state_->bundle.members)
    if (const auto* c = std::get_if<StaticConfiguration>(&m.configuration)) state_->requestTimeline(c->kind);
  state_->refreshActivities();
}

const WidgetBundle& WidgetHost::bundle() const { return state_->bundle; }

void WidgetHost::reloadTimelines(std::string_view kind) { state_->requestTimeline(std::string(kind)); }

// Returns a copy, so a later reload does not alter what the caller holds. Nothing comes back for
// an unknown kind, an unanswered request or an empty timeline. For entries at 0 and 20 s, the
// second is chosen from exactly 20 s on, since the comparison includes equality.
std::optional<WidgetEntryView> WidgetHost::currentEntry(std::string_view kind) const {
  auto it = state_->timelines.find(kind);
  if (it == state_->timelines.end() || !it->second.timeline || it->second.timeline->entries.empty()) return std::nullopt;
  const auto& entries = it->second.timeline->entries;
  const auto now = state_->clock->now();
  // The latest entry whose date has come; the first one while none has.
  const WidgetEntryView* shown = &entries.front();
  for (const auto& e : entries)
    if (e.date <= now) shown = &e;
  return *shown;
}

std::optional<TimelineReloadPolicy> WidgetHost::reloadPolicy(std::string_view kind) const {
  auto it = state_->timelines.find(kind);
  if (it == state_->timelines.end() || !it->second.timeline) return std::nullopt;
  return it->second.timeline->policy;
}

// Counts requests made, whether or not the provider has answered; an unknown kind gives 0.
std::size_t WidgetHost::timelineRequests(std::string_view kind) const {
  auto it = state_->timelines.find(kind);
  return it == state_->timelines.end() ? 0 : it->second.requests;
}

// The reference stays valid with the host, but its elements are replaced at each refresh, so don't
// keep pointers to them.
const std::vector<WidgetHost::RunningActivity>& WidgetHost::activities() const { return state_->activities; }
void WidgetHost::refreshActivities() { state_->refreshActivities(); }
const std::vector<std::string>& WidgetHost::performedIntents() const { return state_->performed; }

// ---- drawing ----

Node WidgetHost::tile(ui::Context& context, const std::string& id, WidgetFamily family, Node content, bool opensApp) {
  const auto size = displaySize(family);
  Node t = ui::ZStack({std::move(content)});
  t.frame(size.width, size.height).accessibilityIdentifier(id).set(ui::prop::widgetFamily, std::string(familyName(family)));
  // Home-screen tiles get their own fill and rounded corners; accessories are drawn straight on
  // the wallpaper.
  if (!isAccessory(family)) t.background(kTile).cornerRadius(22);
  if (opensApp) {
    // Both are copied into the gesture, because the tap comes after this draw has finished. The
    // gesture sits on the outermost node, so links and widget URLs inside the content get the
    // touch first.
    auto open = context.environment().openURL;
    auto url = state_->bundle.containingAppURL;
    t.onTapGesture([open, url] { open(url); });
  }
  return t;
}

// The placeholder stands in whenever there is no current entry, which includes an answered but
// empty timeline. An entry without a draw function gives an empty tile of the right size, so the
// layout does not shift.
Node WidgetHost::widget(ui::Context& context, const StaticConfiguration& configuration, WidgetFamily family) {
  auto entry = currentEntry(configuration.kind);
  if (!entry && configuration.placeholder) entry = configuration.placeholder(TimelineContext{family, false, displaySize(family)});
  Node content = entry && entry->draw ? entry->draw(family) : ui::EmptyView();
  return tile(context, "widget." + configuration.kind + "." + std::string(familyName(family)), family, std::move(content), true);
}

Node WidgetHost::placeholder(ui::Context& context, const StaticConfiguration& configuration, WidgetFamily family) {
  Node content = ui::EmptyView();
  if (configuration.placeholder) content = configuration.placeholder(TimelineContext{family, true, displaySize(family)}).draw(family);
  // Gallery previews show the widget; touching them opens nothing.
  Node t = tile(context, "gallery." + configuration.kind + "." + std::string(familyName(family)), family, std::move(content), false);
  // Drawn at full strength: a preview is not a greyed-out control.
  t.disabled(true).opacity(1).set(ui::prop::preview, true);
  return t;
}

namespace {

// The views of an activity, or the reason they cannot be drawn.
std::variant<ActivityViews, std::string> viewsOf(const WidgetHost::RunningActivity& a) {
  // Malformed JSON and values that do not decode both become text to show, so one bad record does
  // not stop the rest of the page. Other exceptions pass through to the caller.
  try {
    return a.configuration->views(json::Json::parse(a.record.attributes), json::Json::parse(a.record.contentState));
  } catch (const json::DecodingError& e) {
    return std::string("The activity cannot be shown: ") + e.what();
  } catch (const nlohmann::json::exception& e) {
    return std::string("The activity cannot be shown: ") + e.what();
  }
}

Node undecodable(const std::string& reason, std::string id) {
  Node t = ui::Text(reason);
  t.font(ui::Font::footnote()).foregroundStyle(Color::named("white")).padding(16);
  t.accessibilityIdentifier(std::move(id));
  return t;
}

// Without a URL the node is returned as it came, with no gesture. The URL is also kept as a
// property, so it can be read from the drawn tree.
Node opening(Node n, const ui::Context& context, const std::optional<std::string>& url) {
  if (url) {
    auto open = context.environment().openURL;
    n.set(ui::prop::widgetURL, *url);
    n.onTapGesture([open, u = *url] { open(u); });
  }
  return n;
}

}  // namespace

// The width is fixed at 364 points while the height follows the content. Tint and action colour
// are set only when the activity names them. If its data cannot be decoded, the reason appears
// under the same identifier.
Node WidgetHost::lockScreenActivity(ui::Context& context, const RunningActivity& activity) {
  const std::string id = "activity." + activity.record.id + ".lockScreen";
  auto views = viewsOf(activity);
  if (auto* reason = std::get_if<std::string>(&views)) return undecodable(*reason, id);
  auto& v = std::get<ActivityViews>(views);
  Node banner = ui::ZStack({v.lockScreen});
  banner.frame(std::optional<double>{364}, std::nullopt).cornerRadius(20).accessibilityIdentifier(id);
  if (v.backgroundTint) banner.background(*v.backgroundTint);
  if (v.systemActionForegroundColor) banner.set(ui::prop::systemActionForegroundColor, *v.systemActionForegroundColor);
  return opening(banner, context, v.lockScreenURL);
}

// Draws all three forms of the island at once: compact and minimal side by side, expanded below.
// The decoded views are local, and the helper refers to them, so it is used only within this call.
Node WidgetHost::islandActivity(ui::Context& context, const RunningActivity& activity) {
  const std::string prefix = "activity." + activity.record.id;
  auto views = viewsOf(activity);
  if (auto* reason = std::get_if<std::string>(&views)) return undecodable(*reason, prefix + ".island");
  auto& island = std::get<ActivityViews>(views).island;
  // Applied to each form, so all three share the black fill, the optional one-point keyline and
  // the same tap URL.
  auto outlined = [&](Node n) {
    n.background(kIsland);
    if (island.keylineTint) n.stroke(*island.keylineTint, 1).set(ui::prop::keylineTint, *island.keylineTint);
    return opening(n, context, island.widgetURL);
  };
  Node compact = ui::HStack({island.compactLeading, ui::Spacer(), island.compactTrailing}, 8);
  compact.padding("horizontal", 14).frame(250, 36).cornerRadius(18).accessibilityIdentifier(prefix + ".compact");
  Node minimal = ui::ZStack({island.minimal});
  minimal.frame(36, 36).cornerRadius(18).accessibilityIdentifier(prefix + ".minimal");

  std::vector<Node> expandedRows;
  std::vector<Node> top;
  if (island.expandedLeading) top.push_back(island.expandedLeading->set(ui::prop::region, std::string("leading")));
  // Added even when a side is absent: with only a trailing view, the spacer still pushes it to the
  // right edge, given the full width the row is set to take below.
  top.push_back(ui::Spacer());
  if (island.expandedTrailing) top.push_back(island.expandedTrailing->set(ui::prop::region, std::string("trailing")));
  Node topRow = ui::HStack(std::move(top), 8);
  expandedRows.push_back(topRow.maxWidthInfinity());
  if (island.expandedCenter) expandedRows.push_back(island.expandedCenter->set(ui::prop::region, std::string("center")));
  if (island.expandedBottom) expandedRows.push_back(island.expandedBottom->set(ui::prop::region, std::string("bottom")));
  Node expanded = ui::VStack(std::move(expandedRows), 8);
  expanded.padding(18).frame(std::optional<double>{364}, std::nullopt).cornerRadius(36).accessibilityIdentifier(prefix + ".expanded");

  return ui::VStack({ui::HStack({outlined(compact), outlined(minimal)}, 16), outlined(expanded)}, 12, "leading");
}

// The preview and the live control differ in which function supplies the value; when that one is
// unset, nothing is drawn.
Node WidgetHost::control(ui::Context&, const ControlConfiguration& configuration, bool preview) {
  const auto& make = preview ? configuration.preview : configuration.current;
  if (!make) return ui::EmptyView();
  ControlToggle shown = make();
  std::weak_ptr<State> weak = state_;
  auto action = shown.action;
  // Reads the value captured at this draw, so the switch moves only when the page is drawn again.
  ui::Binding<bool> isOn([on = shown.isOn] { return on; },
                         [weak, action](bool value) {
                           auto s = weak.lock();
                           if (!s || !action) return;
                           // The new value has to be in the action before it is performed. The
                           // title is recorded and the redraw announced afterwards, so an action
                           // that throws leaves neither behind.
                           action->value.value = value;
                           action->perform();
                           s->performed.push_back(action->title());
                           s->announce();  // the control is drawn again from its current value
                         });
  Node label = ui::VStack({ui::Label(shown.valueText, shown.systemImage), ui::Text(shown.title)}, 4, "leading");
  Node toggle = ui::Toggle(label, isOn);
  toggle.padding(14).frame(std::optional<double>{170}, std::nullopt).background(kTile).cornerRadius(22);
  toggle.accessibilityIdentifier((preview ? "gallery.control." : "control.") + configuration.kind);
  if (preview) toggle.disabled(true).set(ui::prop::preview, true);
  return toggle;
}

Node WidgetHost::page(ui::Context& context) {
  // Ties this page to the host's announcements; without it, new entries and activity changes would
  // not cause a redraw.
  context.observe(*this);
  std::vector<Node> home, lockWidgets, lockActivities, island, controls, gallery;
  for (const auto& m : state_->bundle.members) {
    if (const auto* w = std::get_if<StaticConfiguration>(&m.configuration)) {
      std::vector<Node> accessoryPreviews, tilePreviews;
      // Each supported family is drawn twice: live on the home or lock screen, and as a
      // placeholder in the gallery.
      for (auto family : w->supportedFamilies) {
        (isAccessory(family) ? lockWidgets : home).push_back(widget(context, *w, family));
        (isAccessory(family) ? accessoryPreviews : tilePreviews).push_back(placeholder(context, *w, family));
      }
      Node name = ui::Text(w->displayName);
      name.font(ui::Font::headline()).foregroundStyle(Color::named("white"));
      gallery.push_back(ui::VStack({name, caption(w->description), ui::ScrollView(ui::HStack(std::move(tilePreviews), 12), "horizontal"),
                                    ui::HStack(std::move(accessoryPreviews), 12)},
                                   8, "leading"));
    } else if (const auto* c = std::get_if<ControlConfiguration>(&m.configuration)) {
      controls.push_back(control(context, *c, false));
      Node name = ui::Text(c->displayName);
      name.font(ui::Font::headline()).foregroundStyle(Color::named("white"));
      gallery.push_back(ui::VStack({name, caption(c->description), control(context, *c, true)}, 8, "leading"));
    }
  }
  // Activities come from the last read of the container, not from the bundle members, so the loop
  // above passes over their configurations. Every listed one has a banner on the lock screen, but
  // only active ones reach the island.
  for (const auto& a : state_->activities) {
    lockActivities.push_back(lockScreenActivity(context, a));
    if (a.record.state == ActivityState::active) island.push_back(islandActivity(context, a));
  }
  if (island.empty()) island.push_back(caption("No Live Activity is running."));

  // The accessories form the first row and the activity banners follow beneath it.
  std::vector<Node> lock{ui::HStack(std::move(lockWidgets), 16)};
  for (auto& a : lockActivities) lock.push_back(std::move(a));
  // A row of widgets wider than the window scrolls sideways.
  Node sections = ui::VStack({screen("Home Screen", "page.home", {ui::ScrollView(ui::HStack(std::move(home), 16), "horizontal")}),
                              screen("Lock Screen", "page.lock", std::move(lock)),
                              screen("Dynamic Island", "page.island", std::move(island)),
                              screen("Controls", "page.controls", {ui::HStack(std::move(controls), 16)}),
                              screen("Gallery", "page.gallery", std::move(gallery))},
                             20, "leading");
  sections.padding(16);
  return ui::ScrollView(sections);
}

}  // namespace orvale::platform::widgets
