/*
 * Finds the URL scheme that opens an app and converts app records to and from JSON. A record can
 * carry its own scheme; when it has none, a built-in table is searched by bundle identifier.
 * forApp does this search once and stores the result, while fromJSON keeps a missing scheme
 * missing, so code holding a decoded record has to call resolvedURLScheme to get the table's
 * value.
 */
#include "core/models/TethraApp.h"

#include "platform/json/JSONCoding.h"

namespace orvale {

namespace json = platform::json;

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. The transparent comparator allows lookups by string view without making a string.
const std::map<std::string, std::string, std::less<>>& builtInTethraURLSchemes() {
  // Identifiers are matched exactly, including case, and the map holds one entry per identifier.
  // Schemes may repeat, so the table cannot simply be reversed to find an app from its scheme.
  static const std::map<std::string, std::string, std::less<>> table{
      {"net.whatsapp.WhatsApp", "whatsapp://"},
      {"net.whatsapp.WhatsAppSMB", "whatsapp-smb://"},
      {"net.whatsapp.WhatsAppBusiness", "whatsapp-smb://"},
      {"com.facebook.Messenger", "fb-messenger://"},
      {"com.apple.MobileSMS", "sms://"},
      {"org.telegram.Telegram", "telegram://"},
      {"com.viber", "viber://"},
      {"jp.naver.line", "line://"},
      {"com.tencent.xin", "weixin://"},
      {"ph.telegra.Telegraph", "telegram://"},
      {"im.signal.Signal", "signal://"},
      {"com.hammerandchisel.discord", "discord://"},
      {"com.skype.skype", "skype://"},
      {"com.slack.Slack", "slack://"},
      {"com.microsoft.teams", "msteams://"},
      {"com.imo.IMO", "imo://"},
      {"com.burbn.instagram", "instagram://"},
      {"com.atebits.Tweetie2", "twitter://"},
      {"com.facebook.Facebook", "fb://"},
      {"com.linkedin.LinkedIn", "linkedin://"},
      {"com.zhiliaoapp.musically", "tiktok://"},
      {"com.snapchat.Snapchat", "snapchat://"},
      {"com.pinterest", "pinterest://"},
      {"com.reddit.Reddit", "reddit://"},
      {"tv.twitch", "twitch://"},
      {"com.google.Threads", "barcelona://"},
      {"com.apple.mobilemail", "mailto://"},
      {"com.google.Gmail", "googlegmail://"},
      {"com.microsoft.Outlook", "ms-outlook://"},
      {"com.readdle.smartemail", "spark://"},
      {"com.airmailapp.airmail", "airmail://"},
      {"com.yahoo.Aerogram", "ymail://"},
      {"com.protonmail.protonmail", "protonmail://"},
      {"com.apple.mobilenotes", "mobilenotes://"},
      {"notion.id", "notion://"},
      {"com.google.Docs", "googledocs://"},
      {"com.evernote.iPhone.Evernote", "evernote://"},
      {"net.shinyfrog.bear", "bear://"},
      {"com.lukilabs.lukiapp", "craft://"},
      {"md.obsidian", "obsidian://"},
      {"com.apple.reminders", "x-apple-reminderkit://"},
      {"com.todoist.ios", "todoist://"},
      {"com.culturedcode.ThingsiPhone", "things://"},
      {"com.omnigroup.OmniFocus3.iOS", "omnifocus://"},
      {"com.trello.Trello", "trello://"},
      {"com.asana.Asana", "asana://"},
      {"com.apple.mobilesafari", "x-web-search://"},
      {"com.google.chrome.ios", "googlechrome://"},
      {"org.mozilla.ios.Firefox", "firefox://"},
      {"com.brave.ios.browser", "brave://"},
      {"com.opera.OperaTouch", "opera://"},
      {"com.duckduckgo.mobile.ios", "ddgQuickLink://"},
      {"com.AnyOrganization.AnyBrowser", "arc://"},
      {"com.google.Drive", "googledrive://"},
      {"com.getdropbox.Dropbox", "dbapi-1://"},
      {"com.microsoft.skydrive", "ms-onedrive://"},
      {"com.apple.iCloudDriveApp", "shareddocuments://"},
      {"com.apple.mobilecal", "calshow://"},
      {"com.flexibits.fantastical2.iphone", "fantastical://"},
      {"com.google.calendar", "googlecalendar://"},
      {"com.google.ios.youtube", "youtube://"},
      {"com.spotify.client", "spotify://"},
      {"com.netflix.Netflix", "nflx://"},
      {"com.apple.podcasts", "podcasts://"},
      {"com.audible.iphone", "audible://"},
      {"com.amazon.Amazon", "amazon://"},
      {"com.ubercab.UberClient", "uber://"},
      {"com.toyopagroup.picaboo", "lyft://"},
      {"com.airbnb.app", "airbnb://"},
      {"com.yelp.yelpiphone", "yelp://"},
      {"com.zhiliaoapp.musically.go", "snssdk1128://"},
  };
  return table;
}

// The scheme is written as stored, without a table lookup, so encoding does not fill in a missing
// one.
json::Json TethraApp::toJSON() const {
  return json::ObjectWriter().set("bundleId", bundleId).set("name", name).set("urlScheme", urlScheme).set("iconName", iconName).take();
}

TethraApp TethraApp::forApp(std::string bundleId, std::string name, std::optional<std::string> urlScheme) {
  TethraApp app{std::move(bundleId), std::move(name), std::move(urlScheme), std::nullopt};
  // Runs on the finished object because the parameters have been moved from by now.
  app.urlScheme = app.resolvedURLScheme();
  return app;
}

std::optional<std::string> TethraApp::resolvedURLScheme() const {
  // Tests presence, not content: the app's own scheme wins even when it is an empty string.
  if (urlScheme) return urlScheme;
  const auto& table = builtInTethraURLSchemes();
  if (auto it = table.find(bundleId); it != table.end()) return it->second;
  return std::nullopt;
}

TethraApp TethraApp::fromJSON(const json::Json& j) {
  json::ObjectReader r(j);
  // Values are given in member order; the identifier and name must be there, the scheme and icon
  // may be absent.
  return TethraApp{r.required<std::string>("bundleId"), r.required<std::string>("name"), r.optional<std::string>("urlScheme"),
                   r.optional<std::string>("iconName")};
}

}  // namespace orvale
