#pragma once
// What the keyboard makes of the focused field's input purpose and hints (IBus's content type):
// the return key it shows, whether the e-mail layout fits, and whether the field is private
// (a password or PIN, or a field that asks not to be learnt from). The values are IBus's own
// enumerations; the table is in IBusFieldKind.cpp, in one place.

#include "platform/text/TextDocumentProxy.h"

namespace orvale::keyboard {

struct IBusFieldKind {
  int returnKeyType = platform::ReturnKeyType::defaultType;
  bool emailLayout = false;
  // Nothing typed here is predicted, learnt, logged, kept in the clipboard history or dictated:
  // the engine passes every key to the field as it is.
  bool isPrivate = false;
  bool operator==(const IBusFieldKind&) const = default;

  // IBusInputPurpose values (ibustypes.h).
  enum Purpose : unsigned {
    freeForm = 0, alpha, digits, number, phone, url, email, name, password, pin, terminal
  };
  // The IBusInputHints bits the table reads.
  static constexpr unsigned kPrivateHint = 1u << 11;

  static IBusFieldKind of(unsigned purpose, unsigned hints);
};

}  // namespace orvale::keyboard
