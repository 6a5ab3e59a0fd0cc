// The proxy of one input context and the content-type table, without a daemon: what the proxy
// knows of the field and the edits it sends for each call.
#include "keyboard/ibus/IBusTextDocumentProxy.h"

#include "platform/text/Text.h"

#include <gtest/gtest.h>

namespace orvale::keyboard {
namespace {

namespace RK = platform::ReturnKeyType;
using K = IBusFieldKind;

struct SentEdits {
  std::vector<IBusEdit> edits;
  IBusTextDocumentProxy proxy{7, [this](std::uint64_t context, IBusEdit e) {
                                EXPECT_EQ(context, 7u);
                                edits.push_back(std::move(e));
                              }};
};

TEST(IBusFieldKind, MapsPurposeAndHintsInOnePlace) {
  struct Case {
    unsigned purpose, hints;
    IBusFieldKind kind;
  } cases[] = {
      {K::freeForm, 0, {RK::defaultType, false, false}},
      {K::url, 0, {RK::go, false, false}},
      {K::email, 0, {RK::defaultType, true, false}},
      {K::terminal, 0, {RK::defaultType, false, false}},
      {K::password, 0, {RK::defaultType, false, true}},
      {K::pin, 0, {RK::defaultType, false, true}},
      {K::freeForm, K::kPrivateHint, {RK::defaultType, false, true}},
      {K::name, 1u << 0, {RK::defaultType, false, false}},
  };
  for (auto& c : cases) EXPECT_EQ(IBusFieldKind::of(c.purpose, c.hints), c.kind) << c.purpose << "/" << c.hints;
}

TEST(IBusTextDocumentProxy, SplitsSurroundingTextAtTheCursorAndDeletesWholeCharacters) {
  SentEdits s;
  s.proxy.setSupportsSurroundingText(true);
  s.proxy.focusIn("gedit");
  // "a👨‍👩‍👧b" with the cursor after the family (1 + 5 scalars).
  s.proxy.setSurroundingText("a\U0001F468\u200D\U0001F469\u200D\U0001F467b", 6, 0);
  EXPECT_EQ(s.proxy.documentContextBeforeInput(), "a\U0001F468\u200D\U0001F469\u200D\U0001F467");
  EXPECT_EQ(s.proxy.documentContextAfterInput(), "b");
  s.proxy.deleteBackward();
  ASSERT_EQ(s.edits.size(), 1u);
  EXPECT_EQ(s.edits[0], IBusEdit::deleteBefore(5));
  EXPECT_EQ(s.proxy.documentContextBeforeInput(), "a");
  s.proxy.insertText("مرحبا");
  EXPECT_EQ(s.edits.back(), IBusEdit::commit("مرحبا"));
  EXPECT_EQ(s.proxy.documentContextBeforeInput(), "aمرحبا");
  // Moving is bounded by what is known: one step right, then nothing more.
  s.proxy.adjustTextPositionByCharacterOffset(3);
  EXPECT_EQ(s.edits.back(), IBusEdit::forwardKey(IBusKeys::right));
  EXPECT_EQ(s.edits.size(), 3u);
  EXPECT_EQ(s.proxy.documentContextAfterInput(), "");
  // Text the client sent before it saw those edits changes nothing.
  s.proxy.setSurroundingText("stale", 5, 1);
  EXPECT_EQ(s.proxy.documentContextBeforeInput(), "aمرحباb");
}

TEST(IBusTextDocumentProxy, TakesATextThatCrossedAnEditForWhatItIs) {
  SentEdits s;
  s.proxy.setSupportsSurroundingText(true);
  s.proxy.focusIn("");
  // Each answer says what the keyboard made of the text: passed over (sent before an edit
  // reached the field), the answer to its edits, or news (the keyboard's context follows only
  // then, and the front ends wait on it).
  using T = IBusFieldText;
  EXPECT_EQ(s.proxy.setSurroundingText("Say ", 4, 0), T::news);
  s.proxy.insertText("h");
  // "Say " left the client before the "h" reached it, and arrived after the "h" went out.
  EXPECT_EQ(s.proxy.setSurroundingText("Say ", 4, 1), T::stale);
  EXPECT_EQ(s.proxy.documentContextBeforeInput(), "Say h");
  EXPECT_EQ(s.proxy.setSurroundingText("Say h", 5, 1), T::known);
  EXPECT_EQ(s.proxy.documentContextBeforeInput(), "Say h");
  // The field's own change (the app completed the word) is taken.
  s.proxy.insertText("i");
  EXPECT_EQ(s.proxy.setSurroundingText("Say hi", 6, 2), T::known);
  EXPECT_EQ(s.proxy.setSurroundingText("Say hi there", 12, 2), T::news);
  EXPECT_EQ(s.proxy.documentContextBeforeInput(), "Say hi there");
  // So is a move of the cursor over the same text, and a text that is the same but for a byte
  // the app does not send as it is.
  EXPECT_EQ(s.proxy.setSurroundingText("Say hi there", 3, 2), T::news);
  EXPECT_EQ(s.proxy.documentContextBeforeInput(), "Say");
  EXPECT_EQ(s.proxy.documentContextAfterInput(), " hi there");
  EXPECT_EQ(s.proxy.setSurroundingText("Say hi there", 3, 2), T::known);
  EXPECT_EQ(s.proxy.setSurroundingText("Say hi\xff there", 3, 2), T::news);
  EXPECT_EQ(s.proxy.documentContextAfterInput(), " hi\uFFFD there");
  // A key the keyboard would have typed went to the field as pressed: the field's next text is
  // what it made of it, taken though an edit of the keyboard's is still unanswered.
  s.proxy.insertText("!");
  s.proxy.forgetCommitted();
  s.proxy.fieldDecides();
  EXPECT_EQ(s.proxy.setSurroundingText("Sxay hi there", 2, 3), T::news);
  EXPECT_EQ(s.proxy.documentContextBeforeInput(), "Sx");
}

TEST(IBusTextDocumentProxy, ReplacesInvalidUTF8AndClipsLongTextAtCharacterBoundaries) {
  SentEdits s;
  s.proxy.setSupportsSurroundingText(true);
  s.proxy.focusIn("");
  s.proxy.setSurroundingText("ok\xff\xfe", 4, 0);
  EXPECT_EQ(s.proxy.documentContextBeforeInput(), "ok\uFFFD\uFFFD");
  std::string longText;
  for (int i = 0; i < 1500; ++i) longText += "e\u0301";  // 1500 characters of two scalars each
  s.proxy.setSurroundingText(longText, 3000, 0);
  auto before = s.proxy.documentContextBeforeInput();
  ASSERT_TRUE(before);
  EXPECT_EQ(platform::text::characterCount(*before), IBusTextDocumentProxy::kContextCharacters);
  EXPECT_TRUE(before->starts_with("e\u0301"));
}

// A line of megabytes: only the window around the cursor is read, and it is the window the
// whole line gives, whatever the letters' widths in bytes.
TEST(IBusTextDocumentProxy, AMultiMegabyteLineGivesTheWindowAroundTheCursor) {
  SentEdits s;
  s.proxy.setSupportsSurroundingText(true);
  s.proxy.focusIn("");
  struct Line {
    std::string unit;
    std::size_t scalarsPerUnit;
  };
  const Line lines[] = {
      {"a\u00E9\u20AC\U0001F600", 4},  // 1, 2, 3 and 4 bytes
      // A family of five scalars per character: the window needs more than two scalars each.
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 5},
  };
  for (const auto& [unit, scalarsPerUnit] : lines) {
    std::string line;
    while (line.size() < 4'000'000) line += unit;
    const std::size_t scalars = line.size() / unit.size() * scalarsPerUnit;
    for (const std::size_t cursor : {std::size_t{0}, std::size_t{5}, scalars / 2 + 1, scalars - 3, scalars, scalars + 9}) {
      s.proxy.setSurroundingText(line, cursor, 0);
      const std::u32string all = platform::text::toScalars(line);
      const std::size_t at = std::min(cursor, all.size());
      const std::string whole = platform::text::fromScalars(std::u32string_view(all).substr(0, at));
      const std::string rest = platform::text::fromScalars(std::u32string_view(all).substr(at));
      const auto before = s.proxy.documentContextBeforeInput();
      const auto after = s.proxy.documentContextAfterInput();
      ASSERT_TRUE(before && after) << cursor;
      EXPECT_EQ(*before, platform::text::suffix(whole, IBusTextDocumentProxy::kContextCharacters)) << cursor;
      EXPECT_EQ(*after, platform::text::prefix(rest, IBusTextDocumentProxy::kContextCharacters)) << cursor;
    }
  }
}

TEST(IBusTextDocumentProxy, WithoutSurroundingTextKnowsOnlyWhatItCommitted) {
  SentEdits s;
  s.proxy.focusIn("xterm");
  EXPECT_EQ(s.proxy.documentContextBeforeInput(), std::nullopt);
  s.proxy.insertText("teh");
  EXPECT_EQ(s.proxy.documentContextBeforeInput(), "teh");
  EXPECT_EQ(s.proxy.documentContextAfterInput(), std::nullopt);
  s.proxy.deleteBackward();
  EXPECT_EQ(s.edits.back(), IBusEdit::forwardKey(IBusKeys::backSpace));
  EXPECT_EQ(s.proxy.documentContextBeforeInput(), "te");
  s.proxy.insertText("\n");  // a line break is the Return key
  EXPECT_EQ(s.edits.back(), IBusEdit::forwardKey(IBusKeys::returnKey));
  s.proxy.forgetCommitted();  // an arrow went to the app
  EXPECT_EQ(s.proxy.documentContextBeforeInput(), std::nullopt);
}

// BackSpace deletes what the keyboard knows is before the cursor; at the field's known start it
// sends nothing; where the field may hold a selection it did not report (a key reached it
// unseen) or has not told its text, it is the key itself, and the field's next text is taken
// for what it did.
TEST(IBusTextDocumentProxy, BackSpaceIsTheFieldsOwnWhereTheKeyboardCannotSayWhatGoes) {
  SentEdits s;
  s.proxy.setSupportsSurroundingText(true);
  s.proxy.focusIn("");
  s.proxy.deleteBackward();  // no text told yet
  EXPECT_EQ(s.edits, std::vector<IBusEdit>{IBusEdit::forwardKey(IBusKeys::backSpace)});
  s.edits.clear();
  s.proxy.setSurroundingText("ab", 0, s.proxy.editsSent());
  s.proxy.deleteBackward();  // at the start
  EXPECT_TRUE(s.edits.empty());
  s.proxy.setSurroundingText("zebra", 5, s.proxy.editsSent());
  s.proxy.deleteBackward();
  EXPECT_EQ(s.edits, std::vector<IBusEdit>{IBusEdit::deleteBefore(1)});
  s.edits.clear();
  s.proxy.setSurroundingText("zebr", 4, s.proxy.editsSent());
  s.proxy.forgetCommitted();  // Ctrl+A went to the field
  s.proxy.deleteBackward();
  EXPECT_EQ(s.edits, std::vector<IBusEdit>{IBusEdit::forwardKey(IBusKeys::backSpace)});
  // The field deleted the whole selection: its next text says so, and is taken.
  EXPECT_EQ(s.proxy.setSurroundingText("", 0, s.proxy.editsSent()), IBusFieldText::news);
  EXPECT_EQ(s.proxy.documentContextBeforeInput(), "");
  // The keyboard's next edit makes BackSpace its own again.
  s.proxy.insertText("x");
  s.edits.clear();
  s.proxy.deleteBackward();
  EXPECT_EQ(s.edits, std::vector<IBusEdit>{IBusEdit::deleteBefore(1)});
}

TEST(IBusTextDocumentProxy, EditsWaitWhileTheFieldHasNoFocusAndGoOutInOrderOnItsReturn) {
  SentEdits s;
  s.proxy.setSupportsSurroundingText(true);
  s.proxy.focusIn("");
  s.proxy.insertText("one ");
  s.proxy.insertText("two ");
  // The IBus side found the field unfocused for both; a third edit came after.
  s.proxy.bounced({IBusEdit::commit("one ")});
  s.proxy.insertText("three");
  s.proxy.bounced({IBusEdit::commit("two ")});
  EXPECT_TRUE(s.proxy.hasPending());
  s.edits.clear();
  s.proxy.focusIn("");
  ASSERT_EQ(s.edits.size(), 3u);
  EXPECT_EQ(s.edits[0].text, "one ");
  EXPECT_EQ(s.edits[1].text, "two ");
  EXPECT_EQ(s.edits[2].text, "three");
  EXPECT_FALSE(s.proxy.hasPending());
}

}  // namespace
}  // namespace orvale::keyboard
