/*
 * Stands in for the system's authentication contexts, so that tests decide each answer and can
 * inspect what was asked. The factory makes a new context per call, but all of its contexts share
 * one script, which holds the settings, the queued replies and the record of calls. An evaluation
 * is recorded first, then takes the next queued reply; if there is none it suspends on a channel
 * until the test releases it.
 */
#pragma once
// Scripted local authentication for the app lock's tests: contexts that report a biometry
// type, answer can-evaluate as told and reply to evaluations from a list, recording every call;
// replies can be held until the test releases them.

#include "platform/desktop/LocalAuthentication.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvale::testing {

struct LAScript {
  struct Evaluation {
    platform::LAPolicy policy;
    std::string reason;
    // The titles as they stood on the context when the evaluation began; later changes to the
    // context do not show here.
    std::optional<std::string> cancelTitle, fallbackTitle;
  };
  using Reply = boost::asio::experimental::channel<void(boost::system::error_code, platform::LAEvaluation)>;

  platform::LABiometryType biometryType = platform::LABiometryType::none;
  bool canEvaluateBiometrics = true;
  // Replies in order; an evaluation with none left waits for release().
  std::deque<platform::LAEvaluation> replies;

  int contextsMade = 0;
  int canEvaluateCalls = 0;
  std::vector<Evaluation> evaluations;
  std::deque<std::shared_ptr<Reply>> waiting;

  std::vector<platform::LAPolicy> policies() const {
    std::vector<platform::LAPolicy> out;
    for (const auto& e : evaluations) out.push_back(e.policy);
    return out;
  }
  // Answers the oldest waiting evaluation.
  bool release(platform::LAEvaluation reply) {
    // False tells the test that no evaluation was waiting; the reply is then dropped, not kept for
    // a later one.
    if (waiting.empty()) return false;
    auto channel = waiting.front();
    waiting.pop_front();
    return channel->try_send(boost::system::error_code{}, std::move(reply));
  }

  static platform::LAEvaluation success() { return {true, std::nullopt}; }
  static platform::LAEvaluation failure() { return {false, std::nullopt}; }
  static platform::LAEvaluation failure(platform::LAErrorCode code) { return {false, platform::makeLAError(code)}; }
  static platform::LAEvaluation failure(platform::ErrorValue error) { return {false, std::move(error)}; }
};

class ScriptedLAContext : public platform::LAContext {
public:
  explicit ScriptedLAContext(std::shared_ptr<LAScript> script) : script_(std::move(script)) { ++script_->contextsMade; }

  bool canEvaluatePolicy(platform::LAPolicy policy, std::optional<platform::ErrorValue>* error) override {
    ++script_->canEvaluateCalls;
    // The type is copied from the script at this call, so biometryType() says none before it, and
    // a later change to the script is not seen until the context is asked again.
    type_ = script_->biometryType;
    // The owner policy can always be evaluated; canEvaluateBiometrics governs the biometric one
    // alone.
    const bool can = policy == platform::LAPolicy::deviceOwnerAuthentication || script_->canEvaluateBiometrics;
    if (error != nullptr)
      *error = can ? std::nullopt : std::optional(platform::makeLAError(platform::LAErrorCode::biometryNotAvailable));
    return can;
  }
  platform::LABiometryType biometryType() const override { return type_; }

  boost::asio::awaitable<platform::LAEvaluation> evaluatePolicy(platform::LAPolicy policy, std::string reason) override {
    // Recorded before any waiting, so a test can look at a prompt that is still unanswered.
    script_->evaluations.push_back({policy, std::move(reason), localizedCancelTitle, localizedFallbackTitle});
    if (!script_->replies.empty()) {
      auto reply = script_->replies.front();
      script_->replies.pop_front();
      co_return reply;
    }
    // Room for one reply lets release() hand it over without waiting for the receiver.
    auto channel = std::make_shared<LAScript::Reply>(co_await boost::asio::this_coro::executor, 1);
    script_->waiting.push_back(channel);
    auto [error, reply] = co_await channel->async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
    // A wait that ends without a reply, such as a cancelled one, is reported as cancelled by the
    // system.
    if (error) co_return LAScript::failure(platform::LAErrorCode::systemCancel);
    co_return reply;
  }

private:
  std::shared_ptr<LAScript> script_;
  platform::LABiometryType type_ = platform::LABiometryType::none;
};

inline platform::LAContextFactory scriptedContexts(std::shared_ptr<LAScript> script) {
  return [script]() -> std::unique_ptr<platform::LAContext> { return std::make_unique<ScriptedLAContext>(script); };
}

}  // namespace orvale::testing
