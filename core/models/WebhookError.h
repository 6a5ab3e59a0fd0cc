#pragma once
// Why a webhook cannot be saved, with the text the user is shown.

#include <exception>
#include <string>

namespace orvale {

class WebhookError : public std::exception {
public:
  enum class Kind {
    invalidURL,  // not an absolute URL: a stored copy with it could not be read back
  };

  static WebhookError invalidURL() { return WebhookError(Kind::invalidURL); }

  Kind kind() const { return kind_; }
  const std::string& errorDescription() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  friend bool operator==(const WebhookError& a, const WebhookError& b) { return a.kind_ == b.kind_; }

private:
  explicit WebhookError(Kind kind);
  Kind kind_;
  std::string description_;
};

}  // namespace orvale
