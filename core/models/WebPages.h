#pragma once
// The web pages the app links to, the only ones its views may show in the desktop's browser:
// every provider's key page, the About pages of the product's site and Google AI Studio's key
// page. The system's opener is given this table (URLOpener::Options::webPages).

#include <set>
#include <string>
#include <string_view>

namespace orvale::WebPages {

// The host of the product's web site.
inline constexpr std::string_view siteHost = "orvale.app";
// Google AI Studio's key page (the Gemini guide's key link).
inline constexpr std::string_view googleAIStudioKeys = "https://aistudio.google.com/app/apikey";

// "https://" + siteHost + path ("/privacy", "/terms").
std::string sitePage(std::string_view path);
std::string privacyPolicy();
std::string termsOfService();

// Every page of the table, each an exact https URL.
std::set<std::string, std::less<>> table();

}  // namespace orvale::WebPages
