#pragma once
// The keyboard action handler's errors; what() is the text shown to the user.

#include <stdexcept>
#include <string>

namespace orvale {

class KeyboardActionError : public std::runtime_error {
public:
  enum class Kind { missingData, processingFailed, contextNotFound, powerModeNotFound, providerNotConfigured };

  static KeyboardActionError missingData(const std::string& detail);
  static KeyboardActionError processingFailed(const std::string& detail);
  static KeyboardActionError contextNotFound();
  static KeyboardActionError powerModeNotFound();
  static KeyboardActionError providerNotConfigured();

  Kind kind() const { return kind_; }

private:
  KeyboardActionError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
  Kind kind_;
};

}  // namespace orvale
