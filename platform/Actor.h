#pragma once
// An actor: an object whose operations run one at a time on its own strand.

#include "platform/MainLoop.h"

#include <boost/asio/strand.hpp>

namespace orvale::platform {

class Actor {
public:
  explicit Actor(asio::any_io_executor executor) : strand_(asio::make_strand(std::move(executor))) {}
  virtual ~Actor() = default;
  Actor(const Actor&) = delete;
  Actor& operator=(const Actor&) = delete;

  const asio::strand<asio::any_io_executor>& strand() const { return strand_; }

protected:
  // Runs `op` (a callable returning an awaitable) on the actor's strand and resumes the
  // caller on its own executor with the result.
  template <class Op>
  auto isolated(Op op) -> std::invoke_result_t<Op> {
    co_return co_await asio::co_spawn(strand_, std::move(op), asio::use_awaitable);
  }

private:
  asio::strand<asio::any_io_executor> strand_;
};

}  // namespace orvale::platform
