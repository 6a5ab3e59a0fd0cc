/*
 * Holds the non-template half of the JSON coding: error texts and paths, number texts, object
 * lookup, parsing and dumping. Coders throw errors with an empty path, and each enclosing level
 * catches them and calls within() to put its own key in front, so the path grows from the inside
 * out.
 */
#include "platform/json/JSONCoding.h"

#include <charconv>

namespace orvale::platform::json {

namespace {
std::string describe(const std::string& path, const std::string& reason) {
  return path.empty() ? reason : path + ": " + reason;
}

// `path` seen from one level further out: "key.inner" or "key[2]".
std::string joined(const std::string& outerKey, const std::string& path) {
  // An error in the name of the third item starts with path "", then becomes "name", "[2].name"
  // and "items[2].name"; an index gets no dot before it.
  std::string p = outerKey;
  if (!path.empty()) p += (path.front() == '[' ? "" : ".") + path;
  return p;
}
}  // namespace

// The base class is initialised before the members, so describe() reads both strings before they
// are moved from.
DecodingError::DecodingError(std::string path, std::string reason)
    : std::runtime_error(describe(path, reason)), path_(std::move(path)), reason_(std::move(reason)) {}

DecodingError DecodingError::within(const std::string& outerKey) const {
  return DecodingError(joined(outerKey, path_), reason_);
}

EncodingError::EncodingError(std::string path, std::string reason)
    : std::runtime_error("cannot write " + reason + (path.empty() ? std::string() : " at " + path)),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

EncodingError EncodingError::within(const std::string& outerKey) const {
  return EncodingError(joined(outerKey, path_), reason_);
}

std::string jsonTypeName(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a Boolean";
    case Json::value_t::string: return "a string";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "an integer";
    case Json::value_t::number_float: return "a number";
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "an array";
    case Json::value_t::binary: return "binary data";
    case Json::value_t::discarded: return "nothing";
  }
  return "unknown";
}

void throwTypeMismatch(const Json& j, std::string_view expected) {
  throw DecodingError("", "expected " + std::string(expected) + ", found " + jsonTypeName(j));
}

// The value must be a number, which dump() writes as such: 300 for an 8-bit unsigned field gives
// "expected an integer from 0 to 255, found 300".
void throwOutOfRange(const Json& j, std::string_view what, std::string_view lowest, std::string_view highest) {
  throw DecodingError("", "expected " + std::string(what) + " from " + std::string(lowest) + " to " + std::string(highest) +
                              ", found " + j.dump());
}

std::string integerText(std::int64_t v) { return std::to_string(v); }
std::string integerText(std::uint64_t v) { return std::to_string(v); }

std::string realText(double v) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc{} ? std::string(buf, end) : std::to_string(v);
}

// Kept apart from the double overload because to_chars gives the shortest text that reads back as
// the same type: 0.1f gives "0.1", but widened to double it would show the digits of its rounding
// error.
std::string realText(float v) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc{} ? std::string(buf, end) : std::to_string(v);
}

ObjectReader::ObjectReader(const Json& j) : obj_(j) {
  if (!j.is_object()) throwTypeMismatch(j, "an object");
}

// Null counts as missing here, and the other readers build on that. The pointer leads into the
// caller's JSON and lasts no longer than the value there.
const Json* ObjectReader::find(std::string_view key) const {
  auto it = obj_.find(key);
  if (it == obj_.end() || it->is_null()) return nullptr;
  return &*it;
}

// A default Json is null, so without this a record with no fields set would be written as null
// instead of {}.
ObjectWriter::ObjectWriter() : obj_(Json::object()) {}

Json parseJSON(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::parse_error& e) {
    throw DecodingError("", std::string("not valid JSON: ") + e.what());
  } catch (const nlohmann::json::exception& e) {
    // A number beyond what a double holds (1e999) and the library's other refusals.
    throw DecodingError("", std::string("not valid JSON: ") + e.what());
  }
}

std::optional<Json> tryParseJSON(std::string_view text) {
  auto j = Json::parse(text.begin(), text.end(), nullptr, false);
  // Only a failed parse is discarded; the valid text "null" returns a Json that holds null, not an
  // empty optional.
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// -1 writes it all on one line and `false` keeps non-ASCII text as UTF-8. The default error
// handler would throw on invalid UTF-8; `replace` puts U+FFFD there.
std::string dumpJSON(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace orvale::platform::json
