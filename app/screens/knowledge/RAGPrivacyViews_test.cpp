/*
 * Drives the privacy views through a TestHost, finding nodes by identifier or by exact text. The
 * sheet is tested through a probe that plays its caller: it owns the presented flag behind the
 * binding and counts acceptances, so each way of leaving can be checked by what it did to both.
 */
#include "app/screens/knowledge/RAGPrivacyViews.h"

#include "app/knowledge/RAGSecurityManager.h"
#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using ui::TestHost;

// The binding and the callback capture `this`, so a probe must stay in place and outlive the host
// showing its sheet. The test declares each probe before its host, which destroys it after.
struct PrivacySheetProbe {
  bool presented = true;
  int accepted = 0;
  bool presentedWhenAccepted = false;
  RAGPrivacySheet sheet() {
    return RAGPrivacySheet{ui::Binding<bool>([this] { return presented; }, [this](bool v) { presented = v; }), [this] {
                             ++accepted;
                             // Copies the flag at the moment of the callback, since its final
                             // value is false whichever order the button used.
                             presentedWhenAccepted = presented;
                           }};
  }
};

TEST(RAGPrivacyViewsTest, CancelNeverAcceptsAndContinueAcceptsOnceThenCloses) {
  PrivacySheetProbe cancelled;
  TestHost cancelHost(cancelled.sheet());
  ASSERT_TRUE(cancelHost.tap(ui::byId("privacy.cancel")));
  EXPECT_FALSE(cancelled.presented);
  EXPECT_EQ(cancelled.accepted, 0);

  PrivacySheetProbe accepted;
  TestHost host(accepted.sheet());
  const auto domains = host.findAll(ui::byId("privacy.domain"));
  // Fatal on a wrong count, before the loop pairs node i with domain i.
  ASSERT_EQ(domains.size(), 8U);
  for (std::size_t i = 0; i < domains.size(); ++i)
    EXPECT_NE(host.textOf(domains[i]).find(RAGSecurityManager::exampleDomains()[i]), std::string::npos) << i;
  EXPECT_TRUE(host.exists(ui::byText("Embeddings are stored locally in a private database on this device.")));
  ASSERT_TRUE(host.tap(ui::byId("privacy.accept")));
  EXPECT_EQ(accepted.accepted, 1);
  EXPECT_TRUE(accepted.presentedWhenAccepted);  // the callback comes first, then the flag clears
  EXPECT_FALSE(accepted.presented);
}

TEST(RAGPrivacyViewsTest, WarningsNameTheirDomain) {
  TestHost warning(RAGURLWarning{"unknown"});
  EXPECT_EQ(warning.textOf(warning.get(ui::byId("urlWarning.domain"))), "unknown is not in the trusted domain list.");
  EXPECT_TRUE(warning.exists(ui::byText("Domain not allowed")));
  // Where the list is changed: nowhere, so the warning says so and what to do instead.
  EXPECT_EQ(warning.textOf(warning.get(ui::byId("urlWarning.where"))),
            "The trusted domains are built into Orvale and cannot be changed. Save the page as a file and add it with Upload File instead.");
  TestHost banner(RAGPrivacyBanner{});
  EXPECT_TRUE(banner.exists(ui::byText("Privacy & Security")));
  TestHost compact(RAGPrivacyCompactWarning{});
  EXPECT_TRUE(compact.exists(ui::byText("Document content will be sent to AI for processing")));
}

}  // namespace
}  // namespace orvale
