#pragma once
// A small typed signal: connect callbacks, emit to all of them. A connection may be dropped
// at any time, also from inside a callback.

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace orvale::platform {

class Connection {
public:
  Connection() = default;
  explicit Connection(std::function<void()> disconnect) : disconnect_(std::move(disconnect)) {}
  void disconnect() {
    if (disconnect_) {
      auto fn = std::move(disconnect_);
      disconnect_ = nullptr;
      fn();
    }
  }
  bool connected() const { return static_cast<bool>(disconnect_); }

private:
  std::function<void()> disconnect_;
};

// Disconnects when it goes out of scope.
class ScopedConnection {
public:
  ScopedConnection() = default;
  ScopedConnection(Connection c) : c_(std::move(c)) {}  // NOLINT(google-explicit-constructor)
  ScopedConnection(ScopedConnection&&) noexcept = default;
  ScopedConnection& operator=(ScopedConnection&& other) noexcept {
    if (this != &other) {
      c_.disconnect();
      c_ = std::move(other.c_);
    }
    return *this;
  }
  ScopedConnection(const ScopedConnection&) = delete;
  ScopedConnection& operator=(const ScopedConnection&) = delete;
  ~ScopedConnection() { c_.disconnect(); }
  void disconnect() { c_.disconnect(); }

private:
  Connection c_;
};

template <class... Args>
class Signal {
public:
  using Callback = std::function<void(Args...)>;

  Connection connect(Callback cb) {
    auto slot = std::make_shared<Slot>(Slot{std::move(cb), true});
    slots_->push_back(slot);
    std::weak_ptr<std::vector<std::shared_ptr<Slot>>> weakSlots = slots_;
    std::weak_ptr<Slot> weakSlot = slot;
    return Connection([weakSlots, weakSlot] {
      auto s = weakSlot.lock();
      if (!s) return;
      s->active = false;
      if (auto list = weakSlots.lock()) std::erase(*list, s);
    });
  }

  void emit(Args... args) const {
    auto snapshot = *slots_;  // callbacks may connect or disconnect while we iterate
    for (auto& s : snapshot)
      if (s->active) s->callback(args...);
  }

  std::size_t connectionCount() const { return slots_->size(); }

private:
  struct Slot {
    Callback callback;
    bool active;
  };
  std::shared_ptr<std::vector<std::shared_ptr<Slot>>> slots_ = std::make_shared<std::vector<std::shared_ptr<Slot>>>();
};

}  // namespace orvale::platform
