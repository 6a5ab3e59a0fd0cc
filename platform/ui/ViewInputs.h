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
#include <typeinfo>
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

}  // namespace detail

class ViewInputs;

namespace detail {
// Where a view instance's forwarding callbacks find the inputs of the latest render.
struct CallbackCell {
  std::shared_ptr<const ViewInputs> latest;
};
using CallbackSlots = std::shared_ptr<CallbackCell>;
}  // namespace detail

class ViewInputs : public std::enable_shared_from_this<ViewInputs> {
public:
  virtual ~ViewInputs() = default;
  // Whether two renders' inputs can be compared at all (see the rule above).
  virtual bool reusable() const = 0;
  // Same type and every comparable member equal; callbacks equal when both set or both empty.
  virtual bool sameAs(const ViewInputs& previous) const = 0;
  // Points `slots` at this instance's callbacks (made on first use). Costs no copy.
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
      if (typeid(previous) != typeid(TypedViewInputs)) return false;
      const auto& p = static_cast<const TypedViewInputs&>(previous);
      bool same = true;
      forEachPair(v_, p.v_, [&](const auto& a, const auto& b) {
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
      if (!slots) slots = std::make_shared<detail::CallbackCell>();
      slots->latest = shared_from_this();
    }
  }

  std::shared_ptr<ViewInputs> routed(detail::CallbackSlots& slots) const override {
    auto copy = std::make_shared<TypedViewInputs>(v_);
    if constexpr (detail::reusableView<V>()) {
      if (slots) routeFields(copy->v_, slots, std::make_index_sequence<boost::pfr::tuple_size_v<V>>{});
    }
    return copy;
  }

  Node body(Context& context) const override;

private:
  template <std::size_t... I>
  static void routeFields(V& v, const detail::CallbackSlots& cell, std::index_sequence<I...>) {
    (routeField<I>(v, cell), ...);
  }
  template <std::size_t I>
  static void routeField(V& v, const detail::CallbackSlots& cell) {
    auto& field = boost::pfr::get<I>(v);
    using T = std::remove_cvref_t<decltype(field)>;
    if constexpr (detail::IsCallback<T>::value) {
      if (field) field = forwarder<I>(cell, static_cast<T*>(nullptr));
    }
  }
  // Calls member I of the latest render's inputs.
  template <std::size_t I, class... A>
  static std::function<void(A...)> forwarder(detail::CallbackSlots cell, std::function<void(A...)>*) {
    return [cell](A... args) {
      std::shared_ptr<const ViewInputs> latest = cell->latest;
      if (!latest) return;
      const ViewInputs& inputs = *latest;
      if (typeid(inputs) != typeid(TypedViewInputs)) return;
      const auto& f = boost::pfr::get<I>(static_cast<const TypedViewInputs&>(inputs).v_);
      if (f) f(std::forward<A>(args)...);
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
