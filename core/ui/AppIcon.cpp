/*
 * Draws an app's tile in two stages. make looks the bundle identifier up in a fixed table and asks
 * the asset lookup whether that image exists, then stores only the yes or no in the AppIcon. body
 * later repeats the table lookup to get the name and builds the node tree: an optional background
 * shape, then the image or the category's symbol, then an optional badge. The table is built on
 * first use and is read-only afterwards, so the static functions and each tile share one copy.
 */
#include "core/ui/AppIcon.h"

#include <unordered_map>
#include <utility>

namespace orvale {

using namespace ui;
using IconSize = ProviderIcon::IconSize;
using IconStyle = ProviderIcon::IconStyle;

namespace {
// Maps a whole bundle identifier to an asset name. Several identifiers may share one asset, as
// both com.twitter.twitter and com.atebits.Tweetie2 give "x", but each identifier can have only
// one entry. The returned reference stays valid until the statics are destroyed at exit.
const std::unordered_map<std::string, std::string>& iconTable() {
  // The lambda runs once, when control first reaches this line, and later calls reuse the finished
  // map. C++ makes this initialisation thread-safe, so no lock is needed.
  static const std::unordered_map<std::string, std::string> table = [] {
    const std::pair<const char*, const char*> pairs[] = {
      {"net.whatsapp.WhatsApp", "whatsapp"},
      {"com.facebook.Messenger", "messenger"},
      {"ph.telegra.Telegraph", "telegram"},
      {"org.whispersystems.signal", "signal"},
      {"com.discord.Discord", "discord"},
      {"com.skype.skype", "skype"},
      {"com.wechat.xin", "wechat"},
      {"jp.naver.line", "line"},
      {"com.snapchat.snapchat", "snapchat"},
      {"com.viber", "viber"},
      {"com.kakao.talk", "kakaotalk"},
      {"com.google.messages", "googlemessages"},
      {"com.google.Gmail", "gmail"},
      {"com.microsoft.Office.Outlook", "outlook"},
      {"com.protonmail.protonmail", "protonmail"},
      {"com.burbn.instagram", "instagram"},
      {"com.facebook.Facebook", "facebook"},
      {"com.twitter.twitter", "x"},
      {"com.atebits.Tweetie2", "x"},
      {"com.linkedin.LinkedIn", "linkedin"},
      {"com.zhiliaoapp.musically", "tiktok"},
      {"com.pinterest", "pinterest"},
      {"com.reddit.Reddit", "reddit"},
      {"com.google.ios.youtube", "youtube"},
      {"tv.twitch", "twitch"},
      {"com.mastodon.app", "mastodon"},
      {"org.joinmastodon.app", "mastodon"},
      {"com.threads.ios", "threads"},
      {"com.bluesky.app", "bluesky"},
      {"com.tumblr.tumblr", "tumblr"},
      {"com.tinyspeck.chatlyio", "slack"},
      {"com.microsoft.teams", "teams"},
      {"us.zoom.videomeetings", "zoom"},
      {"com.google.hangouts", "googlemeet"},
      {"notion.id", "notion"},
      {"com.getdropbox.Dropbox", "dropbox"},
      {"com.google.Drive", "googledrive"},
      {"com.trello.trello", "trello"},
      {"com.asana.Asana", "asana"},
      {"com.figma.FigmaPrototype", "figma"},
      {"com.agilebits.onepassword-ios", "1password"},
      {"com.atlassian.jira.mobile", "jira"},
      {"com.miro.Miro", "miro"},
      {"com.linear.ios", "linear"},
      {"com.webex.meeting", "webex"},
      {"com.microsoft.Office.Word", "word"},
      {"com.microsoft.Office.Excel", "excel"},
      {"com.microsoft.Office.Powerpoint", "powerpoint"},
      {"com.microsoft.onenote", "onenote"},
      {"com.clickup.app", "clickup"},
      {"com.basecamp.bc3-ios", "basecamp"},
      {"com.apple.mobilesafari", "safari"},
      {"com.google.chrome.ios", "chrome"},
      {"org.mozilla.ios.Firefox", "firefox"},
      {"com.opera.OperaTouch", "opera"},
      {"com.brave.ios.browser", "brave"},
      {"com.duckduckgo.mobile.ios", "duckduckgo"},
      {"com.microsoft.msedge", "edge"},
      {"com.nicegram.nicegram-stable", "arc"},
      {"com.evernote.iPhone.Evernote", "evernote"},
      {"md.obsidian", "obsidian"},
      {"com.google.Keep", "googlekeep"},
      {"com.todoist.ios", "todoist"},
      {"com.automattic.simplenote", "simplenote"},
      {"com.paypal.PPClient", "paypal"},
      {"com.squareup.cashme", "cashapp"},
      {"com.venmo.venmo", "venmo"},
      {"com.revolut.revolut", "revolut"},
      {"com.coinbase.Coinbase", "coinbase"},
      {"com.robinhood.release", "robinhood"},
      {"com.n26", "n26"},
      {"com.wise.android", "wise"},
      {"com.cardify.tinder", "tinder"},
      {"com.okcupid.OkCupid", "okcupid"},
      {"com.roblox.robloxmobile", "roblox"},
      {"com.steam.steammobile", "steam"},
      {"com.playstation.PlayStationApp", "playstation"},
      {"com.microsoft.xboxone.smartglass", "xbox"},
      {"com.nintendo.znca", "nintendo"},
      {"com.epicgames.fortnite", "fortnite"},
      {"com.pubg.krmobile", "pubg"},
      {"com.spotify.client", "spotify"},
      {"com.apple.Music", "applemusic"},
      {"com.netflix.Netflix", "netflix"},
      {"com.amazon.aiv.AIVApp", "primevideo"},
      {"com.hbo.hbonow", "hbo"},
      {"com.apple.tv", "appletv"},
      {"com.ubercab.UberClient", "uber"},
      {"com.lyft.ios.Lyft", "lyft"},
      {"com.doordash.DoorDash", "doordash"},
      {"com.ubereats.UberEats", "ubereats"},
      {"com.airbnb.app", "airbnb"},
      {"com.booking.app", "booking"},
      {"com.amazon.Amazon", "amazon"},
      {"com.ebay.ebay", "ebay"},
      {"com.strava.Strava", "strava"},
      {"com.nike.omega", "nike"},
      {"com.expedia.app", "expedia"},
      {"com.apple.podcasts", "applepodcasts"},    };
    std::unordered_map<std::string, std::string> m;
    // emplace keeps the entry already present, so if an identifier were listed twice the earlier
    // row would win and the later one would be dropped silently.
    for (auto& [id, asset] : pairs) m.emplace(id, asset);
    return m;
  }();
  return table;
}
}  // namespace

std::optional<std::string> AppIcon::customIconName(std::string_view bundleId) {
  // The map hashes std::string keys and has no transparent lookup, so the view is copied into a
  // string first. An empty or unlisted identifier ends in nullopt.
  auto it = iconTable().find(std::string(bundleId));
  if (it == iconTable().end()) return std::nullopt;
  return it->second;
}

// Counts identifiers, not distinct assets: the two rows that give "mastodon" count as two.
std::size_t AppIcon::knownAppCount() { return iconTable().size(); }

AppIcon AppIcon::make(AppInfo app, IconSize size, IconStyle style, bool showCategoryBadge, const AssetLookup& assets) {
  // This lookup must come before app is moved into the result below, because it reads app.id.
  const auto name = customIconName(app.id);
  // The order of the tests matters: the lookup is not called for an unknown app, and an empty
  // lookup counts as "no image" instead of being called. A known app whose image is absent
  // therefore gets false and falls back to its category symbol.
  const bool custom = name && assets && assets(*name);
  return AppIcon{std::move(app), size, style, showCategoryBadge, custom};
}

Node AppIcon::body(Context& ctx) const {
  // All measurements come from ProviderIcon for the chosen size, so this tile keeps the same
  // proportions as the provider icons. Change them there, not here.
  const auto m = ProviderIcon::metrics(size);
  const Color categoryColor = systemColor(color(app.defaultCategory));
  const std::string categorySymbol(icon(app.defaultCategory));
  // Layers are stacked in the order they are pushed, so the background shape has to go in before
  // the glyph to lie behind it. A style that is neither filled nor outline adds no shape and
  // leaves the glyph alone.
  std::vector<Node> layers;
  if (style == IconStyle::filled) {
    // The fill is a faint tint that contrasts with the appearance: 10% white in dark mode, 5%
    // black otherwise.
    const Color fill = ctx.colorScheme() == ColorScheme::dark ? Color::named("white").opacity(0.1) : Color::named("black").opacity(0.05);
    layers.push_back(RoundedRectangle(m.cornerRadius).fill(fill));
  } else if (style == IconStyle::outline) {
    layers.push_back(RoundedRectangle(m.cornerRadius).stroke(Color::secondary().opacity(0.3), 1));
  }
  // Both conditions below are needed. The fields are public, so hasCustomIcon can be true for an
  // identifier the table lacks, and dereferencing the empty optional would be undefined behaviour.
  const auto asset = customIconName(app.id);
  Node glyph = hasCustomIcon && asset ? AssetImage(*asset).set(prop::renderingMode, std::string("original"))
                                      : Symbol(categorySymbol).foregroundStyle(categoryColor);
  // These modifiers change glyph in place, which is why the result is not assigned. They apply to
  // the image and the symbol alike, so either one fits the same square.
  glyph.set(prop::resizable, true).set(prop::aspectRatio, std::string("fit")).frame(m.glyph, m.glyph);
  layers.push_back(std::move(glyph));
  Node tile = ZStack(std::move(layers));
  tile.frame(m.frame, m.frame);
  // The flag alone is not enough: at any size other than large and extraLarge it has no effect.
  if (showCategoryBadge && (size == IconSize::large || size == IconSize::extraLarge)) {
    Node badge = ZStack({Circle().fill(categoryColor).frame(m.badge, m.badge),
                         Symbol(categorySymbol).font(Font::system(m.badgeSymbol, "semibold")).foregroundStyle(Color::named("white"))});
    // The badge is aligned to the bottom trailing corner and then shifted 2 points along both
    // axes, so it sticks out slightly past the tile's frame.
    badge.offset(2, 2).accessibilityIdentifier("categoryBadge");
    tile.overlay(std::move(badge), "bottomTrailing");
  }
  return tile;
}

}  // namespace orvale
