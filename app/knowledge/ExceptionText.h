#pragma once
// The text of a caught error: its what(), or "Unknown error" for a throw of something else.

#include <exception>
#include <string>

namespace orvale {

inline std::string exceptionText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

}  // namespace orvale
