/*
 * Checks the page table against its sources: the providers' key pages, two known addresses and the
 * site's own pages.
 */
#include "core/models/WebPages.h"

#include "core/models/AIProvider.h"

#include <gtest/gtest.h>

using namespace orvale;

TEST(WebPages, TheTableHoldsEveryKeyPageAndTheSitesAboutPagesOverHTTPS) {
  const auto pages = WebPages::table();
  // The table leaves out key pages that are not https, so a provider given such a page would fail
  // here.
  for (auto provider : platform::allCases<AIProvider>())
    if (auto page = apiKeyHelpURL(provider)) EXPECT_TRUE(pages.contains(*page)) << *page;
  for (const char* page : {"https://platform.openai.com/api-keys", "https://aistudio.google.com/app/apikey"})
    EXPECT_TRUE(pages.contains(page)) << page;
  EXPECT_EQ(WebPages::privacyPolicy(), "https://" + std::string(WebPages::siteHost) + "/privacy");
  EXPECT_EQ(WebPages::termsOfService(), "https://" + std::string(WebPages::siteHost) + "/terms");
  EXPECT_TRUE(pages.contains(WebPages::privacyPolicy()));
  EXPECT_TRUE(pages.contains(WebPages::termsOfService()));
  // Covers the fixed entries too, which table inserts without a scheme check.
  for (const auto& page : pages) EXPECT_TRUE(page.starts_with("https://")) << page;
}
