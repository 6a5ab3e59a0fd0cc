#pragma once
// On-device translation as one awaitable call. The engine translates only inside a host: a
// request publishes a session configuration, the attached host runs the translation task for
// it and completes the request. The process attaches a host of its own when the shared
// manager is made, so requests made with no window on screen finish too; a request with no
// host attached fails at once, and one that no host completes in 30 s times out.

#include "app/engines/LocalProviderError.h"
#include "core/models/Language.h"
#include <chrono>
#include "platform/Published.h"
#include "platform/text/TranslationEngine.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvale {

// The languages of one translation session, as locale identifiers, with the names the user
// knows them by (for error texts).
struct TranslationSessionConfiguration {
  std::optional<std::string> source;
  std::string target;
  std::optional<std::string> sourceName;
  std::string targetName;
  int request = 0;  // each request's configuration differs from the one before
  bool operator==(const TranslationSessionConfiguration&) const = default;
};

using TranslationOutcome = std::variant<std::string, LocalProviderError>;

class LocalTranslationManager : public platform::ObservableObject {
public:
  static constexpr std::chrono::milliseconds kTimeout = std::chrono::seconds(30);

  explicit LocalTranslationManager(boost::asio::any_io_executor executor, std::chrono::milliseconds timeout = kTimeout);
  ~LocalTranslationManager() override;

  // The process-wide manager on the main loop, with a process host over the system engine.
  static LocalTranslationManager& shared();

  platform::Published<std::optional<TranslationSessionConfiguration>> configuration{this, std::nullopt};
  platform::Published<bool> isTranslating{this, false};
  platform::Published<std::optional<std::string>> pendingText{this, std::nullopt};

  // The platform's locale identifier for a language ("zh-Hans" for Chinese, "ar" for both Arabics).
  static std::string localeIdentifier(Language language);

  // Throws LocalProviderError.
  boost::asio::awaitable<std::string> requestTranslation(std::string text, std::optional<Language> from, Language to);
  // The outcome of one translation task; resumes the waiting caller, then returns to idle.
  void completeTranslation(TranslationOutcome outcome);

  bool hasContinuation() const { return static_cast<bool>(waiter_); }
  std::size_t attachedHosts() const { return hosts_.size(); }

  // Registration of the hosts that run translation tasks; the newest attached one runs them.
  int attachHost();
  void detachHost(int id);
  bool isActiveHost(int id) const { return !hosts_.empty() && hosts_.back() == id; }

private:
  struct Waiter;
  void setConfiguration(std::optional<TranslationSessionConfiguration> value);

  boost::asio::any_io_executor executor_;
  std::chrono::milliseconds timeout_;
  std::shared_ptr<Waiter> waiter_;  // the parked caller
  std::vector<int> hosts_;
  int nextHost_ = 1;
  int nextRequest_ = 1;
};

// Runs the translation task for a manager while it lives: when the manager publishes a new
// configuration and this is its active host, it translates the pending text with the engine
// (on the shared pool) and completes the request.
class TranslationTaskHost {
public:
  TranslationTaskHost(LocalTranslationManager& manager, platform::TranslationEngine& engine,
                      boost::asio::any_io_executor executor);
  ~TranslationTaskHost();
  TranslationTaskHost(const TranslationTaskHost&) = delete;
  TranslationTaskHost& operator=(const TranslationTaskHost&) = delete;

  // The engine's pair for a configuration, or the error that says why there is none.
  static std::variant<platform::TranslationPair, LocalProviderError> choosePair(
      const std::vector<platform::TranslationPair>& pairs, const TranslationSessionConfiguration& config);

private:
  void run(TranslationSessionConfiguration config);

  LocalTranslationManager& manager_;
  platform::TranslationEngine& engine_;
  boost::asio::any_io_executor executor_;
  int id_;
  platform::ScopedConnection subscription_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// What the dictation screen attaches while it is shown: a host of its own for the manager.
using LocalTranslationModifier = TranslationTaskHost;

}  // namespace orvale
