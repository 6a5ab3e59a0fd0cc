// The order of a seat's keys without a daemon or a compositor: which key goes when, and how,
// as the field shows (or does not show) the keys sent to it as pressed.
#include "keyboard/ibus/IBusKeyOrder.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace orvale::keyboard {
namespace {

using Kind = IBusKeyOrder::Kind;
using T = IBusFieldText;

// One thing that happens: a key (typed with its text, passed, or along), or what the field
// shows; `silence` lets the field be silent until a key that waits goes.
struct OrderStep {
  enum class Op { typed, passed, along, text, reset, own, changed, silence, untold, mark } op;
  std::string arg;  // the key's name, or the text before the field's cursor
  T verdict = T::news;
  std::string text = {};  // a typed key's text
  bool own = false;       // a text the keyboard knows, sent by the field of its own
};
// A key typed: by its text, or (Return, a shortcut) by its name with no text.
OrderStep typed(std::string text) { return {OrderStep::Op::typed, text, T::news, text}; }
OrderStep typedKey(std::string name) { return {OrderStep::Op::typed, std::move(name), T::news, {}}; }
OrderStep passed(std::string name) { return {OrderStep::Op::passed, std::move(name)}; }
OrderStep along(std::string name) { return {OrderStep::Op::along, std::move(name)}; }
OrderStep shows(std::string before, T verdict = T::news) { return {OrderStep::Op::text, std::move(before), verdict}; }
// The field sends the text it sent before (it got focus back).
OrderStep sendsAgain(std::string before) { return {OrderStep::Op::text, std::move(before), T::known, {}, true}; }
OrderStep reset() { return {OrderStep::Op::reset, {}}; }
OrderStep ownKey() { return {OrderStep::Op::own, {}}; }
OrderStep otherField() { return {OrderStep::Op::changed, {}}; }
OrderStep silence() { return {OrderStep::Op::silence, {}}; }
OrderStep untold() { return {OrderStep::Op::untold, {}}; }
// Marks in `went` what went before this step ("|").
OrderStep mark() { return {OrderStep::Op::mark, {}}; }

struct OrderCase {
  IBusKeyOrder::Shows shows;
  const char* name;
  std::vector<OrderStep> steps;
  // How each key went, in the order it went: "a" typed by the keyboard, "(a)" to the field as
  // pressed, a "'" after one whose turn came after the call that brought it.
  std::string went;
};

TEST(IBusKeyOrder, EachKeyGoesInItsTurnAndATypedOneAfterTheFieldShowedThePassedOnes) {
  constexpr auto typedKeys = IBusKeyOrder::Shows::typedKeys;
  constexpr auto ownText = IBusKeyOrder::Shows::ownTextOnly;
  const OrderCase cases[] = {
      {typedKeys, "keys one at a time go as they come",
       {typed("f"), passed("Home"), shows("", T::news), typed("r"), typed("e")},
       "f (Home) r e"},
      {typedKeys, "in a burst the first key typed after a passed one goes as pressed, and the rest wait for the field to type it",
       {typed("f"), typed("o"), typed("x"), passed("Home"), typed("r"), typed("e"), typed("d"), shows("", T::news),
        shows("r"), typed("s")},
       "f o x (Home) (r) e' d' s"},
      {typedKeys, "a passed key waits behind keys that wait to be typed, and shows in its turn",
       {passed("Home"), typed("r"), typed("e"), passed("End"), typed("s"), typed("!"), shows("r"), shows("red foxs")},
       "(Home) (r) e' (End)' (s)' !'"},
      {typedKeys, "nor does an answer that ends with the key sent to show when the field caught up",
       {typed("a"), typed("r"), passed("Home"), typed("r"), typed("e"), shows("ar", T::known), shows("a", T::stale),
        shows("r", T::news)},
       "a r (Home) (r) e'"},
      {typedKeys, "the answer to the keyboard's edits does not show a passed key",
       {typed("x"), passed("Home"), shows("x", T::known), shows("x", T::stale), typed("r")},
       "x (Home) (r)"},
      {typedKeys, "after two passed keys a change of the field's shows only the first",
       {passed("ctrl+a"), passed("BackSpace"), shows("", T::news), typed("t")},
       "(ctrl+a) (BackSpace) (t)"},
      {typedKeys, "GTK's reset after one passed key shows it",
       {passed("Left"), reset(), typed("x")},
       "(Left) x"},
      {typedKeys, "GTK's reset does not show two",
       {passed("Left"), passed("Left"), reset(), typed("x")},
       "(Left) (Left) (x)"},
      {typedKeys, "the keyboard's own keys show in the text it expects",
       {typedKey("Return"), ownKey(), shows("ab\n", T::known), typed("c"), typedKey("Return"), ownKey(), typed("d"),
        typed("e"), shows("ab\nc\n", T::known), shows("ab\nc\nd"), typed("f")},
       "Return c Return (d) e' f"},
      {typedKeys, "a key without text waits for the field to be silent",
       {passed("BackSpace"), typedKey("Return"), silence(), typed("x")},
       "(BackSpace) Return' x"},
      {typedKeys, "a field that does not type the key shown is waited for until silent",
       {passed("Home"), typed("r"), typed("e"), shows("", T::news), silence()},
       "(Home) (r) e'"},
      {typedKeys, "a field that tells nothing holds nothing back",
       {untold(), passed("Home"), typed("r"), typed("e")},
       "(Home) r e"},
      {typedKeys, "another field holds nothing back",
       {passed("Home"), typed("r"), typed("e"), otherField(), typed("d")},
       "(Home) (r) e' d"},
      {typedKeys, "releases and modifiers go in their turn and wait for nothing",
       {passed("Home"), typed("r"), typed("e"), along("Shift"), passed("Left"), shows("r")},
       "(Home) (r) e' (Shift)' (Left)'"},
      {ownText, "where only the field's own text shows a key, keys passed go one at a time",
       {passed("ctrl+a"), passed("BackSpace"), typed("t"), shows("zebra", T::news), shows("", T::news), typed("e")},
       "(ctrl+a) (BackSpace)' t' e"},
      {ownText, "there a key to type waits for the field's own text and never goes as pressed",
       {typed("f"), passed("Home"), typed("r"), typed("e"), shows("f", T::known), shows("", T::news)},
       "f (Home) r' e'"},
      {ownText, "there the field's text sent again unchanged shows no passed key",
       {typed("the"), shows("the", T::known), passed("Left"), typed("x"), sendsAgain("the"), mark(), shows("th")},
       "the (Left) | x'"},
      {typedKeys, "nor does it show the key typed to show the field caught up",
       {typed("a"), passed("Home"), typed("a"), typed("b"), sendsAgain("a"), mark(), shows("a")},
       "a (Home) (a) | b'"},
      {ownText, "there a passed key that shows nothing is waited for until the field is silent",
       {passed("BackSpace"), passed("Home"), typed("x"), silence(), shows("", T::news)},
       "(BackSpace) (Home)' x'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boost::asio::io_context loop;
    IBusKeyOrder order(loop.get_executor(), c.shows, std::chrono::milliseconds(30));
    order.fieldTells(true);
    std::string went;
    auto go = [&went](std::string name) {
      return [&went, name](bool asPressed, bool late) {
        went += (went.empty() ? "" : " ") + (asPressed ? "(" + name + ")" : name) + (late ? "'" : "");
      };
    };
    for (const auto& s : c.steps) {
      switch (s.op) {
        case OrderStep::Op::typed: order.key(Kind::typed, s.text, go(s.arg)); break;
        case OrderStep::Op::passed: order.key(Kind::passed, {}, go(s.arg)); break;
        case OrderStep::Op::along: order.key(Kind::along, {}, go(s.arg)); break;
        case OrderStep::Op::text: order.fieldText(s.arg, s.verdict, s.verdict == T::news || s.own); break;
        case OrderStep::Op::reset: order.fieldReset(); break;
        case OrderStep::Op::own: order.ownKeySent(); break;
        case OrderStep::Op::changed: order.fieldChanged(); break;
        case OrderStep::Op::untold: order.fieldTells(false); break;
        case OrderStep::Op::mark: went += " |"; break;
        case OrderStep::Op::silence: {
          const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          while (order.holds() && std::chrono::steady_clock::now() < until) loop.run_one_for(std::chrono::milliseconds(100));
          EXPECT_FALSE(order.holds());
          break;
        }
      }
    }
    EXPECT_EQ(went, c.went);
  }
}

// A field that showed its keys quickly is waited for, after a key that changed nothing, about as
// long as it needed then (at least the least wait), not the whole wait a field gets before it
// showed any.
TEST(IBusKeyOrder, WaitsForASilentFieldAboutAsLongAsItTookToShowItsKeys) {
  boost::asio::io_context loop;
  const auto whole = std::chrono::seconds(20);
  IBusKeyOrder order(loop.get_executor(), IBusKeyOrder::Shows::ownTextOnly, whole);
  order.fieldTells(true);
  EXPECT_EQ(order.silence(), whole);
  std::string went;
  auto go = [&went](std::string name) {
    return [&went, name](bool asPressed, bool) { went += (asPressed ? "(" + name + ")" : name) + " "; };
  };
  order.key(Kind::passed, {}, go("Home"));
  order.fieldText("", T::news, true);
  EXPECT_GE(order.silence(), IBusKeyOrder::kLeastSilence);
  EXPECT_LT(order.silence(), whole);
  // Right at the end changes nothing: the key after it goes once the field was silent that long.
  order.key(Kind::passed, {}, go("Right"));
  order.key(Kind::typed, "x", go("x"));
  EXPECT_TRUE(order.holds());
  const auto until = std::chrono::steady_clock::now() + whole / 2;
  while (order.holds() && std::chrono::steady_clock::now() < until) loop.run_one_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(order.holds());
  EXPECT_EQ(went, "(Home) (Right) x ");
}

// A key sure to change the field's text (Left with text before the cursor) is waited for until
// the field shows it, however quickly the field showed its keys before: a field that is slow
// this once is not a silent one, and the letter after the arrow must not overtake it.
TEST(IBusKeyOrder, AKeySureToShowIsWaitedForUntilTheFieldShowsIt) {
  boost::asio::io_context loop;
  const auto whole = std::chrono::seconds(20);
  IBusKeyOrder order(loop.get_executor(), IBusKeyOrder::Shows::ownTextOnly, whole);
  order.fieldTells(true);
  std::string went;
  auto go = [&went](std::string name) {
    return [&went, name](bool asPressed, bool) { went += (asPressed ? "(" + name + ")" : name) + " "; };
  };
  order.key(Kind::passed, {}, go("Home"));
  order.fieldText("", T::news, true);  // shown at once: the least wait from now on
  order.key(Kind::moves, {}, go("Left"));
  order.key(Kind::typed, "x", go("x"));
  // Well past the least wait (and twice what the field took before), "x" still waits.
  const auto until = std::chrono::steady_clock::now() + 4 * IBusKeyOrder::kLeastSilence;
  while (std::chrono::steady_clock::now() < until) loop.run_one_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(order.holds());
  EXPECT_EQ(went, "(Home) (Left) ");
  order.fieldText("I", T::news, true);
  EXPECT_FALSE(order.holds());
  EXPECT_EQ(went, "(Home) (Left) x ");
}

// Nothing waits once the connection went: the keys that waited are dropped, not typed.
TEST(IBusKeyOrder, DropsTheKeysThatWaitAndGoesOnAsNew) {
  boost::asio::io_context loop;
  IBusKeyOrder order(loop.get_executor(), IBusKeyOrder::Shows::typedKeys);
  order.fieldTells(true);
  std::vector<std::string> went;
  order.key(Kind::passed, {}, [&](bool, bool) { went.push_back("Home"); });
  order.key(Kind::typed, "r", [&](bool, bool) { went.push_back("r"); });
  order.key(Kind::typed, "e", [&](bool, bool) { went.push_back("e"); });
  order.drop();
  EXPECT_FALSE(order.holds());
  order.key(Kind::typed, "x", [&](bool asPressed, bool) { went.push_back(asPressed ? "(x)" : "x"); });
  EXPECT_EQ(went, (std::vector<std::string>{"Home", "r", "x"}));
}

}  // namespace
}  // namespace orvale::keyboard
