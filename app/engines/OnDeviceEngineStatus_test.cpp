/*
 * Runs status passes against a temporary settings home and scripted package and translator
 * doubles, then compares the stored records with the expected ones. A test builds the objects with
 * make(), changes the doubles, lets refresh() pump one pass through the shared loop, and reads the
 * record back. The doubles' package stamp links a change to the next pass: install() and
 * uninstall() raise it, and an unforced pass with an equal stamp asks nothing. Two further tests
 * use the packages of the machine itself and skip when the English-Spanish pair is absent. The
 * last group checks how the Whisper record follows the installer and the model folder.
 */
#include "app/engines/OnDeviceEngineStatus.h"

#include "app/dictation/DictationTestSupport.h"
#include "app/engines/EngineTestSupport.h"
#include "app/engines/LocalTranslationManager.h"
#include "app/dictation/ProviderFactory.h"
#include "tests/support/TestLoop.h"
#include "app/engines/WhisperModelInstaller.h"
#include "app/persistence/SharedSettingsTestSupport.h"
#include "app/persistence/LocalModelSettingsStore.h"
#include "app/persistence/ProviderSettingsStore.h"
#include "app/persistence/SharedSettings.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fstream>
#include <map>
#include <set>

namespace orvale {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Creates the missing parent folders first, since ofstream does not. The temporary stream closes
// at the end of its statement, so the content is on disk when this returns, and binary mode keeps
// the file size equal to content.size(), on which the byte counts below depend.
void writeEngineFile(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

using testing::pumpEngineLoop;
using testing::ScriptedPackages;
using testing::ScriptedTranslator;
using UnavailableModel = testing::UnavailableLanguageModel;

// One loop for every test here, alive until the process ends: a pool thread that has just
// resumed a pass on it may still be letting go of its executor when a test is over.
boost::asio::io_context& engineTestLoop() {
  static boost::asio::io_context loop;
  return loop;
}

// Member order is part of the setup: the status object holds raw pointers to the doubles and the
// installer, and reverse destruction removes it first. The status and installer stay null until
// make() runs, so a test calls that before anything else that uses them.
struct EngineStatusFixture : ::testing::Test {
  testing::SettingsHome home;
  std::unique_ptr<SharedSettings> settings = home.open();
  boost::asio::io_context& io = engineTestLoop();
  ScriptedPackages packages;
  ScriptedTranslator translator;
  UnavailableModel model;
  fs::path packageRoot = home.home.path() / "packages";
  fs::path modes = packageRoot / "modes";
  // Left empty, this means that no Whisper engine exists. WhisperInstall fills it before make(),
  // because make() hands it to the installer.
  std::optional<platform::WhisperEngineLoader> loader;
  std::unique_ptr<WhisperModelInstaller> installer;
  std::unique_ptr<OnDeviceEngineStatus> status;

  void make() {
    WhisperModelInstaller::Dependencies deps{loader, home.home.path() / "support", io.get_executor(), nullptr};
    // Nothing here downloads (WhisperModelInstaller_test does): a run that starts one meets a
    // closed port of this machine.
    deps.sources = [](WhisperModel m) {
      SpeechModelSource source;
      // The address ends in the same name the file gets; the base model, for example, gives
      // ggml-base.bin for both.
      source.url = "http://127.0.0.1:9/ggml-" + std::string(platform::rawValue(m)) + ".bin";
      source.fileName = "ggml-" + std::string(platform::rawValue(m)) + ".bin";
      return source;
    };
    // The installer has to exist before the status object, which receives its raw pointer.
    installer = std::make_unique<WhisperModelInstaller>(std::move(deps));
    status = std::make_unique<OnDeviceEngineStatus>(
        OnDeviceEngineStatus::Dependencies{&packages, &translator, &model, installer.get(), modes});
  }
  // A package with these modes and files of these sizes.
  void install(const std::string& package, std::vector<std::string> pairModes, std::vector<std::size_t> sizes) {
    // The package lock is held for the whole change, so a pass on a pool thread cannot see half a
    // package. The translator's lock is taken inside it; code that needs both must keep this order
    // to avoid a deadlock.
    platform::MutexLock lock(packages.mutex);
    packages.statuses[package] = "install ok installed";
    for (auto& m : pairModes) {
      // Each mode file holds the four bytes of "mode" and is listed among the package's files, so
      // it counts toward the package size. The entry in owned is what ties the mode to an
      // installed package.
      const fs::path file = modes / (m + ".mode");
      writeEngineFile(file, "mode");
      packages.owned[file] = {package};
      packages.fileLists[package].push_back(file);
      platform::MutexLock engine(translator.mutex);
      // The optional is dereferenced directly, so callers must pass mode names that fromMode
      // accepts.
      translator.pairs.push_back(*platform::TranslationPair::fromMode(m));
    }
    // Writes data0, data1 and so on with exactly the requested lengths, so a test can work out a
    // package's size by hand.
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const fs::path file = packageRoot / package / ("data" + std::to_string(i));
      writeEngineFile(file, std::string(sizes[i], 'x'));
      packages.fileLists[package].push_back(file);
    }
    packages.fileLists[package].push_back(packageRoot / package);  // a folder counts nothing
    // Without a new stamp the next unforced pass would take the database as unchanged and miss
    // this package.
    ++packages.stamp;
  }
  // Changes the status to dpkg's state for a removed package whose configuration files remain.
  // Files, owners and engine pairs stay as they were, so the languages must disappear because of
  // the status alone.
  void uninstall(const std::string& package) {
    platform::MutexLock lock(packages.mutex);
    packages.statuses[package] = "deinstall ok config-files";
    ++packages.stamp;
  }
  // Spawns the pass on the shared loop and pumps until the completion handler runs, which happens
  // on a return and on an exception alike. The handler writes to a local, so the pump must not end
  // before it. A fatal assertion here leaves this helper, not the calling test.
  void refresh(bool force = false) {
    bool done = false;
    boost::asio::co_spawn(io, status->refresh(*settings, force), [&](std::exception_ptr) { done = true; });
    ASSERT_TRUE(pumpEngineLoop(io, [&] { return done; }));
  }
  // Returns the entries in stored order, so comparisons check position as well as size. It also
  // expects each entry to be marked as a system one.
  std::vector<std::pair<Language, std::int64_t>> recorded() {
    std::vector<std::pair<Language, std::int64_t>> out;
    for (auto& l : settings->localModels().appleTranslationConfig->downloadedLanguages) {
      EXPECT_TRUE(l.isSystem);
      out.emplace_back(l.language, l.sizeBytes);
    }
    return out;
  }
};

// ---- offline translation ----

using OfflineTranslationStatus = EngineStatusFixture;

TEST_F(OfflineTranslationStatus, RecordsTheLanguagesOfInstalledPackagesOnly) {
  make();
  packages.setStatus("apertium", "install ok installed");
  // mode + mode + 1000 + 3001 bytes: 4009, split between English and Spanish.
  install("apertium-eng-spa", {"eng-spa", "spa-eng", "spa-eng_US"}, {1000, 3001});
  // A pair whose second language the system does not know records nothing.
  install("apertium-rus-ukr", {"rus-ukr"}, {500});
  // A mode that no installed package owns (left behind by a removal) counts for nothing.
  {
    platform::MutexLock lock(translator.mutex);
    translator.pairs.push_back(*platform::TranslationPair::fromMode("fra-spa"));
  }
  refresh();
  // Three mode files of 4 bytes plus 1000 and 3001 make 4013. Halving leaves one odd byte, which
  // goes to English: 2007 for English and 2006 for Spanish.
  const std::int64_t engSpa = 4 + 4 + 4 + 1000 + 3001;
  EXPECT_EQ(recorded(), (std::vector<std::pair<Language, std::int64_t>>{{Language::english, engSpa / 2 + engSpa % 2},
                                                                         {Language::spanish, engSpa / 2}}));
  EXPECT_TRUE(settings->localModels().isAppleTranslationEnabled());
  EXPECT_EQ(status->translationReason.get(), std::nullopt);
  EXPECT_EQ(settings->localModels().localModelStorageBytes(), 0) << "system entries are not the app's storage";

  // A pair installed while the app runs is appended; the stored order stays.
  install("apertium-fr-es", {"fr-es", "es-fr"}, {2000});
  // No force is needed, because install() raised the stamp.
  refresh();
  ASSERT_EQ(settings->localModels().appleTranslationConfig->downloadedLanguages.size(), 3u);
  EXPECT_EQ(settings->localModels().appleTranslationConfig->downloadedLanguages[2].language, Language::french);
  const std::int64_t frEs = 4 + 4 + 2000;
  // The second package has 4 + 4 + 2000 = 2008 bytes, so Spanish holds 2006 + 1004 = 3010.
  EXPECT_EQ(settings->localModels().appleTranslationConfig->downloadedLanguages[1].sizeBytes, engSpa / 2 + frEs / 2)
      << "Spanish holds its halves of both packages";

  // A removed package drops the languages no other package serves.
  uninstall("apertium-eng-spa");
  refresh();
  // Spanish survives with the 1004 bytes of the French pair alone. It precedes French because it
  // stood earlier in the stored record.
  EXPECT_EQ(recorded(), (std::vector<std::pair<Language, std::int64_t>>{{Language::spanish, frEs / 2},
                                                                         {Language::french, frEs / 2 + frEs % 2}}));
}

TEST_F(OfflineTranslationStatus, WithoutTheEngineNothingIsAvailableAndTheReasonSaysWhatToInstall) {
  make();
  // Only the pair package gets a status here; the engine package has none. An installed pair
  // therefore yields no languages until the engine is there too.
  install("apertium-eng-spa", {"eng-spa"}, {10});
  refresh();
  EXPECT_FALSE(settings->localModels().appleTranslationConfig->isAvailable);
  EXPECT_TRUE(settings->localModels().appleTranslationConfig->downloadedLanguages.empty());
  EXPECT_EQ(status->translationReason.get(), std::optional<std::string>("Install the Debian package apertium"));
  EXPECT_FALSE(settings->localModels().isAppleTranslationEnabled());
}

TEST_F(OfflineTranslationStatus, APassIsSkippedWhileThePackageDatabaseIsUnchanged) {
  make();
  packages.setStatus("apertium", "install ok installed");
  install("apertium-eng-spa", {"eng-spa"}, {10});
  // The first pass has no earlier stamp to compare with, so it asks the packages even without
  // force.
  refresh();
  EXPECT_EQ(packages.scanCount(), 1);
  int writes = 0;
  // Connected after the first pass has written its record, so the count covers only the skipped
  // pass and the forced one. The forced pass scans again but finds the same languages and sizes.
  platform::ScopedConnection counting = settings->localModels().appleTranslationConfig.didChange().connect([&](const auto&) { ++writes; });
  refresh();
  EXPECT_EQ(packages.scanCount(), 1);
  refresh(true);
  EXPECT_EQ(packages.scanCount(), 2);
  EXPECT_EQ(writes, 0) << "an unchanged record is not written again";
}

TEST(OfflineTranslationMerge, StoredEntriesKeepTheirPlaceAndUnservedOnesGo) {
  AppleTranslationConfig stored;
  stored.downloadedLanguages = {{Language::spanish, 1, true}, {Language::german, 70 << 20, false}, {Language::english, 2, true}};
  OnDeviceEngineStatus::TranslationInventory found{true, {{Language::english, 5, true}, {Language::french, 6, true}, {Language::spanish, 7, true}}};
  // Spanish stays first and takes the new size 7, German goes although it was a download and not a
  // system entry, English keeps its place after Spanish with size 5, and French is appended. The
  // order of the inventory matters only for new entries.
  auto merged = OnDeviceEngineStatus::merged(stored, found);
  EXPECT_EQ(merged.downloadedLanguages, (std::vector<DownloadedTranslationLanguage>{
                                            {Language::spanish, 7, true}, {Language::english, 5, true}, {Language::french, 6, true}}));
  EXPECT_EQ(OnDeviceEngineStatus::debianPackage(Language::italian), std::optional<std::string_view>("apertium-spa-ita"));
  EXPECT_EQ(OnDeviceEngineStatus::debianPackage(Language::japanese), std::nullopt);
}

// The good names cover digits, plus signs and dots. The bad ones cover the empty name, a single
// character, a leading dash that a command would read as an option, capitals, spaces and
// separators.
TEST(PackageQueriesNames, OnlyDebianNamesReachTheQuery) {
  for (auto good : {"apertium", "apertium-eng-spa", "libc6", "g++-12", "lib.x"}) EXPECT_TRUE(PackageQueries::isPackageName(good)) << good;
  for (auto bad : {"", "a", "-L", "--admindir=/tmp", "Apertium", "apertium eng", "a/b", "a;b"})
    EXPECT_FALSE(PackageQueries::isPackageName(bad)) << bad;
}

// The machine's own packages: the bootstrap installs apertium-eng-spa.
TEST(OfflineTranslationOnThisMachine, TheInstalledPairIsRecordedWithItsPackageSize) {
  DpkgPackageQueries dpkg;
  if (!dpkg.isInstalled("apertium-eng-spa")) GTEST_SKIP() << "apertium-eng-spa is not installed here";
  platform::ApertiumTranslationEngine engine;
  UnavailableModel model;
  // The scan is called directly and needs neither a settings store nor a loop. The installer may
  // be null because no Whisper update runs here.
  OnDeviceEngineStatus status({&dpkg, &engine, &model, nullptr, "/usr/share/apertium/modes"});
  auto inventory = status.scanTranslation();
  EXPECT_TRUE(inventory.engineInstalled);
  // Starting at -1 keeps a language that is absent distinct from one recorded with zero bytes; the
  // assertions below reject both.
  std::int64_t english = -1, spanish = -1;
  for (auto& l : inventory.languages) {
    if (l.language == Language::english) english = l.sizeBytes;
    if (l.language == Language::spanish) spanish = l.sizeBytes;
  }
  std::int64_t packageBytes = 0;
  // symlink_status does not follow links, so links and folders add nothing and a file reached
  // through a link is not counted twice.
  for (auto& f : dpkg.files("apertium-eng-spa"))
    if (fs::is_regular_file(fs::symlink_status(f))) packageBytes += static_cast<std::int64_t>(fs::file_size(f));
  ASSERT_GT(english, 0);
  ASSERT_GT(spanish, 0);
  // The sum equals this package's size only when no other package adds a share to either language.
  // The three named pairs all include Spanish.
  if (!dpkg.isInstalled("apertium-fr-es") && !dpkg.isInstalled("apertium-es-pt") && !dpkg.isInstalled("apertium-spa-ita"))
    EXPECT_EQ(english + spanish, packageBytes);
}

// Nothing set by hand: the pass records the machine's pair, and a dictation's translation then
// goes through the factory to the on-device engine.
TEST(OfflineTranslationOnThisMachine, TheRecordedPairTranslatesThroughTheFactory) {
  DpkgPackageQueries dpkg;
  if (!dpkg.isInstalled("apertium-eng-spa")) GTEST_SKIP() << "apertium-eng-spa is not installed here";
  testing::TestLoop loop;
  testing::DictationSettings d;
  auto& s = *d.settings;
  UnavailableModel model;
  OnDeviceEngineStatus status({&dpkg, &platform::TranslationEngine::system(), &model, nullptr, "/usr/share/apertium/modes"});
  // Waiting on the future makes sure the record is written before the factory reads the settings.
  loop.start(status.refresh(s, true)).get();
  ASSERT_TRUE(s.localModels().isAppleTranslationEnabled());
  auto manager = std::make_unique<LocalTranslationManager>(loop.executor());
  auto host = loop.run([&] { return std::make_unique<TranslationTaskHost>(*manager, platform::TranslationEngine::system(), loop.executor()); });
  s.providers().selectedTranslationProvider = AIProvider::local;
  auto context = ConversationContext::empty();
  // The override on the active context names the on-device translation model explicitly; the
  // context must also be stored and made active for it to apply.
  context.translationProviderOverride = ProviderSelection{ProviderType::local(LocalModelType::appleTranslation), std::nullopt};
  s.contexts = {context};
  s.activeContextId = context.id;
  ProviderEndpoints e;
  e.translationManager = manager.get();
  ProviderFactory factory(s, e);
  auto provider = factory.createEffectiveTranslationProvider();
  ASSERT_TRUE(provider);
  EXPECT_EQ(loop.start(provider->translate("Hello, my friend.", Language::english, Language::spanish)).get(), "Hola, mi amigo.");
  // The host was built with a reference to the manager, so it goes first, and both are released on
  // the loop they work on.
  loop.run([&] {
    host.reset();
    manager.reset();
  });
}

// ---- the on-device language model and the Whisper record ----

using EngineRecords = EngineStatusFixture;

TEST_F(EngineRecords, TheLanguageModelsReasonIsStoredAndItsSwitchKept) {
  make();
  settings->localModels().appleIntelligenceConfig = AppleIntelligenceConfig{true, true, std::nullopt};
  status->updateLanguageModel(*settings);
  // The first field is the user's switch and stays true. The second turns false because the model
  // is unavailable, and the third receives the reason.
  EXPECT_EQ(settings->localModels().appleIntelligenceConfig.get(),
            (AppleIntelligenceConfig{true, false, std::string("No on-device language model is installed")}));
}

TEST_F(EngineRecords, WithoutAnEngineWhisperIsNotAvailableAndNothingStarts) {
  make();
  auto c = settings->localModels().whisperKitConfig.get();
  c.isEnabled = true;
  settings->localModels().whisperKitConfig = c;
  status->updateWhisper(*settings);
  EXPECT_EQ(settings->localModels().whisperKitConfig->status, LocalModelStatus::notAvailable);
  EXPECT_TRUE(settings->localModels().whisperKitConfig->isEnabled);
  std::set<LocalModelStatus> seen;
  // Watches from after the status update, so the set holds only what start() itself publishes. A
  // refused start must not pass through downloading or ready, even briefly.
  platform::ScopedConnection watch = settings->localModels().whisperKitConfig.didChange().connect([&](const auto& v) { seen.insert(v.status); });
  EXPECT_EQ(installer->start(*settings, WhisperModel::base), WhisperModelInstaller::StartResult::noEngine);
  EXPECT_EQ(installer->unavailableReason(), std::optional<std::string>("No on-device Whisper engine is installed"));
  EXPECT_FALSE(seen.contains(LocalModelStatus::downloading));
  EXPECT_FALSE(seen.contains(LocalModelStatus::ready));
}

// ---- the installer with a scripted engine ----

struct ScriptedWhisperPipeline final : platform::WhisperPipeline {
  const platform::WhisperTokenizer* tokenizer() const override { return nullptr; }
  boost::asio::awaitable<std::vector<platform::WhisperResult>> transcribe(std::string, platform::WhisperDecodingOptions) override {
    co_return std::vector<platform::WhisperResult>{};
  }
};

struct WhisperInstall : EngineStatusFixture {
  std::shared_ptr<boost::asio::steady_timer> gate;  // when set, a load waits for it
  std::vector<std::string> loadedFolders;

