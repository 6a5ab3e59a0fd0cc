#pragma once
// A property-list value: what a defaults suite stores under a key. Booleans, integers and
// reals are three different kinds (a stored `true` is not the integer 1), and arrays and
// dictionaries nest any of the kinds.

#include "platform/Bytes.h"
#include "platform/text/Dates.h"
#include "platform/RawEnum.h"

#include <concepts>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvale::platform {

enum class PropertyListType { boolean, integer, real, string, data, date, array, dictionary };
ORVALE_RAW_ENUM(PropertyListType, {PropertyListType::boolean, "boolean"}, {PropertyListType::integer, "integer"},
                {PropertyListType::real, "real"}, {PropertyListType::string, "string"},
                {PropertyListType::data, "data"}, {PropertyListType::date, "date"},
                {PropertyListType::array, "array"}, {PropertyListType::dictionary, "dictionary"})

class PropertyListValue {
public:
  using Array = std::vector<PropertyListValue>;
  using Dictionary = std::map<std::string, PropertyListValue>;
  using Storage = std::variant<bool, std::int64_t, double, std::string, Bytes, Date, Array, Dictionary>;

  // The default value is the boolean false.
  PropertyListValue() : storage_(false) {}
  PropertyListValue(bool b) : storage_(b) {}  // NOLINT(google-explicit-constructor)
  // Any integer type. Throws std::out_of_range for an unsigned value above the signed
  // 64-bit range rather than store it as a negative number.
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  PropertyListValue(I i) : storage_(checkedInteger(i)) {}  // NOLINT(google-explicit-constructor)
  PropertyListValue(double d) : storage_(d) {}  // NOLINT(google-explicit-constructor)
  PropertyListValue(std::string s) : storage_(std::move(s)) {}  // NOLINT(google-explicit-constructor)
  PropertyListValue(std::string_view s) : storage_(std::string(s)) {}  // NOLINT(google-explicit-constructor)
  // Without this a string literal would become a bool.
  PropertyListValue(const char* s) : storage_(std::string(s)) {}  // NOLINT(google-explicit-constructor)
  PropertyListValue(Bytes data) : storage_(std::move(data)) {}  // NOLINT(google-explicit-constructor)
  PropertyListValue(Date date) : storage_(date) {}  // NOLINT(google-explicit-constructor)
  PropertyListValue(Array array) : storage_(std::move(array)) {}  // NOLINT(google-explicit-constructor)
  PropertyListValue(const std::vector<std::string>& strings);  // NOLINT(google-explicit-constructor)
  PropertyListValue(Dictionary dictionary) : storage_(std::move(dictionary)) {}  // NOLINT(google-explicit-constructor)

  PropertyListType type() const;
  const Storage& storage() const { return storage_; }

  bool isBool() const { return std::holds_alternative<bool>(storage_); }
  bool isInteger() const { return std::holds_alternative<std::int64_t>(storage_); }
  bool isReal() const { return std::holds_alternative<double>(storage_); }
  bool isString() const { return std::holds_alternative<std::string>(storage_); }
  bool isData() const { return std::holds_alternative<Bytes>(storage_); }
  bool isDate() const { return std::holds_alternative<Date>(storage_); }
  bool isArray() const { return std::holds_alternative<Array>(storage_); }
  bool isDictionary() const { return std::holds_alternative<Dictionary>(storage_); }

  // The value of exactly this kind, or nullptr.
  const bool* asBool() const { return std::get_if<bool>(&storage_); }
  const std::int64_t* asInteger() const { return std::get_if<std::int64_t>(&storage_); }
  const double* asReal() const { return std::get_if<double>(&storage_); }
  const std::string* asString() const { return std::get_if<std::string>(&storage_); }
  const Bytes* asData() const { return std::get_if<Bytes>(&storage_); }
  const Date* asDate() const { return std::get_if<Date>(&storage_); }
  const Array* asArray() const { return std::get_if<Array>(&storage_); }
  const Dictionary* asDictionary() const { return std::get_if<Dictionary>(&storage_); }
  Array* asArray() { return std::get_if<Array>(&storage_); }
  Dictionary* asDictionary() { return std::get_if<Dictionary>(&storage_); }

  // An array whose every element is a string; nothing otherwise.
  std::optional<std::vector<std::string>> stringArray() const;

  // The deepest nesting of arrays and dictionaries that reading an encoding accepts (a leaf
  // is at depth 0; each array or dictionary around it adds one); deeper input from a damaged
  // file must not exhaust the stack.
  static constexpr int maximumNestingDepth = 512;
  // Whether this value nests no deeper than `depth` (looking no deeper than that itself).
  bool nestsWithin(int depth) const;

  // A self-describing text encoding that keeps every kind apart (data is not a string, a
  // date is not a real, 1.0 is not 1), used for arrays and dictionaries in the store.
  std::string serialized() const;
  // Nothing when the text is not such an encoding.
  static std::optional<PropertyListValue> deserialize(std::string_view text);

  friend bool operator==(const PropertyListValue&, const PropertyListValue&) = default;

private:
  template <std::integral I>
  static std::int64_t checkedInteger(I i) {
    if constexpr (std::is_unsigned_v<I> && sizeof(I) >= sizeof(std::int64_t))
      if (i > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw std::out_of_range("integer too large for a property-list value");
    return static_cast<std::int64_t>(i);
  }

  Storage storage_;
};

}  // namespace orvale::platform
