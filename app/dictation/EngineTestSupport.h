#pragma once
// What the on-device engine tests script: the package database, the Apertium engine and an
// unavailable language model, and a loop pumped until a condition holds.

#include "app/dictation/PackageQueries.h"
#include "platform/text/OnDeviceLanguageModel.h"
#include "platform/text/TranslationEngine.h"

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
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

struct ScriptedPackages final : PackageQueries {
  std::mutex mutex;
  std::map<std::string, std::string> statuses;                          // package → status
  std::map<std::filesystem::path, std::vector<std::string>> owned;       // file → owners
  std::map<std::string, std::vector<std::filesystem::path>> fileLists;   // package → files
  std::int64_t stamp = 1;
  int scans = 0;                      // passes that asked for the engine's package
  std::atomic<int> stampReads{0};     // passes begun

  std::optional<std::string> status(const std::string& p) override {
    std::lock_guard lock(mutex);
    if (p == "apertium") ++scans;
    auto it = statuses.find(p);
    return it == statuses.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  std::vector<std::string> owners(const std::filesystem::path& f) override {
    std::lock_guard lock(mutex);
    auto it = owned.find(f);
    return it == owned.end() ? std::vector<std::string>{} : it->second;
  }
  std::vector<std::filesystem::path> files(const std::string& p) override {
    std::lock_guard lock(mutex);
    return fileLists[p];
  }
  std::optional<std::int64_t> databaseStamp() override {
    ++stampReads;
    std::lock_guard lock(mutex);
    return stamp;
  }
};

struct ScriptedTranslator final : platform::TranslationEngine {
  std::mutex mutex;
  std::vector<platform::TranslationPair> pairs;
  std::vector<platform::TranslationPair> installedPairs() override {
    std::lock_guard lock(mutex);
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
