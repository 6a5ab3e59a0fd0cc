#pragma once
// The error of a Power Mode's input or output step: what kind of failure it is and the text the
// user reads. Each executor names its own kinds and builds its errors through its own factories.

#include <exception>
#include <string>
#include <utility>

namespace orvale {

template <class KindT>
class ActionExecutionError : public std::exception {
public:
  using Kind = KindT;
  Kind kind() const { return kind_; }
  const std::string& errorDescription() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

protected:
  ActionExecutionError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

private:
  Kind kind_;
  std::string text_;
};

}  // namespace orvale
