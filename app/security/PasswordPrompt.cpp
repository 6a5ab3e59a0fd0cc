#include "app/security/PasswordPrompt.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace orvale {

namespace asio = boost::asio;
using platform::SecretText;
using namespace ui;

struct PasswordPromptModel::Pending {
  using Channel = asio::experimental::channel<void(boost::system::error_code, std::optional<SecretText>)>;
  Pending(std::uint64_t i, platform::OwnerPasswordRequest r, asio::any_io_executor executor)
      : id(i), request(std::move(r)), reply(std::move(executor), 1) {}
  std::uint64_t id;
  platform::OwnerPasswordRequest request;
  Channel reply;
};

PasswordPromptModel::PasswordPromptModel() = default;

PasswordPromptModel::~PasswordPromptModel() {
  for (auto& p : queue_) p->reply.close();
}

std::shared_ptr<PasswordPromptModel> PasswordPromptModel::sharedPointer() {
  static auto* instance = new std::shared_ptr<PasswordPromptModel>(std::make_shared<PasswordPromptModel>());  // lives for the process
  return *instance;
}

asio::awaitable<std::optional<SecretText>> PasswordPromptModel::requestPassword(platform::OwnerPasswordRequest request) {
  auto executor = co_await asio::this_coro::executor;
  auto pending = std::make_shared<Pending>(nextId_++, std::move(request), executor);
  queue_.push_back(pending);
  if (queue_.size() == 1) objectDidChange().emit();
  auto [error, reply] = co_await pending->reply.async_receive(asio::as_tuple(asio::use_awaitable));
  if (error) {
    // Cancelled by the caller or the app closing: the request leaves the screen unanswered.
    finish(pending->id, std::nullopt);
    co_return std::nullopt;
  }
  co_return std::move(reply);
}

std::optional<PasswordPromptModel::Shown> PasswordPromptModel::current() const {
  if (queue_.empty()) return std::nullopt;
  return Shown{queue_.front()->id, queue_.front()->request};
}

void PasswordPromptModel::answer(std::uint64_t id, std::string& password) {
  SecretText secret(password);  // wipes the typed text whether or not it is taken
  finish(id, std::move(secret));
}

void PasswordPromptModel::cancel(std::uint64_t id) { finish(id, std::nullopt); }

void PasswordPromptModel::finish(std::uint64_t id, std::optional<SecretText> reply) {
  if (queue_.empty() || queue_.front()->id != id) {
    // Not on screen: a waiting request that gave up leaves the queue quietly; an answer to a
    // request no longer shown is dropped (and its text wiped with it).
    if (!reply) std::erase_if(queue_, [id](const auto& p) { return p->id == id; });
    return;
  }
  auto pending = queue_.front();
  queue_.pop_front();
  (void)pending->reply.try_send(boost::system::error_code{}, std::move(reply));
  objectDidChange().emit();
}

// ---- the dialog ----

namespace {

// The fields of one request; its typed text lives in this view's state and is wiped on answer.
struct PasswordPromptFields {
  std::shared_ptr<PasswordPromptModel> model;
  std::uint64_t id = 0;
  std::string cancelTitle;

  Node body(Context& ctx) const {
    auto password = ctx.state<std::string>("password");
    auto submit = [model = model, id = id, password] {
      password.modify([&](std::string& typed) { model->answer(id, typed); });
    };
    auto cancel = [model = model, id = id, password] {
      password.modify([](std::string& typed) { platform::wipeString(typed); });
      model->cancel(id);
    };
    return Group({SecureField("Password", password.binding())
                      .textFieldStyle("roundedBorder")
                      .onSubmit(submit)
                      .accessibilityIdentifier("passwordPrompt.field"),
                  Button(cancelTitle, cancel, "cancel").accessibilityIdentifier("passwordPrompt.cancel"),
                  Button("OK", submit).accessibilityIdentifier("passwordPrompt.ok")});
  }
};

}  // namespace

Node PasswordPromptView::body(Context& ctx) const {
  ctx.observe(*model);
  const auto shown = model->current();
  Node layer = Group({});
  if (!shown) return layer;
  const std::uint64_t id = shown->id;
  auto m = model;
  PasswordPromptFields fields{model, id, shown->request.cancelTitle};
  layer.addPresentation(
      NodeKind::Alert, [m, id] { auto c = m->current(); return c && c->id == id; },
      [m, id] { m->cancel(id); },  // dismissed without an answer (after an answer, a no-op)
      [fields](Context& c) { return c.view(fields); },
      {{ui::prop::title, std::string("Enter your login password")}, {ui::prop::message, shown->request.reason}});
  return layer;
}

Node withPasswordPrompt(Node root, std::shared_ptr<PasswordPromptModel> model) {
  return ZStack({std::move(root), view(PasswordPromptView{std::move(model)})});
}

}  // namespace orvale
