#pragma once
// An error as a value: a domain, a code and the text shown to a person. The system services
// that answer with an error (local authentication, notifications, the cloud container) all
// answer with one, so it lives apart from each of them.

#include <string>

namespace orvale::platform {

struct ErrorValue {
  std::string domain;
  int code = 0;
  std::string description;  // empty: the generic text of the domain and code

  // The description, or "The operation couldn’t be completed. (<domain> error <code>.)".
  std::string localizedDescription() const;
  bool operator==(const ErrorValue&) const = default;
};

}  // namespace orvale::platform
