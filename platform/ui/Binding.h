#pragma once
// A binding: a read-write reference to a value owned elsewhere (a view's state, a published
// member, a record field), as a getter and a setter. Derived bindings map one value onto another.

#include <functional>
#include <memory>
#include <utility>

namespace orvale::ui {

template <class T>
class Binding {
public:
  Binding() : Binding(constant(T{})) {}
  Binding(std::function<T()> get, std::function<void(T)> set) : get_(std::move(get)), set_(std::move(set)) {}

  // A binding to a fixed value; writes are kept by the binding itself (previews and tests).
  static Binding constant(T value) {
    auto box = std::make_shared<T>(std::move(value));
    return Binding([box] { return *box; }, [box](T v) { *box = std::move(v); });
  }

  T get() const { return get_(); }
  T operator()() const { return get_(); }
  void set(T value) const { set_(std::move(value)); }

  // A derived binding: reads through `to`, writes by changing a copy of this value with `from`.
  template <class U>
  Binding<U> map(std::function<U(const T&)> to, std::function<void(T&, U)> from) const {
    auto self = *this;
    return Binding<U>([self, to] { return to(self.get()); },
                      [self, from](U u) {
                        T t = self.get();
                        from(t, std::move(u));
                        self.set(std::move(t));
                      });
  }

private:
  std::function<T()> get_;
  std::function<void(T)> set_;
};

}  // namespace orvale::ui
