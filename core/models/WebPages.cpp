/*
 * Builds page addresses from the site host and gathers them with the providers' key pages into one
 * set.
 */
#include "core/models/WebPages.h"

#include "core/models/AIProvider.h"

namespace orvale::WebPages {

std::string sitePage(std::string_view path) { return "https://" + std::string(siteHost) + std::string(path); }
std::string privacyPolicy() { return sitePage("/privacy"); }
std::string termsOfService() { return sitePage("/terms"); }

std::set<std::string, std::less<>> table() {
  std::set<std::string, std::less<>> pages{privacyPolicy(), termsOfService(), std::string(googleAIStudioKeys)};
  // Providers without a key page, or with one that is not https, add nothing; the set merges
  // repeated addresses.
  for (auto provider : platform::allCases<AIProvider>())
    if (auto page = apiKeyHelpURL(provider); page && page->starts_with("https://")) pages.insert(*page);
  return pages;
}

}  // namespace orvale::WebPages
