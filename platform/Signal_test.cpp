#include "platform/Published.h"

#include <gtest/gtest.h>

using namespace orvale::platform;

TEST(Signal, ConnectionsCanBeDroppedAlsoFromInsideACallback) {
  Signal<int> s;
  std::vector<int> got;
  Connection second;
  auto first = s.connect([&](int v) {
    got.push_back(v);
    second.disconnect();
  });
  second = s.connect([&](int v) { got.push_back(-v); });
  s.emit(1);  // the second callback is dropped before it runs
  s.emit(2);
  EXPECT_EQ(got, (std::vector<int>{1, 2}));
  {
    ScopedConnection scoped = s.connect([&](int v) { got.push_back(v * 10); });
    s.emit(3);
  }
  s.emit(4);
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 30, 4}));
}

namespace {
struct Model : ObservableObject {
  Published<int> count{this, 0};
  Published<std::string> name{this, "a"};
};
}  // namespace

TEST(Published, EveryAssignmentIsAnnouncedByTheValueAndItsOwner) {
  Model m;
  int valueChanges = 0, objectChanges = 0;
  auto c1 = m.count.subscribe([&](const int&) { ++valueChanges; });
  auto c2 = m.objectDidChange().connect([&] { ++objectChanges; });
  m.count = 1;
  m.count = 1;  // equal values are announced too
  m.name.modify([](std::string& s) { s += "b"; });
  EXPECT_EQ(*m.count, 1);
  EXPECT_EQ(m.name.get(), "ab");
  EXPECT_EQ(valueChanges, 2);
  EXPECT_EQ(objectChanges, 3);
}