  void SetUp() override {
    // The coroutine reaches the fixture through the stored closure, so that closure must outlive a
    // load in progress. The config is taken by value and lives in the coroutine frame.
    loader = [this](platform::WhisperEngineConfig config) -> boost::asio::awaitable<std::unique_ptr<platform::WhisperPipeline>> {
      loadedFolders.push_back(config.modelFolder.string());
      EXPECT_FALSE(config.download);
      // The copy keeps the timer alive during the wait even if the test replaces gate. The error
      // is redirected into ec, so cancelling the timer resumes the load instead of throwing.
      if (auto g = gate) {
        boost::system::error_code ec;
        co_await g->async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
      }
      std::ifstream in(config.modelFolder / "weights.bin");
      // The buffer starts as four zero bytes. A missing file leaves them unchanged, so it fails
      // the comparison just as wrong content does.
      std::string head(4, '\0');
      in.read(head.data(), 4);
      if (head != "GOOD") throw std::runtime_error("The model's weights do not verify");
      co_return std::make_unique<ScriptedWhisperPipeline>();
    };
    // Must follow the assignment of the loader, or the installer would be built without an engine.
    make();
  }
  fs::path folder(WhisperModel m) { return installer->modelFolder(m); }
  bool waitIdle() {
    return pumpEngineLoop(io, [&] { return !installer->isRunning(); });
  }
};

TEST_F(WhisperInstall, TheStatusPassRepairsWhatAnExitOrARemovalLeft) {
  struct Case {
    LocalModelStatus stored;
    bool folderPresent;
    LocalModelStatus expected;
  };
  // An engine exists here, so a stored notAvailable is out of date and goes back to notConfigured.
  // A download with no run behind it is reset even when its folder exists, ready needs the folder,
  // and an error stays.
  for (const Case& c : {Case{LocalModelStatus::downloading, true, LocalModelStatus::notConfigured},
                        Case{LocalModelStatus::notAvailable, false, LocalModelStatus::notConfigured},
                        Case{LocalModelStatus::ready, false, LocalModelStatus::notConfigured},
                        Case{LocalModelStatus::ready, true, LocalModelStatus::ready},
                        Case{LocalModelStatus::error, false, LocalModelStatus::error}}) {
    // The cases share one folder, so each clears what the previous one left.
    fs::remove_all(folder(WhisperModel::large));
    if (c.folderPresent) writeEngineFile(folder(WhisperModel::large) / "weights.bin", "GOOD");
    WhisperKitSettings stored;
    stored.selectedModel = WhisperModel::large;
    stored.status = c.stored;
    stored.downloadProgress = 0.4;
    stored.downloadedBytes = 400;
    stored.isEnabled = true;
    settings->localModels().whisperKitConfig = stored;
    status->updateWhisper(*settings);
    const auto now = settings->localModels().whisperKitConfig.get();
    EXPECT_EQ(now.status, c.expected) << platform::rawValue(c.stored);
    EXPECT_TRUE(now.isEnabled);
    // A repaired record drops the 400 bytes of the old run; an unchanged one is not checked for
    // this.
    if (c.expected != c.stored) EXPECT_EQ(now.downloadedBytes, 0) << platform::rawValue(c.stored);
  }
  // A run that is going is left alone.
  writeEngineFile(folder(WhisperModel::tiny) / "weights.bin", "GOOD");
  // The hour-long gate keeps a load from completing while the running state is checked.
  gate = std::make_shared<boost::asio::steady_timer>(io, std::chrono::hours(1));
  ASSERT_EQ(installer->start(*settings, WhisperModel::tiny), WhisperModelInstaller::StartResult::started);
  status->updateWhisper(*settings);
  EXPECT_EQ(settings->localModels().whisperKitConfig->status, LocalModelStatus::downloading);
  installer->cancel(*settings);
  gate->cancel();
  // A loop that has stopped returns at once until it is restarted. The short run lets the
  // cancelled work unwind while the fixture captured by its loader still exists, and the limit
  // keeps a pending wait from holding up the test.
  io.restart();
  io.run_for(20ms);
}

}  // namespace
}  // namespace orvale
