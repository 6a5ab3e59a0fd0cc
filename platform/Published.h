#pragma once
// Observable objects: a Published<T> value announces every assignment; an ObservableObject
// announces a change of any of its published members.

#include "platform/Signal.h"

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

  const T& get() const { return value_; }
  const T& operator*() const { return value_; }
  const T* operator->() const { return &value_; }
  operator const T&() const { return value_; }  // NOLINT(google-explicit-constructor)

  // Every assignment is announced, also one of an equal value.
  void set(T value) {
    value_ = std::move(value);
    announce();
  }
  Published& operator=(T value) {
    set(std::move(value));
    return *this;
  }

  // Changes the value in place and announces it once.
  template <class F>
  void modify(F&& change) {
    change(value_);
    announce();
  }

  Signal<const T&>& didChange() { return didChange_; }
  Connection subscribe(std::function<void(const T&)> cb) { return didChange_.connect(std::move(cb)); }

private:
  void announce() {
    didChange_.emit(value_);
    if (owner_ != nullptr) owner_->objectDidChange().emit();
  }

  T value_{};
  ObservableObject* owner_ = nullptr;
  Signal<const T&> didChange_;
};

}  // namespace orvale::platform
