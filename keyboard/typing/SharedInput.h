#pragma once
// A shared object as a key view's input that compares by identity: the view runtime reuses a
// view whose inputs are unchanged, and a plain shared pointer never counts as unchanged, so a
// key holding one would be built again with every render of the keyboard around it.

#include <memory>

namespace orvale::keyboard {

template <class T>
struct SharedInput {
  std::shared_ptr<T> object;

  SharedInput() = default;
  SharedInput(std::shared_ptr<T> p) : object(std::move(p)) {}  // NOLINT: as the pointer it wraps
  template <class U>
  SharedInput(std::shared_ptr<U> p) : object(std::move(p)) {}  // NOLINT

  T* operator->() const { return object.get(); }
  T& operator*() const { return *object; }
  explicit operator bool() const { return static_cast<bool>(object); }
  operator std::shared_ptr<T>() const { return object; }  // NOLINT
  bool operator==(const SharedInput& other) const { return object == other.object; }
};

}  // namespace orvale::keyboard
