/*
 * Turns a return app's stored scheme into a URL and asks the context to open it, reporting the
 * outcome through the error, dismiss and log callbacks. Both routines build the URL with
 * returnURLText and stop if parsesAsURL rejects it. They share two values through the context: a
 * count of returns under way and a flag for one that succeeded. The automatic routine reads both
 * before it does anything, so it gives way to an immediate return, while the immediate routine
 * does not check them.
 */
#include "app/tethra/quickstart/ReturnAppCatalogue.h"

#include "core/networking/URLEncoding.h"
#include "platform/text/Text.h"
#include "platform/ui/Haptics.h"

#include <cctype>

namespace orvale {

using LogLevel = LogEntry::LogLevel;

const std::vector<TethraApp>& returnAppCatalogue() {
  // Built once on the first call, so the returned reference stays valid for later callers.
  static const std::vector<TethraApp> apps{
      {"net.whatsapp.WhatsApp", "WhatsApp", "whatsapp://", "message.fill"},
      {"net.whatsapp.WhatsAppSMB", "WhatsApp Business", "whatsapp-smb://", "message.badge.filled.fill"},
      {"com.burbn.instagram", "Instagram", "instagram://", "camera.fill"},
      {"com.facebook.Messenger", "Messenger", "fb-messenger://", "bubble.left.fill"},
      {"com.apple.MobileSMS", "Messages", "sms://", "message.fill"},
      {"com.apple.mobilemail", "Mail", "mailto://", "envelope.fill"},
      {"com.atebits.Tweetie2", "Twitter/X", "twitter://", "at"},
      {"com.hammerandchisel.discord", "Discord", "discord://", "bubble.left.and.bubble.right.fill"},
      {"com.skype.skype", "Skype", "skype://", "phone.fill"},
      {"com.slack.Slack", "Slack", "slack://", "number"},
      {"com.microsoft.teams", "Teams", "msteams://", "person.3.fill"},
      {"org.telegram.Telegram", "Telegram", "telegram://", "paperplane.fill"},
      {"com.linkedin.LinkedIn", "LinkedIn", "linkedin://", "briefcase.fill"},
      {"com.google.Gmail", "Gmail", "googlegmail://", "envelope.fill"},
      {"com.apple.mobilenotes", "Notes", "mobilenotes://", "note.text"},
      {"com.google.Docs", "Google Docs", "googledocs://", "doc.text.fill"},
      {"notion.id", "Notion", "notion://", "square.grid.2x2.fill"},
  };
  return apps;
}

namespace {

// Every percent escape decoded; none when an escape is broken or yields no UTF-8.
std::optional<std::string> percentDecoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // An escape needs two characters after the percent sign: "%3" has size 2 and fails here, while
    // "%3A" has size 3 and passes.
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = hexDigitValue(s[i + 1]), lo = hexDigitValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For "%3A" the digits are 3 and 10, giving 58, the code of ":".
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  // Decoded bytes can form invalid UTF-8. Text that does not survive the round trip through
  // scalars unchanged is rejected.
  if (platform::text::fromScalars(platform::text::toScalars(out)) != out) return std::nullopt;
  return out;
}

bool isURLCharacter(unsigned char c) {
  if (std::isalnum(c)) return true;
  // The percent sign is let through here because parsesAsURL checks the two digits after it.
  static constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=%";
  return allowed.find(static_cast<char>(c)) != std::string_view::npos;
}

void log(const ReturnContext& c, std::string message, LogLevel level) {
  try {
    if (c.log) c.log(std::move(message), level);
  } catch (...) {
    // logging never fails the caller
  }
}

}  // namespace

std::string returnURLText(std::string_view scheme) {
  std::string text(platform::text::trimWhitespaceAndNewlines(scheme));
  // The match is case-sensitive, so "myapp%3a%2f%2f" is not decoded and gets "://" appended below.
  // If decoding fails, the text stays as it was.
  if (text.find("%3A%2F%2F") != std::string::npos)
    if (auto decoded = percentDecoded(text)) text = *decoded;
  if (text.find("://") == std::string::npos) text += "://";
  return text;
}

bool parsesAsURL(std::string_view url) {
  if (url.empty()) return false;
  for (std::size_t i = 0; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (!isURLCharacter(c)) return false;
    if (c == '%' && (i + 2 >= url.size() || hexDigitValue(url[i + 1]) < 0 || hexDigitValue(url[i + 2]) < 0)) return false;
  }
  return true;
}

