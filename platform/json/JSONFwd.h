#pragma once
// What record headers need of the JSON coding kit: the forward-declared json type and the
// decoding error. The full kit (JSONCoding.h) is included only by .cpp files.

#include <nlohmann/json_fwd.hpp>

#include <stdexcept>
#include <string>

namespace orvale::platform::json {

using Json = nlohmann::json;

// A record could not be read: a required key is missing, a value has the wrong type, or a
// raw value is outside its list. `path` names where, for example "providers[2].provider".
class DecodingError : public std::runtime_error {
public:
  DecodingError(std::string path, std::string reason);
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }
  // The same error seen from one level further out.
  DecodingError within(const std::string& outerKey) const;

private:
  std::string path_;
  std::string reason_;
};

// A value could not be written as JSON (a number that is not finite: the writer would put
// null there and the stored record could never be read back). `path` names where.
class EncodingError : public std::runtime_error {
public:
  explicit EncodingError(std::string path, std::string reason = "a number that is not finite");
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }
  EncodingError within(const std::string& outerKey) const;

private:
  std::string path_;
  std::string reason_;
};

}  // namespace orvale::platform::json
