#pragma once
// The app's prompt for the login password, which the system's authentication context asks
// when the device owner must be checked: a dialog drawn over the scene with the reason, a
// secure field and the cancel button. Requests wait in order; each is answered once, with the
// typed password or with none when the person cancels. The typed text is wiped as soon as it
// is handed over.

#include "platform/desktop/LocalAuthentication.h"
#include "platform/Published.h"
#include "platform/ui/Runtime.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace orvale {

class PasswordPromptModel : public platform::ObservableObject, public platform::OwnerPasswordPrompt {
public:
  struct Shown {
    std::uint64_t id = 0;
    platform::OwnerPasswordRequest request;
  };

  PasswordPromptModel();
  ~PasswordPromptModel() override;
  PasswordPromptModel(const PasswordPromptModel&) = delete;
  PasswordPromptModel& operator=(const PasswordPromptModel&) = delete;

  // The prompt of the process, as the system's one authentication dialog is.
  static std::shared_ptr<PasswordPromptModel> sharedPointer();

  // Call on the main loop; completes when the request is answered or cancelled.
  boost::asio::awaitable<std::optional<platform::SecretText>> requestPassword(platform::OwnerPasswordRequest request) override;

  // The request on screen: the oldest one not yet answered.
  std::optional<Shown> current() const;
  // Answers request `id` with `password`, which is wiped; ignored unless `id` is on screen.
  void answer(std::uint64_t id, std::string& password);
  void cancel(std::uint64_t id);

private:
  struct Pending;
  void finish(std::uint64_t id, std::optional<platform::SecretText> reply);
  std::deque<std::shared_ptr<Pending>> queue_;
  std::uint64_t nextId_ = 1;
};

// The dialog of the request on screen (nothing while none waits).
struct PasswordPromptView {
  std::shared_ptr<PasswordPromptModel> model;
  ui::Node body(ui::Context& ctx) const;
};

// The scene's root with the password prompt drawn over it.
ui::Node withPasswordPrompt(ui::Node root, std::shared_ptr<PasswordPromptModel> model = PasswordPromptModel::sharedPointer());

}  // namespace orvale
