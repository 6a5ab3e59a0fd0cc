#include "app/tethra/TethraAppSchemes.h"

#include "app/persistence/SharedSettings.h"
#include "core/Constants.h"
#include "core/models/WebPages.h"
#include "platform/Containers.h"
#include "platform/URLOpener.h"

namespace orvale {

const std::map<std::string, std::string, std::less<>>& builtInTethraURLSchemes() {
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

std::set<std::string> returnAppSchemes(const std::vector<TethraApp>& saved) {
  std::set<std::string> schemes;
  const auto& table = builtInTethraURLSchemes();
  for (const auto& [bundleId, scheme] : table)
    if (auto bare = platform::bareScheme(scheme)) schemes.insert(*bare);
  for (const auto& app : saved) {
    std::optional<std::string> scheme = app.urlScheme;
    if (!scheme || scheme->empty())
      if (auto it = table.find(app.bundleId); it != table.end()) scheme = it->second;
    if (scheme)
      if (auto bare = platform::bareScheme(*scheme)) schemes.insert(*bare);
  }
  return schemes;
}

std::shared_ptr<platform::URLOpener> returnAppURLOpener(SharedSettings& settings, boost::asio::any_io_executor executor) {
  // The system's opener decides by its allow-list: the return apps' schemes.
  SharedSettings* store = &settings;
  platform::URLOpener::Options options;
  try {
    options.container = platform::ContainerPaths::shared().appGroupContainer(Constants::appGroupIdentifier);
  } catch (const std::exception&) {
    options.container = platform::ContainerPaths::shared().temporary();
  }
  options.allowedSchemes = [store] { return returnAppSchemes(store->tethraApps.get()); };
  options.webPages = WebPages::table();  // the pages the views link to
  return std::make_shared<platform::URLOpener>(std::move(executor), std::move(options));
}

std::function<boost::asio::awaitable<bool>(std::string url)> returnAppOpener(SharedSettings& settings,
                                                                             boost::asio::any_io_executor executor) {
  auto opener = returnAppURLOpener(settings, std::move(executor));
  return [opener](std::string url) { return opener->open(std::move(url)); };
}

}  // namespace orvale
