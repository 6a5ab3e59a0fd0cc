#pragma once
// Observable objects: a Published<T> value announces every assignment; an ObservableObject
// announces a change of any of its published members. A published value may also be filled
// only when first read (a list read from a file that nobody may need soon).
//
// A published value changes on the main loop only, where its observers run; a debug build
// stops at a change made where the main loop is known not to run (platform/ThreadChecks.h).

#include "platform/Signal.h"
#include "platform/ThreadChecks.h"

#include <functional>
#include <utility>

namespace orvale::platform {

class ObservableObject {
public:
  virtual ~ObservableObject() = default;
  // Emitted after any published member of this object changed.
  Signal<>& objectDidChange() { return objectDidChange_; }

private:
  Signal<> objectDidChange_;
};

template <class T>
class Published {
public:
  Published() = default;
  explicit Published(T initial) : value_(std::move(initial)) {}
  // A member of `owner`: every change is also announced by the owner.
  Published(ObservableObject* owner, T initial) : value_(std::move(initial)), owner_(owner) {}

  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  const T& get() const {
    if (fill_) [[unlikely]] fillNow();
    return value_;
  }
  const T& operator*() const { return get(); }
  const T* operator->() const { return &get(); }
  operator const T&() const { return get(); }  // NOLINT(google-explicit-constructor)

  // Until the value is set, its first read calls `fill`, which writes the value in place; that
  // is not announced, as no one can have read another value. A set before cancels the fill.
  void fillOnFirstRead(std::function<void(T&)> fill) { fill_ = std::move(fill); }
  // False while a fill waits for the first read.
  bool isFilled() const { return !fill_; }

  // Every assignment is announced, also one of an equal value.
  void set(T value, std::source_location where = std::source_location::current()) {
    checkOnMainLoop(where);
    fill_ = nullptr;
    value_ = std::move(value);
    announce();
  }
  Published& operator=(T value) {
    set(std::move(value), std::source_location::current());
    return *this;
  }

  // Changes the value in place and announces it once.
  template <class F>
  void modify(F&& change, std::source_location where = std::source_location::current()) {
    checkOnMainLoop(where);
    if (fill_) fillNow();
    change(value_);
    announce();
  }

  Signal<const T&>& didChange() { return didChange_; }
  Connection subscribe(std::function<void(const T&)> cb) { return didChange_.connect(std::move(cb)); }

private:
  static void checkOnMainLoop([[maybe_unused]] const std::source_location& where) {
#if ORVALE_THREAD_CHECKS
    if (detail::knownOffMainLoop()) [[unlikely]]
      detail::threadCheckFailed("A published value's change off the main loop", where);
#endif
  }
  void announce() {
    didChange_.emit(value_);
    if (owner_ != nullptr) owner_->objectDidChange().emit();
  }
  void fillNow() const {
    auto fill = std::move(fill_);
    fill_ = nullptr;
    fill(value_);
  }

  mutable T value_{};
  mutable std::function<void(T&)> fill_;
  ObservableObject* owner_ = nullptr;
  Signal<const T&> didChange_;
};

}  // namespace orvale::platform