// The app and context are taken by value, so the coroutine owns its copies while it is suspended.
// The copied context still shares the counter and the flag through their pointers.
boost::asio::awaitable<void> returnToApp(TethraApp app, ReturnContext c) {
  ui::haptics::impact("light");
  c.setReturnError(std::nullopt);
  // Matches lower-case "whatsapp" anywhere in the bundle identifier. The sheet is dismissed
  // without opening anything, and `returned` stays false.
  if (app.bundleId.find("whatsapp") != std::string::npos) {
    log(c, "WhatsApp detected - dismissing to let user use iOS back button", LogLevel::info);
    c.dismiss();
    co_return;
  }
  const auto scheme = app.resolvedURLScheme();
  if (!scheme) {
    log(c, "No URL scheme for " + app.name + " (bundleId: " + app.bundleId + ")", LogLevel::warning);
    c.setReturnError("No URL scheme found for " + app.name + ". Please switch apps manually.");
    co_return;
  }
  const std::string url = returnURLText(*scheme);
  log(c, "Attempting to return to " + app.name + " via: " + url, LogLevel::info);
  if (!parsesAsURL(url)) {
    log(c, "Invalid URL format: " + url, LogLevel::error);
    c.setReturnError("Invalid URL scheme format. Please switch apps manually.");
    co_return;
  }
  // Raised before the first suspension, so an automatic return that starts while this one is
  // waiting sees it and opens nothing.
  ++*c.returnsInFlight;
  // The destructor lowers the count on each way out, including an early co_return or an exception
  // from an awaited call. Without that, a failed attempt would block the automatic return for
  // good.
  struct Done {
    std::shared_ptr<int> n;
    ~Done() { --*n; }
  } done{c.returnsInFlight};
  const bool canOpen = co_await c.canOpenURL(url);
  if (!canOpen) {
    log(c, "Cannot open URL: " + url + " - app may not be installed or scheme not registered", LogLevel::error);
    c.setReturnError("Cannot open " + app.name + ". The app may need to be installed or the URL scheme may be incorrect.");
    co_return;
  }
  const bool opened = co_await c.openURL(url);
  if (opened) {
    *c.returned = true;
    log(c, "Successfully opened " + app.name, LogLevel::info);
    c.dismiss();
  } else {
    log(c, "Failed to open " + app.name, LogLevel::error);
    c.setReturnError("Failed to open " + app.name + ". Please switch apps manually.");
    ui::haptics::notification("error");
  }
}

// Unlike returnToApp, this gives no light haptic, leaves an earlier error message in place, has no
// special case for WhatsApp and does not ask canOpenURL first.
boost::asio::awaitable<void> autoReturnToApp(TethraApp app, ReturnContext c) {
  // The app was opened already, or is being opened: opening it again would take the user
  // there a second time.
  if (*c.returned || *c.returnsInFlight > 0) co_return;
  const auto scheme = app.resolvedURLScheme();
  if (!scheme) {
    log(c, "No URL scheme for " + app.name + " - cannot auto-return", LogLevel::warning);
    c.setReturnError("No URL scheme found. Please switch apps manually.");
    co_return;
  }
  const std::string url = returnURLText(*scheme);
  // A URL that does not parse sets the error but, unlike in the immediate routine, writes no log
  // line.
  if (!parsesAsURL(url)) {
    c.setReturnError("Invalid URL scheme. Please switch apps manually.");
    co_return;
  }
  log(c, "Auto-returning to " + app.name + " via: " + url, LogLevel::info);
  // Counted like an immediate return, so a second automatic one started meanwhile does nothing.
  ++*c.returnsInFlight;
  struct Done {
    std::shared_ptr<int> n;
    ~Done() { --*n; }
  } done{c.returnsInFlight};
  const bool opened = co_await c.openURL(url);
  if (opened) {
    *c.returned = true;
    log(c, "Successfully auto-returned to " + app.name, LogLevel::info);
    c.dismiss();
  } else {
    log(c, "Failed to auto-return to " + app.name, LogLevel::error);
    c.setReturnError("Failed to open " + app.name + ". Please switch apps manually.");
    ui::haptics::notification("error");
  }
}

}  // namespace orvale
