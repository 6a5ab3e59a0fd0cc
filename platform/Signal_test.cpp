/*
 * Counts which signal callbacks still run after a connection is dropped, and how often a published
 * value and its owner report a change. The model passes itself to both of its values, so one
 * listener on the owner hears changes to either. The last test counts fills and announcements side
 * by side, since a lazy fill must stay silent.
 */
#include "platform/Published.h"

#include <gtest/gtest.h>

using namespace orvale::platform;

TEST(Signal, ConnectionsCanBeDroppedAlsoFromInsideACallback) {
  Signal<int> s;
  std::vector<int> got;
  Connection second;
  auto first = s.connect([&](int v) {
    got.push_back(v);
    // The emit in progress still holds the second slot in its snapshot, but the slot is now
    // inactive and is skipped. On later emits this call does nothing.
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
  // Two assignments to count plus one change in place to name.
  EXPECT_EQ(objectChanges, 3);
}

TEST(Published, AFillRunsOnceAtTheFirstReadUnlessASetCameFirst) {
  Model m;
  int fills = 0, announced = 0;
  auto c = m.objectDidChange().connect([&] { ++announced; });
  m.name.fillOnFirstRead([&](std::string& s) {
    ++fills;
    s = "filled";
  });
  EXPECT_FALSE(m.name.isFilled());
  EXPECT_EQ(fills, 0);
  // Reading through the arrow is enough to trigger the fill.
  EXPECT_EQ(m.name->size(), 6u);
  EXPECT_EQ(m.name.get(), "filled");
  EXPECT_EQ(fills, 1);
  EXPECT_TRUE(m.name.isFilled());
  EXPECT_EQ(announced, 0);  // a fill is no change anyone saw

  m.count.fillOnFirstRead([&](int& v) {
    ++fills;
    v = 5;
  });
  m.count.modify([](int& v) { v += 1; });  // a change in place starts from the filled value
  EXPECT_EQ(*m.count, 6);
  EXPECT_EQ(fills, 2);

  m.count.fillOnFirstRead([&](int& v) {
    ++fills;
    v = 9;
  });
  m.count = 3;  // a set before the first read cancels the fill
  EXPECT_EQ(*m.count, 3);
  EXPECT_EQ(fills, 2);
  // One for the change in place and one for the set; the fills add none.
  EXPECT_EQ(announced, 2);
}
