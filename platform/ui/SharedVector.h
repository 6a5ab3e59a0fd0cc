#pragma once
// A vector that copies share until one of them is changed. A node's props and handlers are kept
// in one: a node copied to take other children (what a patch does to every node above the one
// it changes, and a refresh to every node above a view built again) copies neither, and two
// nodes that share them compare equal at once. Reading never copies; `edit()` gives a vector
// of the node's own, copying it first only when another node shares it. Not for sharing
// between threads while one of them edits.

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace orvale::ui {

template <class T>
class SharedVector {
public:
  using value_type = T;
  using const_iterator = typename std::vector<T>::const_iterator;

  SharedVector() = default;

  const std::vector<T>& items() const { return items_ ? *items_ : none(); }
  const_iterator begin() const { return items().begin(); }
  const_iterator end() const { return items().end(); }
  std::size_t size() const { return items_ ? items_->size() : 0; }
  bool empty() const { return size() == 0; }
  const T& operator[](std::size_t i) const { return (*items_)[i]; }
  const T& front() const { return items_->front(); }
  const T& back() const { return items_->back(); }

  // The elements to change, this copy's own from now on.
  std::vector<T>& edit() {
    if (!items_)
      items_ = std::make_shared<std::vector<T>>();
    else if (items_.use_count() > 1)
      items_ = std::make_shared<std::vector<T>>(*items_);
    return *items_;
  }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    return edit().emplace_back(std::forward<Args>(args)...);
  }
  void push_back(T value) { edit().push_back(std::move(value)); }
  void clear() { items_.reset(); }

  // Both hold the very same elements (a copy neither has changed since).
  bool shares(const SharedVector& other) const { return items_ == other.items_; }
  bool operator==(const SharedVector& other) const { return shares(other) || items() == other.items(); }

private:
  static const std::vector<T>& none() {
    static const std::vector<T> empty;
    return empty;
  }
  std::shared_ptr<std::vector<T>> items_;
};

}  // namespace orvale::ui
