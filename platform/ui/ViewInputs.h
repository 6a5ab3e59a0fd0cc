#pragma once
// The inputs of a component view, kept by the runtime so that a view whose inputs did not
// change is not expanded again. The rule for each member of an aggregate view type:
//   - a `std::function<void(…)>` is a callback: two callbacks count as equal when both are set
//     or both empty. The body sees a forwarding callback, so a reused subtree still calls the
//     callback of the latest render;
//   - a member whose type has `==` (recursively for vectors, optionals, pairs, maps, sets and
//     variants) is compared with it;
//   - anything else (pointers, shared objects, bindings, states, nodes, builders and other
//     functions that return something) cannot be compared: the view is expanded every time its
//     parent is.
// View types that are not aggregates are expanded every time their parent is.

#include <boost/pfr/core.hpp>

#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace orvale::ui {

class Context;
class Node;

namespace detail {

template <class T>
struct IsCallback : std::false_type {};
template <class... A>
struct IsCallback<std::function<void(A...)>> : std::true_type {};

template <class T>
struct Comparable : std::bool_constant<std::equality_comparable<T> && !std::is_pointer_v<T> &&
                                       !std::is_member_pointer_v<T>> {};
template <class T>
struct Comparable<std::shared_ptr<T>> : std::false_type {};
template <class T>
struct Comparable<std::weak_ptr<T>> : std::false_type {};
template <class T, class D>
struct Comparable<std::unique_ptr<T, D>> : std::false_type {};
template <class T>
struct Comparable<std::function<T>> : std::false_type {};
template <class T>
struct Comparable<std::reference_wrapper<T>> : std::false_type {};
template <class T, class A>
struct Comparable<std::vector<T, A>> : Comparable<T> {};
template <class T>
struct Comparable<std::optional<T>> : Comparable<T> {};
template <class A, class B>
struct Comparable<std::pair<A, B>> : std::bool_constant<Comparable<A>::value && Comparable<B>::value> {};
template <class K, class V, class C, class A>
struct Comparable<std::map<K, V, C, A>> : std::bool_constant<Comparable<K>::value && Comparable<V>::value> {};
template <class K, class C, class A>
struct Comparable<std::set<K, C, A>> : Comparable<K> {};
template <class... T>
struct Comparable<std::variant<T...>> : std::bool_constant<(Comparable<T>::value && ...)> {};

template <class F>
constexpr bool memberKnown() {
  using T = std::remove_cvref_t<F>;
  return !std::is_reference_v<F> && (IsCallback<T>::value || Comparable<T>::value);
}

template <class V, std::size_t... I>
constexpr bool allMembersKnown(std::index_sequence<I...>) {
  return (memberKnown<boost::pfr::tuple_element_t<I, V>>() && ...);
}

template <class V>
constexpr bool reusableView() {
  if constexpr (std::is_aggregate_v<V> && !std::is_polymorphic_v<V> && std::is_copy_constructible_v<V>)
    return allMembersKnown<V>(std::make_index_sequence<boost::pfr::tuple_size_v<V>>{});
  else
    return false;
}

// The forwarding targets of a view instance's callbacks, one per callback member.
using CallbackSlots = std::vector<std::shared_ptr<void>>;

}  // namespace detail

class ViewInputs {
public:
  virtual ~ViewInputs() = default;
  // Whether two renders' inputs can be compared at all (see the rule above).
  virtual bool reusable() const = 0;
  // Same type and every comparable member equal; callbacks equal when both set or both empty.
  virtual bool sameAs(const ViewInputs& previous) const = 0;
  // Points `slots` at this instance's callbacks (made on first use).
  virtual void retarget(detail::CallbackSlots& slots) const = 0;
  // A copy whose callbacks forward through `slots` (retarget first).
  virtual std::shared_ptr<ViewInputs> routed(detail::CallbackSlots& slots) const = 0;
  virtual Node body(Context& context) const = 0;
};

template <class V>
class TypedViewInputs final : public ViewInputs {
public:
  explicit TypedViewInputs(V v) : v_(std::move(v)) {}

  bool reusable() const override { return detail::reusableView<V>(); }

  bool sameAs(const ViewInputs& previous) const override {
    if constexpr (detail::reusableView<V>()) {
      auto* p = dynamic_cast<const TypedViewInputs*>(&previous);
      if (p == nullptr) return false;
      bool same = true;
      forEachPair(v_, p->v_, [&](const auto& a, const auto& b) {
        using T = std::remove_cvref_t<decltype(a)>;
        if constexpr (detail::IsCallback<T>::value)
          same = same && (static_cast<bool>(a) == static_cast<bool>(b));
        else
          same = same && (a == b);
      });
      return same;
    } else {
      return false;
    }
  }

  void retarget(detail::CallbackSlots& slots) const override {
    if constexpr (detail::reusableView<V>()) {
      std::size_t i = 0;
      boost::pfr::for_each_field(v_, [&](const auto& field) {
        using T = std::remove_cvref_t<decltype(field)>;
        if constexpr (detail::IsCallback<T>::value) {
          if (slots.size() <= i) slots.push_back(std::make_shared<T>());
          *std::static_pointer_cast<T>(slots[i]) = field;
          ++i;
        }
      });
    }
  }

  std::shared_ptr<ViewInputs> routed(detail::CallbackSlots& slots) const override {
    auto copy = std::make_shared<TypedViewInputs>(v_);
    if constexpr (detail::reusableView<V>()) {
      std::size_t i = 0;
      boost::pfr::for_each_field(copy->v_, [&](auto& field) {
        using T = std::remove_cvref_t<decltype(field)>;
        if constexpr (detail::IsCallback<T>::value) {
          if (field && i < slots.size()) field = forwarder(std::static_pointer_cast<T>(slots[i]));
          ++i;
        }
      });
    }
    return copy;
  }

  Node body(Context& context) const override;

private:
  template <class... A>
  static std::function<void(A...)> forwarder(std::shared_ptr<std::function<void(A...)>> slot) {
    return [slot](A... args) {
      if (*slot) (*slot)(std::forward<A>(args)...);
    };
  }

  template <class F, std::size_t... I>
  static void forEachPairImpl(const V& a, const V& b, F&& f, std::index_sequence<I...>) {
    (f(boost::pfr::get<I>(a), boost::pfr::get<I>(b)), ...);
  }
  template <class F>
  static void forEachPair(const V& a, const V& b, F&& f) {
    forEachPairImpl(a, b, std::forward<F>(f), std::make_index_sequence<boost::pfr::tuple_size_v<V>>{});
  }

  V v_;
};

}  // namespace orvale::ui
