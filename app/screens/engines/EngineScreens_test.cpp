/*
 * Tests the on-device engine screens and the transcription hub in a headless host, against a real
 * settings store, scripted packages and a local model server. One fixture serves the suites: a
 * test sets the engine loaders or scripted packages it needs, calls `show`, then acts on the
 * screen through identifiers and texts and checks both the drawing and the store. `show` builds
 * the host, the installer and the status in that order and waits for the first status pass. Work
 * that runs off the test's thread is awaited with `settle` or `until`, which keep pumping the
 * host. Static rules are tested separately, without a host.
 */
#include "app/engines/EngineTestSupport.h"
#include "app/engines/SpeechModelDownload.h"
#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"
#include "app/persistence/SharedSettingsTestSupport.h"
#include "app/screens/settings/TranscriptionAISettingsView.h"
#include "app/screens/engines/AddLocalModelSheet.h"
#include "app/screens/engines/AddTranslationLanguageSheet.h"
#include "app/screens/engines/AppleIntelligenceSetupView.h"
#include "app/screens/engines/AppleTranslationSetupView.h"
#include "app/screens/engines/WhisperKitSetupView.h"
#include "app/screens/providers/ProviderEditorTestSupport.h"
#include "core/networking/URLSession.h"
#include "core/services/NetworkQualityMonitor.h"
#include "platform/desktop/NetworkPathMonitor.h"
#include "platform/ui/Haptics.h"
#include "platform/ui/TestHost.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProviderPeers.h"
#include "tests/support/SpeechTestModels.h"
#include "tests/support/TestLoop.h"

#include "tests/support/OtherPlatformNames.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

namespace orvale {
namespace {

namespace fs = std::filesystem;
using namespace ui;

// The description names the searched part, so a failed lookup says what it was looking for; the
// part is copied into the predicate, which outlives this call.
Query bySectionFooterContaining(std::string part) {
  return Query{"footer with " + part, [part](const Node& n) { return n.string(prop::footer).find(part) != std::string::npos; }};
}

// A store, scripted engines and the screen under test in a headless host.
struct EngineScreenFixture : ::testing::Test {
  // Declared first, so it is destroyed last: the store, the installer's folder and the mode files
  // all live under this home.
  testing::SettingsHome home;
  // Ownership moves to a shared pointer because the host shares the store with the test as an
  // environment object.
  std::shared_ptr<SharedSettings> settings{home.open().release()};
  testing::ScriptedPackages packages;
  testing::ScriptedTranslator translator;
  testing::UnavailableLanguageModel languageModel;
  // Left empty, the loaders stand for a machine without that engine. A test that needs one sets it
  // before `show`, which copies it into the installer's dependencies.
  std::optional<platform::WhisperEngineLoader> loader;
  std::optional<platform::ParakeetEngineLoader> parakeetLoader;
  // Declared before the installer and the status, so that on teardown both go first; the installer
  // holds an executor of this host's loop.
  std::unique_ptr<TestHost> host;
  std::unique_ptr<WhisperModelInstaller> installer;
  std::unique_ptr<OnDeviceEngineStatus> status;
  // Borrowed: the monitor belongs to `network`, and this pointer lets a test change the network
  // path after ownership has moved.
  platform::ManualPathMonitor* path = nullptr;
  std::unique_ptr<NetworkQualityMonitor> network;
  // The model host: the build's generated Whisper model under every model's published name.
  testing::FakePeer modelHost;
  // Handed to the installer by address, so it has to outlive it, which the member order does not
  // show: `network` and this session are destroyed before the installer is, and no download may
  // still be running then.
  URLSession modelSession;

  void SetUp() override {
    auto monitor = std::make_unique<platform::ManualPathMonitor>();
    path = monitor.get();
    network = std::make_unique<NetworkQualityMonitor>(std::move(monitor));
  }
  // Reads both pointers at the time of the call, so it gives null before `show` has made the two
  // objects.
  EngineServices services() { return EngineServices{status.get(), installer.get()}; }

