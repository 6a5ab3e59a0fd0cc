#pragma once
// One entry of the keyboard's undo stack, in memory only: text a delete removed, or the
// field's whole text before an AI rewrite replaced it.

#include <string>

namespace orvale::keyboard {

struct UndoItem {
  enum class Kind { deletion, aiOperation };
  Kind kind = Kind::deletion;
  std::string text;  // the deleted text, or the original text of an AI operation

  static UndoItem deletion(std::string text) { return {Kind::deletion, std::move(text)}; }
  static UndoItem aiOperation(std::string originalText) { return {Kind::aiOperation, std::move(originalText)}; }
  bool operator==(const UndoItem&) const = default;

  // "deletion(12 chars)" or "aiOperation(40 chars)", for log lines.
  std::string description() const;
};

}  // namespace orvale::keyboard
