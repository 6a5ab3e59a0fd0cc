/*
 * Drives the sheet through a test host with a real orchestrator whose embeddings come from a local
 * fake peer, and checks what the user sees and what the presenter receives. One plain test covers
 * the static address and percent helpers; the rest share a fixture. A fixture test stores an
 * OpenAI key if it needs one, presents the sheet, waits for the configuration or for the alert
 * that replaces it, then taps, types and imports files. Ingestion finishes asynchronously, so its
 * results are awaited by pumping the host, and the sheet's callbacks leave them in the fixture's
 * fields.
 */
#include "app/screens/knowledge/DocumentPickerSheet.h"

#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettingsTestSupport.h"
#include "core/models/AIProviderConfig.h"
#include "core/networking/HTTPClient.h"
#include "core/networking/URLSession.h"
#include "platform/text/Formatters.h"
#include "platform/json/JSONCoding.h"
#include "platform/ui/TestHost.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProviderPeers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace orvale {
namespace {

// The embeddings service's address: the OpenAI base URL of the endpoints.
ProviderEndpoints pickerEmbeddingsAt(const std::string& baseURL) {
  ProviderEndpoints endpoints;
  endpoints.baseURLs[AIProvider::openAI] = baseURL;
  return endpoints;
}

using namespace ui;
namespace fs = std::filesystem;
using Picker = DocumentPickerSheet;

// Given both to the fake embeddings route and to the stored provider settings, so the two sides
// agree on it.
constexpr const char* kPickerKey = "sk-picker-test-key-1234";

struct DocumentPickerFixture : ::testing::Test {
  DocumentPickerFixture() {
    peer.on("POST", "/v1/embeddings",
            testing::providers::openAIEmbeddings(kPickerKey, [](const testing::RecordedRequest&, const std::vector<std::string>& in) {
              return testing::Reply::json(200, testing::providers::openAIEmbeddingsBody(in, 1536));
            }));
  }
  // Call this before present(): the sheet configures its orchestrator when it appears, so a key
  // stored later would miss that configuration.
  void withKey() {
    settings->providers().configuredAIProviders = std::vector<AIProviderConfig>{AIProviderConfig::make(AIProvider::openAI, kPickerKey)};
  }
  // A home screen that presents the sheet, as the knowledge-base screen does.
  std::unique_ptr<TestHost> present() {
    auto host = std::make_unique<TestHost>([this](Context& ctx) {
      // Starts true, so the first pump already presents the sheet.
      auto shown = ctx.state<bool>("shown", true);
      // Copied each time the home screen is built, so after a dismissal the flag changes only once
      // a pump has rebuilt the screen.
      sheetShown = shown.get();
      return Text("Knowledge").sheet(shown.binding(), [this](Context& c) {
        PowerMode mode;
        // The mode is made anew whenever the sheet's content is built; the fixture's fixed id
        // keeps it the same mode throughout a test.
        mode.id = modeId;
        return c.view(Picker{mode, [this](const KnowledgeDocument& d) { added.push_back(d); },
                             [this] {
                               // The factory also keeps what it makes in the fixture, which lets
                               // configured() poll it. The store file lies in the test's own home,
                               // and the client and session are passed as plain pointers to
                               // fixture members, so they must outlive the orchestrator's work.
                               orchestrator = std::make_shared<RAGOrchestrator>(
                                   RAGOrchestrator::Dependencies{home.home.path() / "vector_store.db", &client, pickerEmbeddingsAt(peer.baseURL()), &session});
                               return orchestrator;
                             }});
      });
    });
    // Set before the first pump, because that pump builds the sheet and its body needs the
    // settings.
    host->setEnvironmentObject(settings);
    host->pump();
    return host;
  }
  // The sheet configured its orchestrator on appearing (its store opens on the pool, which must
  // be done before the host goes).
  bool configured(TestHost& host) {
    // The pointer is null until the sheet calls the factory, hence the null test ahead of
    // isConfigured().
    if (!pumpUntil(host, [&] { return orchestrator && orchestrator->isConfigured(); })) return false;
    // The store reports open on the pool just before the configuration resumes here.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (std::chrono::steady_clock::now() < until) {
      host.pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // Pumps the host on the calling thread and tests the condition after each pump, so a condition
  // may rely on state that only a rebuild updates. Gives up with false after 20 seconds; a passing
  // test leaves as soon as the condition holds.
  bool pumpUntil(TestHost& host, const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      host.pump();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  fs::path write(const std::string& name, const std::string& text) {
    const auto p = home.home.path() / name;
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // its path is returned. Binary mode keeps the bytes exactly as given.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  std::string alertMessage(TestHost& host) {
    auto alert = host.presentedAlert();
    return alert ? alert->string(prop::message) : "";
  }
  // Files left in the folder the importer copies into.
  std::size_t copiesLeft() {
    std::size_t n = 0;
    // A folder that was never created sets the error code, the loop is skipped and the count is 0.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(imports, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
      n += it->is_regular_file() ? 1 : 0;
    return n;
  }

  // Members are built in this order and destroyed in reverse: settings and imports are derived
  // from home, and client refers to session, so each must stay below what it uses.
  testing::SettingsHome home;
  std::shared_ptr<SharedSettings> settings{home.open().release()};
  testing::FakePeer peer;
  URLSession session;
  HTTPClient client{session, platform::Clock::system(), [](const std::string&) {}};
  platform::UUID modeId = platform::UUID::random();
  std::vector<KnowledgeDocument> added;
  std::shared_ptr<RAGOrchestrator> orchestrator;
  bool sheetShown = false;
  fs::path imports = home.home.path() / "imports";
};

TEST(DocumentPickerAddress, ChecksAndTheWarningsDomain) {
  struct Case {
    std::string address;
    bool valid, allowed, problem;
    std::string domain;
  };
  const Case cases[] = {
      {"", false, false, false, "unknown"},
      {"https://github.com/org/repo", true, true, false, "github.com"},
      {"http://github.com/org/repo", false, true, true, "github.com"},
      {"HTTPS://github.com/x", false, true, true, "github.com"},  // the scheme is compared exactly
      {"https://evil.example.com/page", true, false, true, "evil.example.com"},
      {"not an address", false, false, true, "unknown"},
      {"https://", true, false, true, "unknown"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Picker::isValidAddress(c.address), c.valid) << c.address;
    EXPECT_EQ(Picker::isDomainAllowed(c.address), c.allowed) << c.address;
    EXPECT_EQ(Picker::addressProblem(c.address).has_value(), c.problem) << c.address;
    EXPECT_EQ(Picker::warningDomain(c.address), c.domain) << c.address;
  }
  // 0.999 × 100 is 99.9, which truncates to 99: the text reaches 100% only when the work is really
  // done.
  EXPECT_EQ(Picker::percentText(0.999), "99%");
  EXPECT_EQ(Picker::percentText(0), "0%");
  EXPECT_EQ(Picker::percentText(1), "100%");
}

TEST_F(DocumentPickerFixture, WithoutAKeyTheAlertShowsAndAPickedFileIsReleasedUningested) {
  auto host = present();
  ASSERT_TRUE(pumpUntil(*host, [&] { return host->presentedAlert().has_value(); }));
  EXPECT_EQ(alertMessage(*host), "OpenAI API key required for document indexing");
  // The first alert must be closed here, or the wait after the import would be met by it at once.
  host->tap(byText("OK"));
  EXPECT_FALSE(host->presentedAlert().has_value());

  ASSERT_TRUE(host->tap(byId("documentPicker.chooseFile")));
  ASSERT_TRUE(host->importFiles({write("notes.md", "# Notes\nSome text.")}, imports));
  ASSERT_TRUE(pumpUntil(*host, [&] { return host->presentedAlert().has_value(); }));
  EXPECT_EQ(alertMessage(*host), "RAG not configured. Please add OpenAI API key.");
  EXPECT_EQ(copiesLeft(), 0u) << "the private copy goes when its ingestion step ends";
  EXPECT_TRUE(added.empty());
  EXPECT_TRUE(sheetShown);
}

TEST_F(DocumentPickerFixture, APickedMarkdownFileIsAddedOnceAndTheSheetCloses) {
  withKey();
  auto host = present();
  // Picking a file before the configuration is done would end in the "RAG not configured" alert
  // instead of an ingestion.
  ASSERT_TRUE(configured(*host));
  ASSERT_FALSE(host->presentedAlert().has_value()) << alertMessage(*host);
  EXPECT_EQ(host->textOf(host->get(byId("documentPicker.maximumSize"))),
            "Maximum file size: 10 MiB");
  ASSERT_TRUE(host->tap(byId("documentPicker.chooseFile")));
  ASSERT_TRUE(host->exists(byKind(NodeKind::FileImporter)));
  ASSERT_TRUE(host->importFiles({write("Team Handbook.md", "# Handbook\nWe ship on Fridays. Reviews come first.")}, imports));
  // Waits for both effects, since the document is handed over and the sheet's closing is seen only
  // at a later rebuild.
  ASSERT_TRUE(pumpUntil(*host, [&] { return !added.empty() && !sheetShown; })) << alertMessage(*host);
  // Extra pumps give a second, unwanted onAdd call the chance to arrive before the count is
  // checked.
  for (int i = 0; i < 10; ++i) host->pump();
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].name, "Team Handbook");
  EXPECT_TRUE(added[0].isIndexed);
  EXPECT_GT(added[0].chunkCount, 0);
  EXPECT_EQ(copiesLeft(), 0u);
  EXPECT_FALSE(host->presentedAlert().has_value());
}

TEST_F(DocumentPickerFixture, AFailedIngestionAlertsAndKeepsEveryInput) {
  withKey();
  auto host = present();
  ASSERT_TRUE(configured(*host));
  ASSERT_TRUE(host->tap(byId("documentPicker.tab.url")));
  // With no address typed there is neither a warning nor a trusted mark, but Add is still
  // disabled.
  EXPECT_FALSE(host->exists(byId("urlWarning")));
  EXPECT_FALSE(host->exists(byId("documentPicker.trusted")));
  EXPECT_FALSE(host->isEnabled(host->get(byId("documentPicker.add"))));
  // The chips start on Weekly; the note shows only with Always.
  EXPECT_FALSE(host->exists(byId("documentPicker.alwaysNote")));
  ASSERT_TRUE(host->tap(byId("documentPicker.interval.always")));
  EXPECT_TRUE(host->exists(byId("documentPicker.alwaysNote")));

  host->type(byId("documentPicker.url"), "http://github.com/org/repo");
  ASSERT_TRUE(host->exists(byId("urlWarning")));
  EXPECT_EQ(host->textOf(host->get(byId("urlWarning.domain"))), "github.com is not in the trusted domain list.");
  EXPECT_FALSE(host->isEnabled(host->get(byId("documentPicker.add"))));
  host->type(byId("documentPicker.url"), "https://github.com/org/repo");
  EXPECT_FALSE(host->exists(byId("urlWarning")));
  EXPECT_TRUE(host->exists(byId("documentPicker.trusted")));
  EXPECT_TRUE(host->isEnabled(host->get(byId("documentPicker.add"))));
  host->type(byId("documentPicker.name"), "Repo docs");

  // A file that is not UTF-8 text fails in the parser: the alert says why, nothing is kept.
  ASSERT_TRUE(host->tap(byId("documentPicker.tab.file")));
  ASSERT_TRUE(host->tap(byId("documentPicker.chooseFile")));
  // The explicit length is 3 raw bytes plus the 9 characters of " not text", 12 in all. The byte
  // 0xFF never occurs in valid UTF-8.
  ASSERT_TRUE(host->importFiles({write("broken.txt", std::string("\xFF\xFE\xFD not text", 12))}, imports));
  ASSERT_TRUE(pumpUntil(*host, [&] { return host->presentedAlert().has_value(); }));
  EXPECT_FALSE(alertMessage(*host).empty());
  EXPECT_TRUE(added.empty());
  EXPECT_TRUE(sheetShown);
  EXPECT_EQ(copiesLeft(), 0u);
  host->tap(byText("OK"));
  // Goes back to the address tab to show that its text, name and interval survived both the tab
  // changes and the failure.
  ASSERT_TRUE(host->tap(byId("documentPicker.tab.url")));
  EXPECT_EQ(host->get(byId("documentPicker.url")).string(prop::value), "https://github.com/org/repo");
  EXPECT_EQ(host->get(byId("documentPicker.name")).string(prop::value), "Repo docs");
  EXPECT_TRUE(host->exists(byId("documentPicker.alwaysNote")));
}

TEST_F(DocumentPickerFixture, AFileOverTheLimitFailsTheSelection) {
  withKey();
  auto host = present();
  ASSERT_TRUE(configured(*host));
  ASSERT_TRUE(host->tap(byId("documentPicker.chooseFile")));
  const auto big = write("big.txt", "");
  // One byte over the limit: 10 × 1024 × 1024 is 10'485'760. Resizing the empty file gives it that
  // size without writing the content out.
  fs::resize_file(big, 10'485'761);
  ASSERT_TRUE(host->importFiles({big}, imports));
  ASSERT_TRUE(pumpUntil(*host, [&] { return host->presentedAlert().has_value(); }));
  EXPECT_EQ(alertMessage(*host), "Failed to select file: " + fileTooLargeMessage(10'485'760));
  EXPECT_EQ(copiesLeft(), 0u);
}

// Cancel closes the sheet; nothing is added.
TEST_F(DocumentPickerFixture, CancelDismisses) {
  withKey();
  auto host = present();
  ASSERT_TRUE(configured(*host));
  ASSERT_TRUE(host->tap(byId("documentPicker.cancel")));
  // Rebuilds the home screen so that sheetShown picks up the dismissal.
  host->pump();
  EXPECT_FALSE(sheetShown);
  EXPECT_TRUE(added.empty());
}

}  // namespace
}  // namespace orvale
