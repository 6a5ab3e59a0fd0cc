#pragma once
// An actor: an object whose operations run one at a time on its own strand. A member that
// touches the actor's state without a lock of its own is strand-bound: it begins with
// assertOnStrand(), which stops a debug build when it is called from anywhere else.

#include "platform/MainLoop.h"
#include "platform/ThreadChecks.h"

#include <boost/asio/strand.hpp>

namespace orvale::platform {

class Actor {
public:
  explicit Actor(asio::any_io_executor executor) : strand_(asio::make_strand(std::move(executor))) {}
  virtual ~Actor() = default;
  Actor(const Actor&) = delete;
  Actor& operator=(const Actor&) = delete;

  const asio::strand<asio::any_io_executor>& strand() const { return strand_; }

  // True while the calling thread runs this actor's strand.
  bool isOnStrand() const { return strand_.running_in_this_thread(); }

protected:
  // The first statement of a strand-bound member (see the top of this file).
  void assertOnStrand([[maybe_unused]] std::source_location where = std::source_location::current()) const {
#if ORVALE_THREAD_CHECKS
    if (!isOnStrand()) [[unlikely]] detail::threadCheckFailed("An actor's strand-bound call off its strand", where);
#endif
  }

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
