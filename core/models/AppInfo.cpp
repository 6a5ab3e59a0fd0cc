/*
 * Holds the built-in list of known apps with their default categories, and finds apps in it by
 * exact id or by search text. The constant table is turned once into a shared vector of AppInfo
 * objects, and both app and search walk that vector from front to back. Results are copies, so
 * callers may keep or change them without touching the shared list. The JSON and hash functions
 * work on a single app and do not consult the list, so an app outside it can be read and written
 * too.
 */
#include "core/models/AppInfo.h"

#include "platform/text/Text.h"
#include "platform/json/JSONCoding.h"

namespace orvale {

namespace {
// A row only views string literals, which lets the whole table be a compile-time constant;
// builtInApps makes the owning copies. The id is the key, and names may repeat: "Snapchat" appears
// under messaging and under social with different ids.
struct CatalogueRow {
  std::string_view bundleId;
  std::string_view name;
  AppCategory category;
};

using enum AppCategory;

// The catalogue, group by group; no app belongs to `personal` by default.
constexpr CatalogueRow kCatalogue[] = {
    // messaging (15)
    {"net.whatsapp.WhatsApp", "WhatsApp", messaging},
    {"net.whatsapp.WhatsAppSMB", "WhatsApp Business", messaging},
    {"com.facebook.Messenger", "Messenger", messaging},
    {"ph.telegra.Telegraph", "Telegram", messaging},
    {"org.whispersystems.signal", "Signal", messaging},
    {"com.viber", "Viber", messaging},
    {"com.skype.skype", "Skype", messaging},
    {"com.discord.Discord", "Discord", messaging},
    {"com.apple.MobileSMS", "iMessage", messaging},
    {"com.wechat.xin", "WeChat", messaging},
    {"jp.naver.line", "LINE", messaging},
    {"com.kakao.talk", "KakaoTalk", messaging},
    {"com.snapchat.snapchat", "Snapchat", messaging},
    {"com.imo.imoim", "imo", messaging},
    {"com.google.messages", "Google Messages", messaging},
    // email (12)
    {"com.apple.mobilemail", "Apple Mail", email},
    {"com.google.Gmail", "Gmail", email},
    {"com.microsoft.Office.Outlook", "Outlook", email},
    {"com.yahoo.Aerogram", "Yahoo Mail", email},
    {"com.readdle.smartemail", "Spark", email},
    {"com.acompli.Acompli", "Outlook (Legacy)", email},
    {"com.readdle.ReaddleDocs", "Readdle", email},
    {"io.canarymail.ios", "Canary Mail", email},
    {"com.superhuman.mail", "Superhuman", email},
    {"com.protonmail.protonmail", "Proton Mail", email},
    {"com.fastmail.FastMail", "Fastmail", email},
    {"com.newton.email", "Newton Mail", email},
    // social (16)
    {"com.burbn.instagram", "Instagram", social},
    {"com.facebook.Facebook", "Facebook", social},
    {"com.twitter.twitter", "X (Twitter)", social},
    {"com.atebits.Tweetie2", "Twitter (Legacy)", social},
    {"com.linkedin.LinkedIn", "LinkedIn", social},
    {"com.zhiliaoapp.musically", "TikTok", social},
    {"com.pinterest", "Pinterest", social},
    {"com.reddit.Reddit", "Reddit", social},
    {"com.tumblr.tumblr", "Tumblr", social},
    {"com.toyopagroup.picaboo", "Snapchat", social},
    {"com.google.ios.youtube", "YouTube", social},
    {"tv.twitch", "Twitch", social},
    {"com.mastodon.app", "Mastodon", social},
    {"com.threads.ios", "Threads", social},
    {"org.joinmastodon.app", "Mastodon (Official)", social},
    {"com.bluesky.app", "Bluesky", social},
    // work (24)
    {"com.tinyspeck.chatlyio", "Slack", work},
    {"com.microsoft.teams", "Microsoft Teams", work},
    {"us.zoom.videomeetings", "Zoom", work},
    {"com.google.hangouts", "Google Meet", work},
    {"notion.id", "Notion", work},
    {"com.getdropbox.Dropbox", "Dropbox", work},
    {"com.google.Drive", "Google Drive", work},
    {"com.microsoft.Office.Word", "Microsoft Word", work},
    {"com.microsoft.Office.Excel", "Microsoft Excel", work},
    {"com.microsoft.Office.Powerpoint", "PowerPoint", work},
    {"com.apple.iWork.Pages", "Pages", work},
    {"com.apple.iWork.Numbers", "Numbers", work},
    {"com.apple.iWork.Keynote", "Keynote", work},
    {"com.trello.trello", "Trello", work},
    {"com.asana.Asana", "Asana", work},
    {"com.monday.monday", "monday.com", work},
    {"com.figma.FigmaPrototype", "Figma", work},
    {"com.agilebits.onepassword-ios", "1Password", work},
    {"com.clickup.app", "ClickUp", work},
    {"com.basecamp.bc3-ios", "Basecamp", work},
    {"com.atlassian.jira.mobile", "Jira", work},
    {"com.miro.Miro", "Miro", work},
    {"com.linear.ios", "Linear", work},
    {"com.webex.meeting", "Webex", work},
    // browser (8)
    {"com.apple.mobilesafari", "Safari", browser},
    {"com.google.chrome.ios", "Chrome", browser},
    {"org.mozilla.ios.Firefox", "Firefox", browser},
    {"com.opera.OperaTouch", "Opera", browser},
    {"com.brave.ios.browser", "Brave", browser},
    {"com.duckduckgo.mobile.ios", "DuckDuckGo", browser},
    {"com.microsoft.msedge", "Edge", browser},
    {"com.nicegram.nicegram-stable", "Arc", browser},
    // notes (16)
    {"com.apple.mobilenotes", "Apple Notes", notes},
    {"com.evernote.iPhone.Evernote", "Evernote", notes},
    {"com.shinyfrogo.bear-iOS", "Bear", notes},
    {"md.obsidian", "Obsidian", notes},
    {"com.automattic.simplenote", "Simplenote", notes},
    {"net.shinyfrog.bear", "Bear Notes", notes},
    {"com.craft.ios", "Craft", notes},
    {"co.noteplan.NotePlan3", "NotePlan", notes},
    {"com.ulyssesapp.ios", "Ulysses", notes},
    {"pro.writer.mac", "iA Writer", notes},
    {"com.google.Keep", "Google Keep", notes},
    {"com.microsoft.onenote", "OneNote", notes},
    {"com.todoist.ios", "Todoist", notes},
    {"com.culturedcode.ThingsiPhone", "Things 3", notes},
    {"com.omnigroup.OmniFocus3.iOS", "OmniFocus", notes},
    {"com.apple.reminders", "Reminders", notes},
    // finance (11)
    {"com.apple.Passbook", "Apple Wallet", finance},
    {"com.paypal.PPClient", "PayPal", finance},
    {"com.squareup.cashme", "Cash App", finance},
    {"com.venmo.venmo", "Venmo", finance},
    {"com.revolut.revolut", "Revolut", finance},
    {"com.n26", "N26", finance},
    {"com.wise.android", "Wise", finance},
    {"com.robinhood.release", "Robinhood", finance},
    {"com.coinbase.Coinbase", "Coinbase", finance},
    {"com.mint.internal", "Mint", finance},
    {"com.ynab.YNAB", "YNAB", finance},
    // dating (8)
    {"com.cardify.tinder", "Tinder", dating},
    {"com.bumble.app", "Bumble", dating},
    {"com.hinge.mobile", "Hinge", dating},
    {"com.okcupid.OkCupid", "OkCupid", dating},
    {"com.match.match", "Match", dating},
    {"com.coffeemeetsbagel", "Coffee Meets Bagel", dating},
    {"com.spark.Happn", "Happn", dating},
    {"com.grindr.grindr", "Grindr", dating},
    // gaming (12)
    {"com.roblox.robloxmobile", "Roblox", gaming},
    {"com.mojang.minecraftpe", "Minecraft", gaming},
    {"com.supercell.clashofclans", "Clash of Clans", gaming},
    {"com.supercell.brawlstars", "Brawl Stars", gaming},
    {"com.pubg.krmobile", "PUBG Mobile", gaming},
    {"com.garena.game.codm", "Call of Duty Mobile", gaming},
    {"com.epicgames.fortnite", "Fortnite", gaming},
    {"com.miHoYo.GenshinImpact", "Genshin Impact", gaming},
    {"com.steam.steammobile", "Steam", gaming},
    {"com.playstation.PlayStationApp", "PlayStation App", gaming},
    {"com.microsoft.xboxone.smartglass", "Xbox", gaming},
    {"com.nintendo.znca", "Nintendo Switch Online", gaming},
    // other (21)
    {"com.spotify.client", "Spotify", other},
    {"com.apple.Music", "Apple Music", other},
    {"com.netflix.Netflix", "Netflix", other},
    {"com.amazon.aiv.AIVApp", "Prime Video", other},
    {"com.disney.disneyplus", "Disney+", other},
    {"com.hbo.hbonow", "HBO Max", other},
    {"com.apple.tv", "Apple TV", other},
    {"com.ubercab.UberClient", "Uber", other},
    {"com.lyft.ios.Lyft", "Lyft", other},
    {"com.grubhub.grubhub", "Grubhub", other},
    {"com.ubereats.UberEats", "Uber Eats", other},
    {"com.doordash.DoorDash", "DoorDash", other},
    {"com.airbnb.app", "Airbnb", other},
    {"com.booking.app", "Booking.com", other},
    {"com.expedia.app", "Expedia", other},
    {"com.amazon.Amazon", "Amazon", other},
    {"com.ebay.ebay", "eBay", other},
    {"com.apple.store.Jolly", "Apple Store", other},
    {"com.apple.Health", "Health", other},
    {"com.nike.omega", "Nike Run Club", other},
    {"com.strava.Strava", "Strava", other},
};
}  // namespace

// Lowercases the query and both fields, then looks for the query anywhere inside them. "SLACK"
// becomes "slack" and is found in the name, while "tinyspeck" finds the same app through its id
// alone.
bool AppInfo::matches(std::string_view query) const {
  // An empty string is found at position 0 of any text, so without this line an empty query would
  // match every app.
  if (query.empty()) return false;
  std::string q = platform::text::lowercased(query);
  return platform::text::lowercased(name).find(q) != std::string::npos ||
         platform::text::lowercased(id).find(q) != std::string::npos;
}

// The static vector is filled on the first call, and C++ guarantees that this happens once even if
// several threads arrive together. Later calls return the same object, so references to its
// elements stay valid while the program runs.
const std::vector<AppInfo>& AppInfo::builtInApps() {
  static const std::vector<AppInfo> apps = [] {
    std::vector<AppInfo> out;
    // One allocation is enough for all 143 rows, the sum of the group counts noted in the table.
    out.reserve(std::size(kCatalogue));
    for (const auto& row : kCatalogue) out.push_back(make(std::string(row.bundleId), std::string(row.name), row.category));
    return out;
  }();
  return apps;
}

// Compares ids exactly, case included, unlike matches: "com.tinyspeck.chatlyio" gives Slack, but
// the same id with a capital letter gives nothing. The scan stops at the first hit, so if an id
// were listed twice the later row would never be returned here.
std::optional<AppInfo> AppInfo::app(std::string_view withBundleId) {
  for (const auto& a : builtInApps())
    if (a.id == withBundleId) return a;
  return std::nullopt;
}

std::vector<AppInfo> AppInfo::search(std::string_view query) {
  // Here an empty query means no filter and returns a copy of the full list, whereas matches
  // answers false for the same query. The check must come before the loop, or an empty search
  // field would show no apps.
  if (query.empty()) return builtInApps();
  std::vector<AppInfo> out;
  // Hits keep the order of the table and are not ranked. Searching for "snapchat" returns the
  // messaging entry first and then the social one.
  for (const auto& a : builtInApps())
    if (a.matches(query)) out.push_back(a);
  return out;
}

// The keys must stay the same as those fromJSON asks for, or an app written here could not be read
// back.
platform::json::Json AppInfo::toJSON() const {
  return platform::json::ObjectWriter().set("id", id).set("name", name).set("defaultCategory", defaultCategory).take();
}

// Braces evaluate from left to right, so id is read first, then name, then defaultCategory. The id
// is not looked up in the built-in list, and the category comes from the document even for an app
// the list files elsewhere.
AppInfo AppInfo::fromJSON(const platform::json::Json& j) {
  platform::json::ObjectReader r(j);
  return AppInfo{r.required<std::string>("id"), r.required<std::string>("name"),
                 r.required<AppCategory>("defaultCategory")};
}

}  // namespace orvale

// Mixes all three fields, so equality used beside it in an unordered container must tell apart
// apps that differ in any one of them; equal objects have to hash alike. The result is for use
// within one run and should not be stored, since std::hash promises no more than that.
std::size_t std::hash<orvale::AppInfo>::operator()(const orvale::AppInfo& a) const noexcept {
  std::size_t h = std::hash<std::string>{}(a.id);
  // The shifted copies of the running value make the order of fields count, so swapping id and
  // name normally gives another hash.
  h ^= std::hash<std::string>{}(a.name) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  // The category enters as its position in the enum, so reordering AppCategory changes the hash as
  // well.
  h ^= static_cast<std::size_t>(a.defaultCategory) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h;
}
