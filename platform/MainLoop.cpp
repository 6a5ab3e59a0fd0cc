#include "platform/MainLoop.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

namespace orvale::platform {

namespace {
std::atomic<std::thread::id> gMainThread{};
}

asio::io_context& MainLoop::context() {
  static asio::io_context ctx{1};
  return ctx;
}

asio::any_io_executor MainLoop::executor() { return context().get_executor(); }

void MainLoop::run(bool keepAlive) {
  auto& ctx = context();
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
  if (keepAlive) guard.emplace(ctx.get_executor());
  gMainThread = std::this_thread::get_id();
  if (ctx.stopped()) ctx.restart();
  ctx.run();
  gMainThread = std::thread::id{};
}

void MainLoop::stop() { context().stop(); }

bool MainLoop::isMainThread() { return gMainThread.load() == std::this_thread::get_id(); }

void MainLoop::post(std::function<void()> fn) { asio::post(context(), std::move(fn)); }

asio::thread_pool& sharedPool() {
  static asio::thread_pool pool{std::max(2u, std::thread::hardware_concurrency())};
  return pool;
}

}  // namespace orvale::platform