  // Pumps the screen until `done` holds (at most 20 s): a self-hosted server's Save tests the
  // server first, and its answer comes from the network.
  bool until(const std::function<bool()>& done) {
    // A steady clock keeps the limit right even when the system's time is changed during the run.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      // Pumping comes before the check, because an answer from the network reaches the store and
      // the screen only while the host's loop runs.
      host->pump();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // `passes`: how many status passes the screen starts as it appears.
  template <class V>
  TestHost& show(V view, int passes = 1) {
    // The host has to exist first, since the installer needs its executor. The builder therefore
    // asks for the services at each build instead of capturing pointers that are set further down.
    host = std::make_unique<TestHost>(Builder([this, view](Context& c) mutable {
      view.engines = services();
      return c.view(view);
    }));
    // Maps a model to the fake server's address for it: `base` becomes "ggml-base.bin", the path
    // under which the tests register their replies. The address is copied, so the function does
    // not depend on the fixture.
    auto sources = [url = modelHost.baseURL()](WhisperModel model) {
      SpeechModelSource source;
      source.fileName = "ggml-" + std::string(platform::rawValue(model)) + ".bin";
      source.url = url + "/" + source.fileName;
      return source;
    };
    // Downloads land under the test's own home, and the given session carries the requests.
    WhisperModelInstaller::Dependencies deps{loader, home.home.path() / "support", host->loop().get_executor(), nullptr, &modelSession, sources};
    deps.parakeetLoader = parakeetLoader;
    deps.parakeetSource = [url = modelHost.baseURL()] {
      SpeechModelSource source;
      source.fileName = "parakeet-tdt-0.6b-v3-f16.bin";
      source.url = url + "/" + source.fileName;
      return source;
    };
    // Built before the status, which is given a pointer to it.
    installer = std::make_unique<WhisperModelInstaller>(std::move(deps));
    status = std::make_unique<OnDeviceEngineStatus>(
        OnDeviceEngineStatus::Dependencies{&packages, &translator, &languageModel, installer.get(), home.home.path() / "modes"});
    // Taken before the host is touched, so a pass that starts before `settle` is entered is still
    // counted.
    const int begun = packages.stampReads;
    host->setEnvironmentObject(settings);
    host->showAllRows();
    settle(passes, begun);
    return *host;
  }
  // Pumps until the pool's answers are in (a pass on appear, a check after a tap, an
  // installer's run): nothing is running for 20 ms on end, 10 s at the most.
  void settle(int passesBegun = 1, std::optional<int> since = std::nullopt) {
    // Without a count from the caller, only passes that begin after this point are counted.
    const int before = since.value_or(packages.stampReads);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int quiet = 0;
    // Running into the limit is not reported here; the expectations that follow in the test fail
    // instead.
    while (quiet < 10 && std::chrono::steady_clock::now() < deadline) {
      host->pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      // The count of stamp reads keeps a pass that has not yet begun from looking finished. With
      // `passesBegun` 0 that part holds at once, which suits a tap that starts an installer run
      // and no status pass.
      const bool idle = packages.stampReads - before >= passesBegun && !status->isChecking.get() && !installer->isRunning() &&
                        !installer->isParakeetRunning();
      // One busy round sets the count back to zero, because an answer may start further work. Ten
      // idle rounds of 2 ms give the 20 ms of quiet.
      quiet = idle ? quiet + 1 : 0;
    }
    // Draws whatever the last answers changed, so the test looks at the final state.
    host->pump();
  }
  // Makes a language pair look installed to each thing that is asked about it: the mode file on
  // disk, the package states, the file's owner and file list, and the translator's pairs. For
  // `eng-spa` the file is "modes/eng-spa.mode". A package without its file, or a pair without its
  // package, would be a half-installed state.
  void installPair(const std::string& package, const std::string& mode) {
    const fs::path file = home.home.path() / "modes" / (mode + ".mode");
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "mode";
    // The scripted packages are also read by the status pass off this thread, so the changes are
    // made under their lock.
    platform::MutexLock lock(packages.mutex);
    packages.statuses["apertium"] = "install ok installed";
    packages.statuses[package] = "install ok installed";
    packages.owned[file] = {package};
    packages.fileLists[package] = {file};
    // Moves on with the package data, so that the next pass can tell that something was installed.
    ++packages.stamp;
    platform::MutexLock engine(translator.mutex);
    // The result is dereferenced unchecked, so the mode's name has to be one that `fromMode` can
    // read, such as "eng-spa".
    translator.pairs.push_back(*platform::TranslationPair::fromMode(mode));
  }
};

// ---- the hub ----

using TranscriptionHub = EngineScreenFixture;

// Needs no host, since these are static functions of the provider and the quality alone. Being
// on-device does not settle streaming: `appleSpeech` streams, while `whisperKit` and `local` do
// not.
TEST(TranscriptionHubRules, StreamingSummaryAndNetworkColours) {
  struct Stream {
    AIProvider provider;
    bool streams;
  };
  // Each failure prints the provider's raw value, as the loop's line number is the same for all of
  // them.
  for (const Stream& c : {Stream{AIProvider::openAI, true}, Stream{AIProvider::deepgram, true}, Stream{AIProvider::assemblyAI, true},
                          Stream{AIProvider::google, true}, Stream{AIProvider::appleSpeech, true}, Stream{AIProvider::elevenLabs, false},
                          Stream{AIProvider::anthropic, false}, Stream{AIProvider::local, false}, Stream{AIProvider::whisperKit, false}})
    EXPECT_EQ(TranscriptionAISettingsView::currentProviderSupportsStreaming(c.provider), c.streams) << platform::rawValue(c.provider);
  // The same three colours come back further down, where the hub's symbol has to follow a changing
  // network path.
  EXPECT_EQ(TranscriptionAISettingsView::networkColor(AudioQualityMode::high), Color::named("green"));
  EXPECT_EQ(TranscriptionAISettingsView::networkColor(AudioQualityMode::standard), Color::named("yellow"));
  EXPECT_EQ(TranscriptionAISettingsView::networkColor(AudioQualityMode::lowBandwidth), Color::named("orange"));
}

// Takes the hub from its two ends: an empty store, where the add row and the defaults hint are
// offered, and a store in which each provider is configured, where there is nothing left to add.
TEST_F(TranscriptionHub, FreshStoreAndEveryProviderConfigured) {
  TranscriptionAISettingsView hub;
  hub.network = network.get();
  show(hub);
  EXPECT_TRUE(host->exists(byId("hub.addAIProvider")));
  EXPECT_TRUE(host->exists(byText("Using defaults")));
  // Neither the privacy row nor the storage line has a reason to appear until something on-device
  // is set up.
  EXPECT_FALSE(host->exists(byId("hub.privacyMode")));
  EXPECT_FALSE(host->exists(byId("hub.storageUsed")));
  EXPECT_TRUE(host->exists(byText("No on-device Whisper engine is installed"))) << "the card shows the engine's reason";
  // A fresh record alone does not prove this; the value comes from the status pass, which found no
  // loader.
  EXPECT_EQ(settings->localModels().whisperKitConfig->status, LocalModelStatus::notAvailable) << "the pass ran on appear";
  EXPECT_TRUE(host->exists(byId("hub.addLocalModel")));

  std::vector<AIProviderConfig> all;
  // Walks the enumeration itself, so a provider added later is covered without a change here.
  for (AIProvider p : platform::allCases<AIProvider>()) all.push_back(AIProviderConfig::make(p, "key-" + std::string(platform::rawValue(p))));
  settings->providers().configuredAIProviders = all;
  auto defaults = settings->providers().providerDefaults.get();
  // The choice names a provider but no model, and the summary is then just the provider's name.
  defaults.transcription = ProviderSelection{ProviderType::cloud(AIProvider::openAI), std::nullopt};
  settings->providers().providerDefaults = defaults;
  // The assignments change the store at once, but the drawn tree follows only with a pump.
  host->pump();
  EXPECT_FALSE(host->exists(byId("hub.addAIProvider")));
  EXPECT_EQ(TranscriptionAISettingsView::defaultProvidersSummary(*settings), "OpenAI");
  EXPECT_FALSE(host->exists(byText("Using defaults")));
}

// The free speech provider needs no key, so one tap has to do the whole set-up: a stored
// configuration and the selection, without any sheet in between.
TEST_F(TranscriptionHub, OnDeviceFreeIsOneTapAndThenGone) {
  TranscriptionAISettingsView hub;
  hub.network = network.get();
  show(hub);
  ASSERT_TRUE(host->exists(byId("hub.onDeviceSpeech")));
  host->tap(byId("hub.onDeviceSpeech"));
  host->pump();
  EXPECT_FALSE(host->presentedSheet());
  ASSERT_TRUE(settings->providers().getAIProviderConfig(AIProvider::appleSpeech));
  EXPECT_EQ(settings->providers().selectedTranscriptionProvider.get(), AIProvider::appleSpeech);
  EXPECT_FALSE(host->exists(byId("hub.onDeviceSpeech"))) << "set up: the row has nothing more to do";
}

// Follows one provider through its whole life on the hub. The count in the store is checked after
// each step, because a closed editor alone does not show whether something was saved.
TEST_F(TranscriptionHub, AddCancelSaveEditAndDelete) {
  // The editor checks a new key with its provider before it stores it: a stand-in answers.
  testing::ProviderPeerHome net;
  net.peer.on("GET", "/v1/projects", testing::providers::deepgramProjects("dg-hub-test-key-4711"));
  TranscriptionAISettingsView hub;
  hub.network = network.get();
  hub.discovery = net.discovery();
  show(hub);
  host->tap(byId("hub.addAIProvider"));
  ASSERT_TRUE(host->exists(byId("addProvider.row.deepgram")));
  host->tap(byId("addProvider.row.deepgram"));
  // The catalogue closed and the editor shows a new configuration; nothing is stored yet.
  EXPECT_FALSE(host->exists(byId("addProvider.row.deepgram")));
  ASSERT_TRUE(host->exists(byId("providerEditor.save"))) << host->dump();
  EXPECT_TRUE(settings->providers().configuredAIProviders->empty());
  // A cancelled editor has to leave the store as it was, even though it was opened with a complete
  // new configuration.
  host->tap(byId("providerEditor.cancel"));
  EXPECT_FALSE(host->exists(byId("providerEditor.save")));
  EXPECT_TRUE(settings->providers().configuredAIProviders->empty());

  host->tap(byId("hub.addAIProvider"));
  host->tap(byId("addProvider.row.deepgram"));
  host->type(byId("providerEditor.apiKey"), "dg-hub-test-key-4711");
  host->tap(byId("providerEditor.save"));
  // The check of the key travels over the network, so the condition pumps the host itself; waiting
  // without pumping would never see the answer arrive.
  ASSERT_TRUE(testing::eventually([&] {
    host->pump();
    return !settings->providers().configuredAIProviders->empty();
  }, std::chrono::seconds(20))) << host->dump();
  ASSERT_EQ(settings->providers().configuredAIProviders->size(), 1u);
  EXPECT_EQ(settings->providers().configuredAIProviders->front().provider, AIProvider::deepgram);
  EXPECT_FALSE(host->exists(byId("providerEditor.save")));

  // A tap on the row edits it in place; its delete removes it.
  const auto rows = host->findAll(byTextContaining("Deepgram"));
  // The name may occur in several nodes, so the first match is used, and the test stops here if
  // there is none instead of reading an empty list.
  ASSERT_FALSE(rows.empty());
  Event tap;
  tap.kind = EventKind::Tap;
  host->send(rows.front(), tap);
  ASSERT_TRUE(host->exists(byId("providerEditor.save"))) << host->dump();
  host->tap(byId("providerEditor.save"));
  EXPECT_EQ(settings->providers().configuredAIProviders->size(), 1u) << "an edit replaces, it does not add";

  // Opened again from its row, the editor's removal (after its question) takes it out.
  const auto again = host->findAll(byTextContaining("Deepgram"));
  ASSERT_FALSE(again.empty());
  host->send(again.front(), tap);
  ASSERT_TRUE(host->exists(byId("providerEditor.remove"))) << host->dump();
  host->tap(byId("providerEditor.remove"));
  host->pump();
  // The removal is only asked for at this point; the configuration goes with the tap on the
  // alert's own button.
  ASSERT_TRUE(host->presentedAlert().has_value());
  host->tap(byText("Remove"));
  host->pump();
  EXPECT_TRUE(settings->providers().configuredAIProviders->empty());
  EXPECT_FALSE(host->exists(byId("providerEditor.save")));
  EXPECT_TRUE(host->findAll(byTextContaining("Deepgram")).empty());
}

// No server listens at the default address, so saving also covers the unreachable case. The row's
// label tells the two states apart: "Configure Server" before one is stored, "Configure" after.
TEST_F(TranscriptionHub, SelfHostedServerAddedThenEdited) {
  TranscriptionAISettingsView hub;
  hub.network = network.get();
  show(hub);
  ASSERT_TRUE(host->exists(byText("Configure Server")));
  host->tap(byText("Configure Server"));
  ASSERT_TRUE(host->exists(byId("providerEditor.save"))) << host->dump();
  host->tap(byId("providerEditor.save"));
  // Save tests the server first; one that cannot be reached is kept, as not connected.
  ASSERT_TRUE(until([&] { return settings->providers().configuredAIProviders->size() == 1u && !host->exists(byId("providerEditor.save")); }))
      << host->dump();
  EXPECT_EQ(settings->providers().configuredAIProviders->front().provider, AIProvider::local);
  // Now opens the stored server instead of a new one, so the save that follows has to replace it.
  host->tap(byText("Configure"));
  ASSERT_TRUE(host->exists(byId("providerEditor.serverURL")));
  host->type(byId("providerEditor.serverURL"), "http://127.0.0.1:11500");
  host->tap(byId("providerEditor.save"));
  // The count is already 1 before this save, so the wait has to look for the new address. The size
  // is tested first because `front()` needs an element.
  ASSERT_TRUE(until([&] {
    return settings->providers().configuredAIProviders->size() == 1u &&
           settings->providers().configuredAIProviders->front().localConfig->baseURL == "http://127.0.0.1:11500";
  })) << host->dump();
  // Storing and closing need not fall into the same pump, hence a second wait.
  EXPECT_TRUE(until([&] { return !host->exists(byId("providerEditor.save")); })) << "the editor closes once saved";
}

// Walks the hub's conditional rows through tables of stored values, changing the store directly
// instead of tapping, so that each condition is tested by itself.
TEST_F(TranscriptionHub, StreamingWarningPrivacyRowNetworkAndStorage) {
  TranscriptionAISettingsView hub;
  hub.network = network.get();
  show(hub);
  struct Warning {
    AIProvider provider;
    bool streaming;
    bool shown;
  };
  // The warning needs both halves: streaming switched on and a provider that cannot stream. Each
  // of the other two rows takes one half away.
  for (const Warning& c : {Warning{AIProvider::elevenLabs, true, true}, Warning{AIProvider::elevenLabs, false, false},
                           Warning{AIProvider::deepgram, true, false}}) {
    settings->providers().selectedTranscriptionProvider = c.provider;
    settings->transcriptionStreamingEnabled = c.streaming;
    host->pump();
    EXPECT_EQ(host->exists(byId("hub.streamingWarning")), c.shown) << platform::rawValue(c.provider) << " " << c.streaming;
  }

  struct Privacy {
    LocalModelStatus status;
    bool enabled;
    bool translation;
    bool shown;
  };
  // Three things have to hold together: a ready model, its switch on, and at least one translation
  // language. The three rows without the privacy row each break one of them.
  for (const Privacy& c : {Privacy{LocalModelStatus::ready, false, true, false}, Privacy{LocalModelStatus::ready, true, false, false},
                           Privacy{LocalModelStatus::ready, true, true, true}, Privacy{LocalModelStatus::downloading, true, true, false}}) {
    WhisperKitSettings w;
    w.status = c.status;
    w.isEnabled = c.enabled;
    AppleTranslationConfig t;
    // One system entry of 10 bytes is enough; the size plays no part in this rule.
    if (c.translation) t.downloadedLanguages = {{Language::english, 10, true}};
    settings->localModels().appleTranslationConfig = t;
    settings->localModels().whisperKitConfig = w;
    // Asks the rule directly, so no pump is needed after the store has changed.
    EXPECT_EQ(TranscriptionAISettingsView::showsPrivacyModeRow(*settings), c.shown);
  }

  // The network row, read at each redraw.
  settings->audioQuality = AudioQualityMode::automatic;
  // A path with no flags set counts as good and gives green; an expensive one gives yellow and a
  // constrained one orange.
  path->setPath(platform::NetworkPath{});
  host->pump();
  ASSERT_TRUE(host->exists(byId("hub.network")));
  EXPECT_EQ(host->get(byId("hub.networkSymbol")).color(prop::foreground), Color::named("green"));
  platform::NetworkPath metered;
  metered.isExpensive = true;
  path->setPath(metered);
  // The new path does not redraw the hub by itself, so an unrelated setting is flipped to cause
  // it.
  settings->autoReturnEnabled = !settings->autoReturnEnabled.get();  // any redraw
  host->pump();
  EXPECT_EQ(host->get(byId("hub.networkSymbol")).color(prop::foreground), Color::named("yellow"));
  platform::NetworkPath constrained;
  constrained.isConstrained = true;
  path->setPath(constrained);
  settings->autoReturnEnabled = !settings->autoReturnEnabled.get();
  host->pump();
  EXPECT_EQ(host->get(byId("hub.networkSymbol")).color(prop::foreground), Color::named("orange"));
  // With a fixed quality the network no longer decides anything, and the row goes.
  settings->audioQuality = AudioQualityMode::high;
  host->pump();
  EXPECT_FALSE(host->exists(byId("hub.network")));

  // The storage line from one byte on.
  AppleTranslationConfig t;
  // A language is recorded, but with zero bytes. The storage line goes by the sum and not by the
  // number of entries, so it stays hidden here.
  t.downloadedLanguages = {{Language::german, 0, false}};
  settings->localModels().appleTranslationConfig = t;
  host->pump();
  EXPECT_FALSE(host->exists(byId("hub.storageUsed")));
  t.downloadedLanguages = {{Language::german, 1, false}};
  settings->localModels().appleTranslationConfig = t;
  host->pump();
  EXPECT_TRUE(host->exists(byId("hub.storageUsed")));
}

// The Parakeet card, after the Whisper card: not available without the engine; with it, the
// check finds no model, the download from the model host makes it ready, the switch turns it on
// (and Privacy Mode appears), Reset takes it away.
TEST_F(TranscriptionHub, TheParakeetCardGetsChecksAndResetsItsModel) {
  show(TranscriptionAISettingsView{});
  // Matches on the shape of the identifier, so the order check below sees whatever cards the hub
  // has, "hub.whisperCard" among them.
  const Query card{"a hub card", [](const Node& n) {
                     const std::string id = n.string(prop::accessibilityIdentifier);
                     return id.starts_with("hub.") && id.ends_with("Card");
                   }};
  std::vector<std::string> order;
  for (const auto& n : host->findAll(card)) order.push_back(n.string(prop::accessibilityIdentifier));
  const auto whisperAt = std::find(order.begin(), order.end(), "hub.whisperCard");
  ASSERT_NE(whisperAt, order.end());
  // Makes sure there is a card after the Whisper card before the next line reads it.
  ASSERT_NE(whisperAt + 1, order.end());
  EXPECT_EQ(*(whisperAt + 1), "hub.parakeetCard");
  EXPECT_EQ(settings->localModels().parakeetMLXConfig->status, LocalModelStatus::notAvailable);
  EXPECT_TRUE(host->exists(byText("Requires a processor with the AVX2 and FMA instructions")));

  // The loader has to be set before the second `show`, which builds a new installer from it. The
  // settings store stays the same, so the record left by the first run is the one being corrected.
  parakeetLoader = platform::systemParakeetEngineLoader();
  std::ifstream in(testing::speechTestModel("parakeet-test.bin"), std::ios::binary);
  const std::string model((std::istreambuf_iterator<char>(in)), {});
  modelHost.on("GET", "/parakeet-tdt-0.6b-v3-f16.bin", testing::Reply::text(200, model, "application/octet-stream"));
  show(TranscriptionAISettingsView{});
  // The pass on appearing lifts the record from not available to not configured: the engine is
  // there, its model is not.
  EXPECT_EQ(settings->localModels().parakeetMLXConfig->status, LocalModelStatus::notConfigured);
  host->tap(byText("Check Installation"));
  // The tap starts an installer run and no status pass, so no pass is waited for.
  settle(0);
  EXPECT_EQ(settings->localModels().parakeetMLXConfig->status, LocalModelStatus::error);
  EXPECT_TRUE(host->exists(byText(std::string(WhisperModelInstaller::kNoParakeetModelReason))));
  // Checking must look at the disk only; a request here would mean that it had begun a download.
  EXPECT_TRUE(modelHost.requests().empty());

  host->tap(byText("Download Model"));
  settle(0);
  ASSERT_EQ(settings->localModels().parakeetMLXConfig->status, LocalModelStatus::ready) << settings->localModels().parakeetMLXConfig->errorMessage.value_or("");
  EXPECT_EQ(modelHost.requests().size(), 1u);
  // The size shows that the whole reply reached the disk, which the ready status alone would not.
  EXPECT_EQ(fs::file_size(installer->parakeetModelFile()), model.size());
  EXPECT_TRUE(host->exists(byId("hub.storageUsed")));
  // A ready model is not enough for Privacy Mode: the switch is still off and no language is
  // recorded.
  EXPECT_FALSE(TranscriptionAISettingsView::showsPrivacyModeRow(*settings));
  // The two queries are combined because the text alone could match a node that is not the switch.
  host->toggle(byKind(NodeKind::Toggle) && byText("Use for transcription"), true);
  EXPECT_TRUE(settings->localModels().isParakeetEnabled());
  settings->localModels().appleTranslationConfig = AppleTranslationConfig{true, {{Language::english, 10, true}}};
  EXPECT_TRUE(TranscriptionAISettingsView::showsPrivacyModeRow(*settings));

  // Reset asks before it takes the model away.
  host->tap(byText("Reset"));
  auto ask = host->presentedAlert();
  ASSERT_TRUE(ask) << host->dump();
  EXPECT_EQ(ask->string(prop::title), "Reset Parakeet?");
  // While the question is open the file has to be untouched.
  EXPECT_TRUE(fs::exists(installer->parakeetModelFile()));
  host->tap(byId("hub.confirmParakeetReset"));
  // The confirmed reset undoes all three: the status, the switch and the file on disk.
  EXPECT_EQ(settings->localModels().parakeetMLXConfig->status, LocalModelStatus::notConfigured);
  EXPECT_FALSE(settings->localModels().parakeetMLXConfig->isEnabled);
  EXPECT_FALSE(fs::exists(installer->parakeetModelFile()));
}

// The Whisper card after a model was changed: every model file on disk is listed with its
// size and counted in "Storage used"; Delete asks, then removes that model only (the chosen
// one's record is cleared with it). A failed download says why, in the installer's words.
TEST_F(TranscriptionHub, TheWhisperCardListsEveryDownloadedModelAndSaysWhyADownloadFailed) {
  // Uses the real engine with a small test model, so a download becomes ready only if the file it
  // brought can be used.
  loader = platform::systemWhisperEngineLoader();
  std::ifstream in(testing::speechTestModel("whisper-test.bin"), std::ios::binary);
  const std::string model((std::istreambuf_iterator<char>(in)), {});
  modelHost.on("GET", "/ggml-tiny.bin", testing::Reply::text(200, model, "application/octet-stream"));
  modelHost.on("GET", "/ggml-base.bin", testing::Reply::text(200, model, "application/octet-stream"));
  // This one drops the connection, which gives the failed download for the last part of the test.
  modelHost.on("GET", "/ggml-small.bin", testing::Reply::resetConnection());
  show(TranscriptionAISettingsView{});
  // Chooses a model on the card, starts its download and waits for the installer. The button's
  // label carries the size, so only its beginning is matched.
  auto pick = [&](const std::string& raw) {
    host->select(byKind(NodeKind::Picker), raw);
    host->tap(byTextContaining("Download ("));
    settle(0);
  };
  pick("tiny");
  ASSERT_EQ(settings->localModels().whisperKitConfig->status, LocalModelStatus::ready) << host->dump();
  // Once a model is ready, the card has to be told that another one is wanted before the next
  // pick.
  host->tap(byText("Change Model"));
  pick("base");
  ASSERT_EQ(settings->localModels().whisperKitConfig->status, LocalModelStatus::ready) << host->dump();
  ASSERT_TRUE(host->exists(byId("whisperCard.downloaded.tiny")));
  ASSERT_TRUE(host->exists(byId("whisperCard.downloaded.base")));
  // Both names serve the same bytes, so two kept models make exactly twice the size. One times the
  // size would mean that changing the model had removed the first.
  EXPECT_EQ(installer->storageBytes(*settings), 2 * static_cast<std::int64_t>(model.size()));
  EXPECT_TRUE(host->exists(byText(LocalModelSettingsProvider::storageText(2 * static_cast<std::int64_t>(model.size())))));

  // The old model goes only once the user says so.
  host->tap(byId("whisperCard.delete.tiny"));
  auto ask = host->presentedAlert();
  ASSERT_TRUE(ask) << host->dump();
  EXPECT_EQ(ask->string(prop::title), "Delete Model?");
  // The question has to name the model it is about, as two are listed.
  EXPECT_NE(ask->string(prop::message).find("tiny"), std::string::npos) << ask->string(prop::message);
  EXPECT_TRUE(fs::exists(installer->modelFile(WhisperModel::tiny)));
  host->tap(byId("hub.confirmDeleteModel"));
  // The whole folder goes, not only the model file in it.
  EXPECT_FALSE(fs::exists(installer->modelFolder(WhisperModel::tiny)));
  EXPECT_FALSE(host->exists(byId("whisperCard.downloaded.tiny")));
  // `base` is the chosen model, so deleting `tiny` must leave its record alone.
  EXPECT_EQ(settings->localModels().whisperKitConfig->status, LocalModelStatus::ready) << "the chosen model stays";
  EXPECT_EQ(installer->storageBytes(*settings), static_cast<std::int64_t>(model.size()));

  // A download that fails shows its reason on the card, and base stays ready and in use.
  host->tap(byText("Change Model"));
  pick("small");
  // A failed change must not cost the user the model that works: status and selection still belong
  // to `base`.
  ASSERT_EQ(settings->localModels().whisperKitConfig->status, LocalModelStatus::ready);
  EXPECT_EQ(settings->localModels().whisperKitConfig->selectedModel, WhisperModel::base);
  ASSERT_TRUE(host->exists(byId("whisperCard.failure")));
  // The reason is headed by the model that failed, since the card's record still speaks of the
  // other one.
  EXPECT_TRUE(host->textOf(host->get(byId("whisperCard.failure"))).starts_with("small: ")) << host->dump();
  EXPECT_TRUE(host->exists(byTextContaining("Check the connection and download again"))) << host->dump();
  EXPECT_FALSE(host->exists(byText("Download failed. Click Download to try again.")));

  // The chosen model's Delete asks too, and clears its record.
  settings->localModels().whisperKitConfig.modify([](auto& c) {
    // Puts the record in a known state, so the deletion below surely hits the chosen model.
    c.selectedModel = WhisperModel::base;
    c.status = LocalModelStatus::ready;
  });
  host->pump();
  host->tap(byId("whisperCard.delete.base"));
  ASSERT_TRUE(host->presentedAlert());
  host->tap(byId("hub.confirmDeleteModel"));
  EXPECT_FALSE(fs::exists(installer->modelFolder(WhisperModel::base)));
  // Deleting the chosen model leaves nothing for the record to describe, unlike the deletion of
  // `tiny` above.
  EXPECT_EQ(settings->localModels().whisperKitConfig->status, LocalModelStatus::notConfigured);
  EXPECT_FALSE(host->exists(byId("whisperCard.downloaded")));
  // No model file remains, so the sum is zero and the line disappears.
  EXPECT_FALSE(host->exists(byId("hub.storageUsed")));
}

// ---- the add-local-model sheet ----

using AddLocalModel = EngineScreenFixture;

// The three kinds differ in address and default model only. The rest is shared: no key, no token,
// streaming on and a limit of 10 seconds.
TEST(AddLocalModelRules, TheThreeServerConfigurations) {
  struct Case {
    LocalProviderType type;
    const char* url;
    const char* model;
  };
  for (const Case& c : {Case{LocalProviderType::ollama, "http://localhost:11434", "llama3.2"},
                        Case{LocalProviderType::lmStudio, "http://localhost:1234", "local-model"},
                        Case{LocalProviderType::openAICompatible, "http://localhost:8080", "gpt-3.5-turbo"}}) {
    auto config = AddLocalModelSheet::serverConfiguration(c.type);
    EXPECT_EQ(config.provider, AIProvider::local);
    EXPECT_EQ(config.apiKey, "");
    EXPECT_EQ(config.usageCategories, std::set<ProviderUsageCategory>{ProviderUsageCategory::powerMode});
    // Stops the test when there is no local part, because the following lines read through it.
    ASSERT_TRUE(config.localConfig);
    EXPECT_EQ(config.localConfig->type, c.type);
    EXPECT_EQ(config.localConfig->baseURL, c.url);
    EXPECT_EQ(config.localConfig->defaultModel, std::optional<std::string>(c.model));
    EXPECT_EQ(config.localConfig->authToken, std::nullopt);
    EXPECT_TRUE(config.localConfig->streamingEnabled);
    EXPECT_EQ(config.localConfig->timeoutSeconds, 10);
  }
}

// The records are written by hand and the sheet redrawn, so each row's condition is tested apart
// from what a status pass would find.
TEST_F(AddLocalModel, RowsFollowTheEngineRecords) {
  // It is enough that a loader exists; the null pipeline is never used, as this test loads no
  // model.
  loader = platform::WhisperEngineLoader([](platform::WhisperEngineConfig) -> boost::asio::awaitable<std::unique_ptr<platform::WhisperPipeline>> {
    co_return nullptr;
  });
  // The sheet starts no status pass of its own, so none is waited for.
  show(AddLocalModelSheet{}, 0);
  // Searches the text of the whole tree; an empty result means that no wording from another
  // platform was found.
  EXPECT_EQ(orvale::testing::phoneWording(host->textOf(host->tree())), std::nullopt);
  // The Whisper row stays with a model ready: its screen changes the model or takes a file.
  struct Case {
    LocalModelStatus status;
    const char* badge;
  };
  for (const Case& c : {Case{LocalModelStatus::notConfigured, "RECOMMENDED"}, Case{LocalModelStatus::error, "RECOMMENDED"},
                        Case{LocalModelStatus::ready, "READY"}}) {
    auto w = settings->localModels().whisperKitConfig.get();
    w.status = c.status;
    settings->localModels().whisperKitConfig = w;
    host->pump();
    ASSERT_TRUE(host->exists(byId("addLocalModel.whisper"))) << platform::rawValue(c.status);
    EXPECT_NE(host->textOf(host->get(byId("addLocalModel.whisper"))).find(c.badge), std::string::npos) << platform::rawValue(c.status);
  }
  struct Intelligence {
    bool available, enabled, row;
  };
  // The row is there only while something is left to do: the model can be used and is not yet
  // switched on. Available and enabled together hide it, as does a model that is not available.
  for (const Intelligence& c : {Intelligence{false, false, false}, Intelligence{true, true, false}, Intelligence{true, false, true}}) {
    // The record takes enabled first and available second, the reverse of the table's columns, so
    // the two arguments are swapped on purpose.
    settings->localModels().appleIntelligenceConfig = AppleIntelligenceConfig{c.enabled, c.available, std::nullopt};
    host->pump();
    EXPECT_EQ(host->exists(byId("addLocalModel.intelligence")), c.row) << c.available << c.enabled;
  }
  EXPECT_TRUE(host->exists(byId("addLocalModel.translation")));
  // The OpenAI-compatible row shows the Ollama symbol.
  EXPECT_EQ(host->findAll(bySymbol("desktopcomputer")).size(), 2u);
}

// Save tests the server first (one that cannot be reached, as here, is kept as not connected),
// so each step waits for the check's answer.
TEST_F(AddLocalModel, ASaveClosesTheSheetAndASecondServerAsksFirst) {
  // Set by the replaced dismiss action below. The sheet is the host's root here, so dismissing is
  // recorded instead of removing it, and the test can go on using the same sheet for a second
  // server.
  bool dismissed = false;
  show(AddLocalModelSheet{}, 0);
  // Has to follow `show`, which creates the host whose environment is changed here.
  host->runtime().environment().dismiss = [&] { dismissed = true; };
  HapticRecorder haptics;
  host->tap(byId("addLocalModel.server.lmStudio"));
  EXPECT_EQ(haptics.events().size(), 1u);
  ASSERT_TRUE(host->exists(byId("providerEditor.save"))) << host->dump();
  host->tap(byId("providerEditor.save"));
  // Waits for both results, because a stored server with an open sheet would be half of the job.
  ASSERT_TRUE(until([&] { return settings->providers().configuredAIProviders->size() == 1u && dismissed; })) << host->dump();
  EXPECT_EQ(settings->providers().configuredAIProviders->front().localConfig->type, LocalProviderType::lmStudio);
  EXPECT_EQ(settings->providers().configuredAIProviders->front().localConfig->baseURL, "http://localhost:1234");

  // A second server: the stored address is shown, Cancel returns to the editor, Replace updates.
  dismissed = false;
  host->tap(byId("addLocalModel.server.ollama"));
  // This save has to stop at a question, as one server is already stored.
  host->tap(byId("providerEditor.save"));
  ASSERT_TRUE(until([&] { return host->presentedAlert().has_value(); })) << host->dump();
  auto alert = host->presentedAlert();
  EXPECT_EQ(alert->string(prop::title), "Replace Self-Hosted Server?");
  // The address shown is that of the server about to be lost, not of the new one.
  EXPECT_EQ(alert->string(prop::message), "http://localhost:1234");
  host->tap(byId("addLocalModel.keep"));
  EXPECT_FALSE(host->presentedAlert());
  EXPECT_TRUE(host->exists(byId("providerEditor.save"))) << "back in the editor";
  // Keeping the old server must leave the sheet open, so the user can still change the entry.
  EXPECT_FALSE(dismissed);
  // The second save tests the server again before it asks, hence another wait for the alert.
  host->tap(byId("providerEditor.save"));
  ASSERT_TRUE(until([&] { return host->presentedAlert().has_value(); })) << host->dump();
  host->tap(byId("addLocalModel.replace"));
  // The count stays at 1 while the type changes, which tells a replacement from an addition.
  ASSERT_TRUE(until([&] {
    return dismissed && settings->providers().configuredAIProviders->size() == 1u &&
           settings->providers().configuredAIProviders->front().localConfig->type == LocalProviderType::ollama;
  })) << host->dump();
}

// ---- on-device Whisper ----

using WhisperSetup = EngineScreenFixture;

// The generation is passed in, so the result does not depend on the machine that runs the test. Of
// the large models only `largeV3Turbo` carries no warning, and it is also the recommended one.
TEST(WhisperSetupRules, DecorationsAtGenerationFifteen) {
  EXPECT_EQ(recommendedWhisperModel(15), WhisperModel::largeV3Turbo);
  struct Case {
    WhisperModel model;
    const char* warning;  // "" none
  };
  for (const Case& c : {Case{WhisperModel::tinyEn, ""}, Case{WhisperModel::tiny, ""}, Case{WhisperModel::base, ""}, Case{WhisperModel::small, ""},
                        Case{WhisperModel::medium, ""}, Case{WhisperModel::large, "orange"}, Case{WhisperModel::largeV2, "orange"},
                        Case{WhisperModel::largeV3, "yellow"}, Case{WhisperModel::largeV3Turbo, ""}}) {
    auto w = ModelSelectionRow::speedWarning(c.model, 15);
    // An empty string in the table stands for no warning; the other branch makes sure there is one
    // before it reads the colour.
    if (std::string(c.warning).empty()) EXPECT_FALSE(w) << displayName(c.model);
    else {
      ASSERT_TRUE(w) << displayName(c.model);
      EXPECT_EQ(w->color, Color::named(c.warning)) << displayName(c.model);
    }
  }
  // The unit is chosen from the exact byte count, not from the rounded number: 1'048'576'000 is
  // 1000 times 1'048'576, and one byte less still prints as "1000 MB".
  EXPECT_EQ(WhisperKitSetupView::formatBytes(1'048'576'000 - 1), "1000 MB");
  EXPECT_EQ(WhisperKitSetupView::formatBytes(1'048'576'000), "1.0 GB");
}

// With the loader left empty, the models are listed with their badges, but nothing may offer a
// download that no engine could use.
TEST_F(WhisperSetup, WithoutAnEngineTheReasonAndNoDownload) {
  show(WhisperKitSetupView{});
  EXPECT_EQ(host->findAll(byText("RECOMMENDED")).size(), 1u);
  // A fresh home: the recommended model is the hub's card's default, where this view starts.
  const auto recommended = host->get(byId("whisperSetup.model.large-v3-turbo"));
  EXPECT_NE(host->textOf(recommended).find("RECOMMENDED"), std::string::npos);
  EXPECT_EQ(settings->localModels().whisperKitConfig->selectedModel, WhisperModel::largeV3Turbo);
  EXPECT_EQ(host->findAll(byText("EN")).size(), 1u);
  // Three rows are warned about, the same number as in the table of the rules above.
  EXPECT_EQ(host->findAll(byId("whisperSetup.warning")).size(), 3u);
  EXPECT_TRUE(host->exists(byText("No on-device Whisper engine is installed")));
  EXPECT_FALSE(host->exists(byId("whisperSetup.download")));
  EXPECT_FALSE(host->exists(bySectionFooterContaining("read from")));
  EXPECT_EQ(settings->localModels().whisperKitConfig->status, LocalModelStatus::notAvailable);
}

// Separates three moments that are easy to mix up: choosing a model, starting its download, and
// the model becoming ready. Only the second changes the stored selection, and only the third
// brings the storage and switch sections.
TEST_F(WhisperSetup, SelectionIsStoredOnlyWhenADownloadStartsAndReadySectionsFollow) {
  loader = platform::WhisperEngineLoader([](platform::WhisperEngineConfig) -> boost::asio::awaitable<std::unique_ptr<platform::WhisperPipeline>> {
    // A pipeline that ignores its configuration and transcribes nothing: the test needs an engine
    // that loads, not one that works.
    struct Pipe final : platform::WhisperPipeline {
      const platform::WhisperTokenizer* tokenizer() const override { return nullptr; }
      boost::asio::awaitable<std::vector<platform::WhisperResult>> transcribe(std::string, platform::WhisperDecodingOptions) override {
        co_return std::vector<platform::WhisperResult>{};
      }
    };
    co_return std::make_unique<Pipe>();
  });
  std::ifstream in(testing::speechTestModel("whisper-test.bin"), std::ios::binary);
  const std::string model((std::istreambuf_iterator<char>(in)), {});
  modelHost.on("GET", "/ggml-base.bin", testing::Reply::text(200, model, "application/octet-stream"));
  show(WhisperKitSetupView{});
  // Asked from the installer, which exists only after `show`, so the test does not repeat the
  // folder's layout.
  const fs::path folder = installer->modelFolder(WhisperModel::base);
  HapticRecorder haptics;
  host->tap(byId("whisperSetup.model.base"));
  EXPECT_EQ(haptics.events().size(), 1u);
  EXPECT_EQ(settings->localModels().whisperKitConfig->selectedModel, WhisperModel::largeV3Turbo) << "choosing stores nothing";
  EXPECT_TRUE(host->exists(bySectionFooterContaining("Models are downloaded from Hugging Face. Download size: ")));
  EXPECT_TRUE(host->exists(byId("whisperSetup.chooseFile")));
  EXPECT_FALSE(host->exists(byText("Storage Used")));
  host->tap(byId("whisperSetup.download"));
  // Checked before settling: the selection is stored as the download starts, not when it ends.
  EXPECT_EQ(settings->localModels().whisperKitConfig->selectedModel, WhisperModel::base);
  settle(0);
  ASSERT_EQ(settings->localModels().whisperKitConfig->status, LocalModelStatus::ready) << host->dump();
  EXPECT_EQ(modelHost.requests().size(), 1u);
  EXPECT_EQ(fs::file_size(folder / "ggml-base.bin"), model.size());
  // The record keeps the size of what really arrived, here that of the small test file.
  EXPECT_EQ(settings->localModels().whisperKitConfig->downloadedBytes, static_cast<std::int64_t>(model.size()));
  EXPECT_TRUE(host->exists(byId("whisperSetup.ready")));
  EXPECT_TRUE(host->exists(byText("Storage Used")));
  EXPECT_TRUE(host->exists(byId("whisperSetup.enabled")));
  host->toggle(byId("whisperSetup.enabled"), true);
  EXPECT_TRUE(settings->localModels().whisperKitConfig->isEnabled);
  // Another model chosen: the ready one stays in use until it is ready; the ready one is "Use".
  host->tap(byId("whisperSetup.model.tiny"));
  EXPECT_TRUE(host->exists(bySectionFooterContaining("base stays in use until tiny is ready.")));
  EXPECT_TRUE(host->exists(byText("Download Model")));
  fs::create_directories(installer->modelFolder(WhisperModel::small));
  // The file is put in place behind the screen's back, so that `small` is found on disk without a
  // download; the button then offers to use it.
  fs::copy_file(folder / "ggml-base.bin", installer->modelFile(WhisperModel::small));
  host->tap(byId("whisperSetup.model.small"));
  EXPECT_TRUE(host->exists(byText("Use Model"))) << host->dump();
  EXPECT_TRUE(host->exists(byText("small is on this computer")));
  // Goes back to `base`, the model in use, so that the deletion is about that one.
  host->tap(byId("whisperSetup.model.base"));
  host->tap(byId("whisperSetup.delete"));
  host->tap(byId("whisperSetup.confirmDelete"));
  // With the model in use gone, the record falls back to its starting status.
  EXPECT_EQ(settings->localModels().whisperKitConfig->status, LocalModelStatus::notConfigured);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(host->exists(byText("Storage Used")));
}

// ---- offline translation ----

using TranslationSetup = EngineScreenFixture;

// Pins the singular and the point where the unit changes from MB to GB.
TEST(TranslationSetupRules, CountsAndTotals) {
  EXPECT_EQ(AppleTranslationSetupView::languageCountLabel(1), "1 language");
  EXPECT_EQ(AppleTranslationSetupView::languageCountLabel(2), "2 languages");
  struct Case {
    std::int64_t megabytes;
    const char* text;
  };
  for (const Case& c : {Case{999, "999 MB"}, Case{1000, "1.0 GB"}, Case{2048, "2.0 GB"}}) {
    AppleTranslationConfig config;
    // The total is split over two entries to test the sum: 1000 MB becomes 524'288'000 bytes each.
    // Halving loses nothing, as 1'048'576 is even.
    config.downloadedLanguages = {{Language::english, c.megabytes * 1'048'576 / 2, true}, {Language::spanish, c.megabytes * 1'048'576 / 2, true}};
    EXPECT_EQ(AppleTranslationSetupView::totalStorageFormatted(config), c.text);
  }
}

// Shows the screen before and after a pair is installed, then adds an entry by hand that is not a
// system one, which the installed packages never give here.
TEST_F(TranslationSetup, EmptyListThenTheInstalledPairAsSystemEntries) {
  show(AppleTranslationSetupView{});
  EXPECT_TRUE(host->exists(byId("translation.empty")));
  EXPECT_FALSE(host->exists(byText("Downloaded Languages")));
  EXPECT_FALSE(host->exists(byText("Storage")));
  EXPECT_TRUE(host->exists(byText("Install the Debian package apertium")));
  EXPECT_TRUE(host->exists(byText("Language packs are Debian packages; install or remove them with your system's package manager.")));

  installPair("apertium-eng-spa", "eng-spa");
  // The list is brought up to date when the screen appears, so it has to appear anew in a fresh
  // host to notice the package.
  host.reset();
  show(AppleTranslationSetupView{});
  // One pair brings two languages: `eng-spa` gives the entries "en" and "es".
  ASSERT_EQ(settings->localModels().appleTranslationConfig->downloadedLanguages.size(), 2u);
  EXPECT_TRUE(host->exists(byId("translation.language.en")));
  EXPECT_TRUE(host->exists(byId("translation.language.es")));
  EXPECT_EQ(host->findAll(byText("SYSTEM")).size(), 2u);
  EXPECT_FALSE(host->exists(byId("translation.delete.en"))) << "a system entry has no swipe";
  EXPECT_TRUE(host->exists(byText("2 languages")));
  EXPECT_EQ(orvale::testing::phoneWording((*host).textOf((*host).tree())), std::nullopt);

  // A removable entry asks first, then goes.
  auto config = settings->localModels().appleTranslationConfig.get();
  // The last value marks it as removable; 73 times 1'048'576 bytes is what the question below
  // prints as "73 MB".
  config.downloadedLanguages.push_back({Language::german, 73 * 1'048'576, false});
  settings->localModels().appleTranslationConfig = config;
  host->pump();
  ASSERT_TRUE(host->exists(byId("translation.delete.de")));
  host->tap(byId("translation.delete.de"));
  auto alert = host->presentedAlert();
  // Until the alert is confirmed the entry is still stored, and the test needs the alert before it
  // reads the message.
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->string(prop::message), "This will remove German and free up 73 MB of storage.");
  host->tap(byId("translation.confirmDelete"));
  // The two system entries are left, so only the chosen language was removed.
  EXPECT_EQ(settings->localModels().appleTranslationConfig->downloadedLanguages.size(), 2u);
}

// Covers the sheet's sections, its search, and a tap that looks at the packages again, once with
// the language's package installed and once without.
TEST_F(TranslationSetup, AddSheetSectionsSearchAndARecheckOnTap) {
  show(AddTranslationLanguageSheet{});
  EXPECT_TRUE(host->exists(byText("Popular")));
  EXPECT_TRUE(host->exists(byText("All Languages")));
  EXPECT_TRUE(host->exists(byText("Install the Debian package apertium-eng-spa")));
  EXPECT_FALSE(host->isEnabled(host->get(byId("addLanguage.row.ja")))) << "no package serves it";
  EXPECT_TRUE(host->exists(byText("Not available offline")));

  struct Search {
    const char* text;
    std::vector<Language> found;
  };
  // Upper case finds lower-case names, and "zh" finds nothing because codes are not searched. For
  // "an" the table's list is not the expected result: many names hold it, so only a minimum is
  // checked.
  for (const Search& s : {Search{"ARAB", {Language::arabic, Language::egyptianArabic}}, Search{"zh", {}}, Search{"an", {}}}) {
    auto found = AddTranslationLanguageSheet::availableLanguages(AppleTranslationConfig{}, s.text);
    if (std::string(s.text) == "an") {
      EXPECT_GT(found.size(), 3u);
      continue;
    }
    EXPECT_EQ(found, s.found) << s.text;
  }
  // The same search through the field: results take the place of the sections, and rows that do
  // not match are gone.
  ASSERT_TRUE(host->type(byKind(NodeKind::TextField), "arab"));
  EXPECT_FALSE(host->exists(byText("Popular")));
  EXPECT_TRUE(host->exists(byText("Results")));
  EXPECT_TRUE(host->exists(byId("addLanguage.row.arz")));
  EXPECT_FALSE(host->exists(byId("addLanguage.row.en")));
  // Clears the search, so that the rows tapped below are listed again.
  ASSERT_TRUE(host->type(byKind(NodeKind::TextField), ""));

  // A pair installed while the sheet is open appears after a tap.
  installPair("apertium-eng-spa", "eng-spa");
  HapticRecorder haptics;
  // Read before the tap and passed to `settle`, so the pass that the tap starts is counted even if
  // it begins at once.
  int begun = packages.stampReads;
  host->tap(byId("addLanguage.row.en"));
  settle(1, begun);
  // Tapping one language records both sides of its pair.
  EXPECT_EQ(settings->localModels().appleTranslationConfig->downloadedLanguages.size(), 2u);
  // A recorded language is no longer offered.
  EXPECT_FALSE(host->exists(byId("addLanguage.row.en")));
  // Guards the two lines below, which read the last event.
  ASSERT_FALSE(haptics.events().empty());
  EXPECT_EQ(haptics.events().back().kind, "notification");
  EXPECT_EQ(haptics.events().back().style, "success");
  // A tap on a language its package does not bring yet ends in the error haptic.
  begun = packages.stampReads;
  // No package for French was scripted, so the check runs and finds nothing new to record.
  host->tap(byId("addLanguage.row.fr"));
  settle(1, begun);
  EXPECT_EQ(haptics.events().back().style, "error");
}

// ---- the on-device language model ----

using IntelligenceSetup = EngineScreenFixture;

// The first block shows what the status pass finds on its own; after that, records are written by
// hand to prove that the screen draws them as stored.
TEST_F(IntelligenceSetup, ThreeStatesFromTheStoredValue) {
  show(AppleIntelligenceSetupView{});
  EXPECT_TRUE(host->exists(byText("Not Available")));
  EXPECT_TRUE(host->exists(byText("No on-device language model is installed")));
  EXPECT_EQ(host->findAll(byId("intelligence.requirement")).size(), 1u);
  EXPECT_TRUE(host->exists(bySymbol("xmark.circle")));
  EXPECT_FALSE(host->exists(byText("Capabilities")));

  // The pass stores what the engine says; a stored record is drawn as it stands.
  struct State {
    AppleIntelligenceConfig config;
    bool capabilities, status;
    std::string reason;
  };
  // The record's order is enabled, available, reason. The states are not available, available and
  // on, and available but off. The first has an empty reason, which has to be drawn empty and not
  // replaced by a default text.
  for (const State& s : {State{{false, false, std::string("")}, false, false, ""}, State{{true, true, std::nullopt}, true, true, ""},
                         State{{false, true, std::nullopt}, true, false, ""}}) {
    settings->localModels().appleIntelligenceConfig = s.config;
    host->pump();
    EXPECT_EQ(host->exists(byText("Capabilities")), s.capabilities);
    EXPECT_EQ(host->exists(byId("intelligence.ready")), s.status);
    // The reason belongs to the unavailable state only, so it is not looked up in the other two.
    if (!s.config.isAvailable) EXPECT_EQ(host->textOf(host->get(byId("intelligence.reason"))), "");
  }
  // Starts from the loop's last state, available but off. Comparing the whole record shows that
  // the switch changed nothing besides `isEnabled`.
  host->toggle(byId("intelligence.enabled"), true);
  EXPECT_EQ(settings->localModels().appleIntelligenceConfig.get(), (AppleIntelligenceConfig{true, true, std::nullopt}));
  EXPECT_TRUE(host->exists(byId("intelligence.ready")));
}

}  // namespace
}  // namespace orvale
