#pragma once
// What the on-device engine tests script: the package database, the Apertium engine and an
// unavailable language model, and a loop pumped until a condition holds.

#include "app/engines/PackageQueries.h"
#include "platform/Mutex.h"
#include "platform/text/OnDeviceLanguageModel.h"
#include "platform/text/TranslationEngine.h"

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

namespace orvale::testing {

// Runs the loop until `done` holds; false when it did not within the time.
inline bool pumpEngineLoop(boost::asio::io_context& io, const std::function<bool()>& done,
                           std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    io.restart();
    io.run_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The test changes the script under `mutex` while the unit under test may be asking on a worker.
struct ScriptedPackages final : PackageQueries {
  platform::Mutex mutex;
  std::map<std::string, std::string> statuses ORVALE_GUARDED_BY(mutex);                         // package → status
  std::map<std::filesystem::path, std::vector<std::string>> owned ORVALE_GUARDED_BY(mutex);      // file → owners
  std::map<std::string, std::vector<std::filesystem::path>> fileLists ORVALE_GUARDED_BY(mutex);  // package → files
  std::int64_t stamp ORVALE_GUARDED_BY(mutex) = 1;
  int scans ORVALE_GUARDED_BY(mutex) = 0;  // passes that asked for the engine's package
  std::atomic<int> stampReads{0};          // passes begun

  void setStatus(const std::string& package, std::string value) {
    platform::MutexLock lock(mutex);
    statuses[package] = std::move(value);
  }
  int scanCount() {
    platform::MutexLock lock(mutex);
    return scans;
  }

  std::optional<std::string> status(const std::string& p) override {
    platform::MutexLock lock(mutex);
    if (p == "apertium") ++scans;
    auto it = statuses.find(p);
    return it == statuses.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  std::vector<std::string> owners(const std::filesystem::path& f) override {
    platform::MutexLock lock(mutex);
    auto it = owned.find(f);
    return it == owned.end() ? std::vector<std::string>{} : it->second;
  }
  std::vector<std::filesystem::path> files(const std::string& p) override {
    platform::MutexLock lock(mutex);
    return fileLists[p];
  }
  std::optional<std::int64_t> databaseStamp() override {
    ++stampReads;
    platform::MutexLock lock(mutex);
    return stamp;
  }
};

struct ScriptedTranslator final : platform::TranslationEngine {
  platform::Mutex mutex;
  std::vector<platform::TranslationPair> pairs ORVALE_GUARDED_BY(mutex);
  std::vector<platform::TranslationPair> installedPairs() override {
    platform::MutexLock lock(mutex);
    return pairs;
  }
  std::string translate(const platform::TranslationPair&, const std::string& text) override { return text; }
};

struct UnavailableLanguageModel final : platform::OnDeviceLanguageModel {
  platform::LanguageModelAvailability availability() const override {
    return platform::LanguageModelAvailability::unavailableOtherReason;
  }
  std::unique_ptr<platform::LanguageModelSession> makeSession(std::string) override { return nullptr; }
};

}  // namespace orvale::testing
