#pragma once
// What a keyboard sees of the text field it types into: the text either side of the cursor,
// inserting at the cursor, deleting one character (grapheme cluster) before it, moving the
// cursor by characters, and the field's return-key type. Texts are UTF-8.

#include <optional>
#include <string>
#include <string_view>

namespace orvale::platform {

// The return-key types, by their raw values on the phone platform.
namespace ReturnKeyType {
inline constexpr int defaultType = 0;
inline constexpr int go = 1;
inline constexpr int google = 2;
inline constexpr int join = 3;
inline constexpr int next = 4;
inline constexpr int route = 5;
inline constexpr int search = 6;
inline constexpr int send = 7;
inline constexpr int yahoo = 8;
inline constexpr int done = 9;
inline constexpr int emergencyCall = 10;
inline constexpr int continueType = 11;
}  // namespace ReturnKeyType

class TextDocumentProxy {
public:
  virtual ~TextDocumentProxy() = default;

  // Nothing when the field does not say (an empty field may answer either way).
  virtual std::optional<std::string> documentContextBeforeInput() const = 0;
  virtual std::optional<std::string> documentContextAfterInput() const = 0;
  virtual void insertText(std::string_view text) = 0;
  virtual void deleteBackward() = 0;
  // Moves the cursor by `offset` characters (negative: back), stopping at either end.
  virtual void adjustTextPositionByCharacterOffset(long offset) = 0;
  // The raw return-key type; nothing when the field does not answer.
  virtual std::optional<int> returnKeyType() const = 0;
};

}  // namespace orvale::platform
