/*
 * Constructing the struct fills a new temporary folder: the lists are encoded as JSON data and
 * written to the app-group suite, and the API keys go to an in-memory keychain. open() then builds
 * a settings store on that same folder, keychain and loop, so a benchmark constructs the home
 * first and opens it afterwards. The store holds a pointer to the keychain and an executor of the
 * loop, so the home must outlive what open() returns. Destruction removes the folder with its
 * contents.
 */
#pragma once
// A home for benchmarks whose app-group suite is full: 20 providers, 50 contexts, 30 Power
// Modes, 300 vocabulary entries and 100 pending recordings.

#include "app/persistence/SecureStorageProtocol.h"
#include "app/persistence/SharedSettings.h"
#include "core/models/AIProviderConfig.h"
#include "platform/store/UbiquitousKeyValueStore.h"
#include "platform/store/UserDefaults.h"
#include "platform/json/JSONCoding.h"

#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <map>

namespace orvale::bench {

using platform::PropertyListValue;
using platform::UUID;
namespace fs = std::filesystem;

class MapKeychain : public SecureStorageProtocol {
public:
  // A second save under the same account replaces the first value.
  void save(const std::string& k, const std::string& v) override { items[k] = v; }
  std::optional<std::string> retrieve(const std::string& k) override {
    auto it = items.find(k);
    return it == items.end() ? std::nullopt : std::optional(it->second);
  }
  // Deleting an account that has no item changes nothing.
  void delete_(const std::string& k) override { items.erase(k); }
  std::map<std::string, std::string> items;
};

template <class T>
PropertyListValue data(const std::vector<T>& list) {
  return PropertyListValue(platform::bytesFromString(platform::json::dumpJSON(platform::json::encode(list))));
}

struct FullHome {
  // The random name keeps two homes apart, even within one run. It is declared before `cloud`,
  // whose initializer reads it.
  fs::path home = fs::temp_directory_path() / ("orvale-bench-" + UUID::random().uuidString());
  fs::path cloud = home / "cloud";
  MapKeychain keychain;
  boost::asio::io_context io;

  FullHome() {
    platform::ContainerPaths paths(home);
    auto suite = platform::UserDefaults::suite(paths, Constants::appGroupIdentifier);
    const auto now = std::chrono::system_clock::now();
    std::vector<AIProviderConfig> providers;
    const auto all = platform::allCases<AIProvider>();
    for (int i = 0; i < 20; ++i) {
      // The index wraps round the provider cases: with N cases, i = N starts again at the first. A
      // repeated provider shares one keychain account, so its last key stays.
      auto c = AIProviderConfig::make(all[static_cast<std::size_t>(i) % all.size()], "");
      providers.push_back(c);
      keychain.items[AIProviderConfig::apiKeyKeychainAccount(c.provider)] = "sk-bench-" + std::to_string(i);
    }
    suite.set(data(providers), "configuredAIProviders");
    std::vector<ConversationContext> contexts;
    for (int i = 0; i < 50; ++i) {
      // Three presets take turns, so i = 0, 3 and 6 copy the same one. The fresh id below keeps
      // the copies distinct.
      auto c = ConversationContext::presets()[static_cast<std::size_t>(i) % 3];
      c.id = UUID::random();
      contexts.push_back(c);
    }
    suite.set(data(contexts), "contexts");
    std::vector<PowerMode> modes;
    for (int i = 0; i < 30; ++i) modes.push_back(PowerMode::make("Mode " + std::to_string(i), "Rewrite the text"));
    suite.set(data(modes), "powerModes");
    suite.set(data(vocabulary()), "vocabulary");
    std::vector<PendingAudio> pending;
    for (int i = 0; i < 100; ++i) {
      PendingAudio p;
      p.id = UUID::random();
      // Nothing here creates these files; the entries just name paths inside the home.
      p.audioFileURL = home / ("missing-" + std::to_string(i) + ".m4a");
      p.createdAt = now;
      pending.push_back(p);
    }
    suite.set(data(pending), "pendingAudioQueue");
  }
  ~FullHome() {
    // The error-code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(home, ec);
  }

  static std::vector<VocabularyEntry> vocabulary() {
    std::vector<VocabularyEntry> entries;
    const auto now = std::chrono::system_clock::now();
    for (int i = 0; i < 300; ++i)
      entries.push_back(VocabularyEntry::make(UUID::random(), "word" + std::to_string(i), "Word" + std::to_string(i),
                                              VocabularyCategory::other, true, now, now));
    return entries;
  }

  // Each call makes a separate store. Nothing here runs `io`, so work posted to it waits until the
  // caller runs the loop.
  std::unique_ptr<SharedSettings> open() {
    platform::ContainerPaths paths(home);
    SharedSettings::Dependencies d;
    d.defaults = std::make_shared<platform::UserDefaults>(platform::UserDefaults::suite(paths, Constants::appGroupIdentifier));
    d.keychain = &keychain;
    d.iCloud = std::make_unique<platform::FileKeyValueStore>(cloud, io.get_executor());
    d.calendar = platform::Calendar("UTC");
    d.paths = paths;
    d.log = [](std::string, std::string, LogEntry::LogLevel) {};
    return std::make_unique<SharedSettings>(std::move(d));
  }
};

}  // namespace orvale::bench
