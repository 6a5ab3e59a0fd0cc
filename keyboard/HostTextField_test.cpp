// The host field as the keyboard's proxy: a bounded window of context either side of the
// cursor, edits at the cursor by whole characters on any length of field, and the page's copy
// kept in step by the edits alone.
#include "keyboard/HostTextField.h"

#include "platform/text/Text.h"

#include <gtest/gtest.h>

using orvale::keyboard::HostTextField;
namespace text = orvale::platform::text;

namespace {

constexpr std::size_t kWindow = HostTextField::kContextCharacters;

const std::string eAcute = "e\u0301";                                       // two scalars, one character
const std::string flag = "\U0001F1EB\U0001F1F7";                             // two regional indicators
const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // a ZWJ sequence

std::string repeated(const std::string& piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The page's copy: UTF-16, as the page's text area holds it.
std::u16string utf16(std::string_view utf8) {
  std::u16string out;
  for (char32_t c : text::toScalars(utf8)) {
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

// Takes the field's update as the page does: the whole text, or the edits in revision order.
struct PageCopy {
  std::u16string text;
  std::uint64_t revision = 0;
  std::size_t cursor = 0;

  void follow(HostTextField& field) {
    auto update = field.takePageUpdate();
    if (update.text) {
      text = utf16(*update.text);
    } else {
      for (const auto& e : update.edits) {
        ASSERT_EQ(e.revision, revision + 1) << "an edit missing";
        ASSERT_LE(e.at + e.removed, text.size());
        text.replace(e.at, e.removed, utf16(e.inserted));
        revision = e.revision;
      }
    }
    revision = update.revision;
    cursor = update.cursorUtf16;
  }
};

}  // namespace

// The context either side of the cursor holds at most the window's characters, whole ones,
// and all of the text when there is less.
TEST(HostTextField, TheContextIsAWindowOfWholeCharactersAroundTheCursor) {
  struct Case {
    std::string name, before, after;
  };
  const Case cases[] = {
      {"empty field", "", ""},
      {"short field", "hello ", "world"},
      {"at the start of a long field", "", repeated("abc ", kWindow)},
      {"at the end of a long field", repeated("abc ", kWindow), ""},
      {"mid-field, ASCII with line breaks", repeated("ab\r\n", kWindow), repeated("cd\r\n", kWindow)},
      {"decomposed accents", repeated(eAcute, kWindow + 7), repeated("x" + eAcute, kWindow)},
      {"flags, one regional indicator out of step", "\U0001F1EB" + repeated(flag, kWindow + 1), "x" + repeated(flag, kWindow + 3)},
      {"family emoji", repeated(family, kWindow * 2), repeated("a" + family, kWindow)},
      {"exactly the window", repeated(eAcute, kWindow), repeated(flag, kWindow)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostTextField field;
    field.userDidEdit(c.before + c.after, text::characterCount(c.before));
    const std::string before = field.documentContextBeforeInput().value_or("?");
    const std::string after = field.documentContextAfterInput().value_or("?");
    EXPECT_EQ(before, std::string(text::suffix(c.before, kWindow)));
    EXPECT_EQ(after, std::string(text::prefix(c.after, kWindow)));
    EXPECT_EQ(text::characterCount(before), std::min(kWindow, text::characterCount(c.before)));
    EXPECT_EQ(text::characterCount(after), std::min(kWindow, text::characterCount(c.after)));
  }
}

// On a long field with the cursor in the middle, every edit works on whole characters at the
// cursor and leaves the rest of the text as it was.
TEST(HostTextField, EditsOnALongFieldWorkOnWholeCharactersAtTheCursor) {
  const std::string head = repeated("so the meeting moves ", 20'000);  // 420 KB
  const std::string tail = repeated(" to thursday", 20'000);
  HostTextField field;
  field.userDidEdit(head + "caf" + eAcute + flag + family + tail, text::characterCount(head) + 6);

  field.deleteBackward();  // the family, one character of five scalars
  EXPECT_EQ(field.text(), head + "caf" + eAcute + flag + tail);
  field.deleteBackward();  // the flag
  field.deleteBackward();  // e and its accent
  EXPECT_EQ(field.text(), head + "caf" + tail);
  EXPECT_EQ(field.documentContextBeforeInput().value_or("").substr(kWindow - 3), "caf");

  field.insertText("\u00E9!");
  field.adjustTextPositionByCharacterOffset(-1);
  field.insertText(eAcute);
  EXPECT_EQ(field.text(), head + "caf\u00E9" + eAcute + "!" + tail);
  field.adjustTextPositionByCharacterOffset(-2);  // before the composed é
  field.deleteBackward();
  EXPECT_EQ(field.text(), head + "ca\u00E9" + eAcute + "!" + tail);
  EXPECT_EQ(field.cursor(), text::characterCount(head) + 2);
  EXPECT_EQ(text::prefix(field.documentContextAfterInput().value_or(""), 4), "\u00E9" + eAcute + "! ");

  // A letter typed before a combining mark that stood alone joins it: the cursor goes behind
  // the joined character, and one deletion takes both.
  field.userDidEdit("\n\u0301!", 1);
  field.insertText("o");
  EXPECT_EQ(field.cursor(), 2u);
  EXPECT_EQ(field.documentContextAfterInput(), "!");
  field.deleteBackward();
  EXPECT_EQ(field.text(), "\n!");

  // Moves stop at the ends of the field.
  field.setText("ab" + flag);
  field.adjustTextPositionByCharacterOffset(5);
  EXPECT_EQ(field.cursor(), 3u);
  field.adjustTextPositionByCharacterOffset(-10);
  EXPECT_EQ(field.cursor(), 0u);
  field.deleteBackward();
  EXPECT_EQ(field.text(), "ab" + flag);
}

// The page follows the field by its edits; the whole text goes only when it was set whole or the
// page asked for it, and offsets count UTF-16 units (an emoji beyond the basic plane is two).
TEST(HostTextField, ThePageFollowsTheFieldByItsEdits) {
  HostTextField field;
  PageCopy page;
  field.userDidEdit("I like " + family + " and " + flag + " ok", 8);  // after the family
  auto first = field.takePageUpdate();
  ASSERT_TRUE(first.text);
  EXPECT_EQ(first.cursorUtf16, 7u + 8u);
  page.text = utf16(*first.text);
  page.revision = first.revision;

  field.deleteBackward();
  field.insertText("\U0001F600 ");
  field.adjustTextPositionByCharacterOffset(5);
  field.insertText(eAcute);
  field.deleteBackward();
  field.adjustTextPositionByCharacterOffset(1);
  field.deleteBackward();  // the flag
  field.insertText("\u00FC");
  auto update = field.takePageUpdate();
  EXPECT_FALSE(update.text);
  EXPECT_EQ(update.edits.size(), 6u);
  EXPECT_EQ(update.edits.front(), (HostTextField::PageEdit{first.revision + 1, 7, 8, ""}));
  page.revision = first.revision;
  for (const auto& e : update.edits) page.text.replace(e.at, e.removed, utf16(e.inserted));
  EXPECT_EQ(page.text, utf16(field.text()));
  EXPECT_EQ(update.cursorUtf16, utf16("I like \U0001F600  and \u00FC").size());
  // Taken edits are not handed out again; a moved cursor alone changes the cursor.
  field.adjustTextPositionByCharacterOffset(-2);
  auto moved = field.takePageUpdate();
  EXPECT_TRUE(moved.edits.empty());
  EXPECT_FALSE(moved.text);
  EXPECT_EQ(moved.revision, update.revision);
  EXPECT_EQ(moved.cursorUtf16, update.cursorUtf16 - 2);

  // Typing over several updates, followed edit by edit, ends where the field is.
  page.revision = update.revision;
  for (std::string_view piece : {"x", "y\u0301", "\U0001F44B", " z"}) {
    field.insertText(piece);
    page.follow(field);
  }
  field.deleteBackward();
  field.deleteBackward();
  page.follow(field);
  EXPECT_EQ(page.text, utf16(field.text()));
  EXPECT_EQ(page.cursor, utf16(field.text().substr(0, field.text().find("\U0001F44B") + 4)).size());

  // A page that lost track gets the whole text; so does the page after a burst of edits too
  // long to send one by one.
  field.pageNeedsText();
  EXPECT_EQ(field.takePageUpdate().text, field.text());
  field.setText(repeated("word ", 2'000));
  field.takePageUpdate();
  for (int i = 0; i < 2'000; ++i) field.deleteBackward();
  auto burst = field.takePageUpdate();
  EXPECT_EQ(burst.text, field.text());
  EXPECT_TRUE(burst.edits.empty());
}

TEST(HostTextField, ACursorMoveOnThePageOnlyMovesTheCursor) {
  HostTextField field;
  field.userDidEdit("hello world", 11);
  auto first = field.takePageUpdate();
  ASSERT_TRUE(first.text);
  int changes = 0;
  auto connection = field.textDidChange().connect([&] { ++changes; });
  // The page reports its caret with the text it shows: the text is the field's, so the page is
  // not sent it back, only the cursor at the same revision.
  field.userDidEdit("hello world", 5);
  auto moved = field.takePageUpdate();
  EXPECT_FALSE(moved.text);
  EXPECT_TRUE(moved.edits.empty());
  EXPECT_EQ(moved.revision, first.revision);
  EXPECT_EQ(moved.cursorUtf16, 5u);
  EXPECT_EQ(field.cursor(), 5u);
  EXPECT_EQ(changes, 1);
  // A changed text is still taken whole.
  field.userDidEdit("hello, world", 6);
  auto edited = field.takePageUpdate();
  EXPECT_EQ(edited.text, "hello, world");
  EXPECT_GT(edited.revision, first.revision);
}
