#pragma once
// The JSON coding kit for records. Include only from .cpp files (it pulls in the whole of
// nlohmann/json); headers use JSONFwd.h.
//
// Rules: reading is strict (a missing required key, a wrong type or an unknown raw value
// throws DecodingError); a missing or null optional key reads as absent; unknown keys are
// ignored; writing leaves absent optionals out; enumerations are their raw values, UUIDs
// upper-case text, dates seconds since 2001-01-01, bytes Base64 text.

#include "platform/Bytes.h"
#include "platform/text/Dates.h"
#include "platform/RawEnum.h"
#include "platform/UUID.h"
#include "platform/json/JSONFwd.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvale::platform::json {

template <class T>
struct Coder;

// A record type with its coding beside it: `Json toJSON() const` and `static T fromJSON(const Json&)`.
template <class T>
concept Record = requires(const T& t, const Json& j) {
  { t.toJSON() } -> std::convertible_to<Json>;
  { T::fromJSON(j) } -> std::same_as<T>;
};

template <class T>
Json encode(const T& value) {
  return Coder<T>::encode(value);
}

template <class T>
T decode(const Json& j) {
  return Coder<T>::decode(j);
}

// "string", "number", "object", ... for error texts.
std::string jsonTypeName(const Json& j);
[[noreturn]] void throwTypeMismatch(const Json& j, std::string_view expected);

template <>
struct Coder<Json> {
  static Json encode(const Json& v) { return v; }
  static Json decode(const Json& j) { return j; }
};

template <>
struct Coder<bool> {
  static Json encode(bool v) { return v; }
  static bool decode(const Json& j) {
    if (!j.is_boolean()) throwTypeMismatch(j, "a Boolean");
    return j.get<bool>();
  }
};

template <>
struct Coder<std::string> {
  static Json encode(const std::string& v) { return v; }
  static std::string decode(const Json& j) {
    if (!j.is_string()) throwTypeMismatch(j, "a string");
    return j.get<std::string>();
  }
};

// "expected <what> from <lowest> to <highest>, found <the value>": a number its field cannot
// hold, named with the field's range and the number itself (the path adds the field).
[[noreturn]] void throwOutOfRange(const Json& j, std::string_view what, std::string_view lowest, std::string_view highest);
std::string integerText(std::int64_t v);
std::string integerText(std::uint64_t v);
std::string realText(double v);
std::string realText(float v);

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct Coder<T> {
  static Json encode(T v) { return v; }
  static T decode(const Json& j) {
    if (j.is_number_unsigned()) {
      auto v = j.get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) outOfRange(j);
      return static_cast<T>(v);
    }
    if (j.is_number_integer()) {
      auto v = j.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (v < 0 || static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) outOfRange(j);
      } else {
        if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
          outOfRange(j);
      }
      return static_cast<T>(v);
    }
    if (j.is_number_float()) {  // 3.0 reads as 3; 3.5 does not
      // Only values that convert exactly: the bounds are powers of two, so double(max) (which
      // rounds up to 2^63 for a 64-bit T) is itself out of range.
      const double d = j.get<double>();
      const double above = std::ldexp(1.0, std::numeric_limits<T>::digits);
      const double lowest = std::is_signed_v<T> ? -above : 0.0;
      if (std::trunc(d) == d && d >= lowest && d < above) return static_cast<T>(d);
      if (std::trunc(d) == d) outOfRange(j);
    }
    throwTypeMismatch(j, "an integer");
  }

private:
  [[noreturn]] static void outOfRange(const Json& j) {
    if constexpr (std::is_unsigned_v<T>)
      throwOutOfRange(j, "an integer", "0", integerText(static_cast<std::uint64_t>(std::numeric_limits<T>::max())));
    else
      throwOutOfRange(j, "an integer", integerText(static_cast<std::int64_t>(std::numeric_limits<T>::min())),
                      integerText(static_cast<std::int64_t>(std::numeric_limits<T>::max())));
  }
};

// Numbers are finite both ways: JSON has no form for infinity or NaN (the writer would put
// null there, and the record could never be read back), and a number beyond what T holds
// (1e300 for a float) is an error of its field rather than an infinity.
template <class T>
  requires std::is_floating_point_v<T>
struct Coder<T> {
  static Json encode(T v) {
    if (!std::isfinite(v)) throw EncodingError("");
    return v;
  }
  static T decode(const Json& j) {
    if (!j.is_number()) throwTypeMismatch(j, "a number");
    const double d = j.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(std::numeric_limits<T>::max()))
      throwOutOfRange(j, "a number", realText(std::numeric_limits<T>::lowest()), realText(std::numeric_limits<T>::max()));
    return static_cast<T>(d);
  }
};

template <>
struct Coder<UUID> {
  static Json encode(const UUID& v) { return v.uuidString(); }
  static UUID decode(const Json& j) {
    if (!j.is_string()) throwTypeMismatch(j, "a UUID string");
    auto id = UUID::parse(j.get_ref<const std::string&>());
    if (!id) throw DecodingError("", "not a UUID: \"" + j.get<std::string>() + "\"");
    return *id;
  }
};

template <>
struct Coder<Date> {
  static Json encode(const Date& v) { return secondsSinceReferenceDate(v); }
  static Date decode(const Json& j) {
    if (!j.is_number()) throwTypeMismatch(j, "a date (number)");
    auto date = checkedDateFromSecondsSinceReferenceDate(j.get<double>());
    if (!date) throw DecodingError("", "a date out of range");
    return *date;
  }
};

template <>
struct Coder<Bytes> {
  static Json encode(const Bytes& v) { return base64Encode(v); }
  static Bytes decode(const Json& j) {
    if (!j.is_string()) throwTypeMismatch(j, "Base64 data");
    auto b = base64Decode(j.get_ref<const std::string&>());
    if (!b) throw DecodingError("", "not valid Base64 data");
    return *b;
  }
};

template <RawEnum E>
struct Coder<E> {
  static Json encode(E v) { return Json(rawValue(v)); }
  static E decode(const Json& j) {
    using Raw = RawValueType<E>;
    if constexpr (std::is_same_v<Raw, std::string_view>) {
      if (!j.is_string()) throwTypeMismatch(j, "a raw value string");
      const auto& s = j.get_ref<const std::string&>();
      auto e = fromRawValue<E>(std::string_view(s));
      if (!e) throw DecodingError("", "unknown raw value \"" + s + "\"");
      return *e;
    } else {
      auto n = Coder<long long>::decode(j);
      auto e = fromRawValue<E>(n);
      if (!e) throw DecodingError("", "unknown raw value " + std::to_string(n));
      return *e;
    }
  }
};

template <Record T>
struct Coder<T> {
  static Json encode(const T& v) { return v.toJSON(); }
  static T decode(const Json& j) { return T::fromJSON(j); }
};

template <class T>
struct Coder<std::optional<T>> {
  static Json encode(const std::optional<T>& v) { return v ? Coder<T>::encode(*v) : Json(nullptr); }
  static std::optional<T> decode(const Json& j) {
    if (j.is_null()) return std::nullopt;
    return Coder<T>::decode(j);
  }
};

template <class T>
struct Coder<std::vector<T>> {
  static Json encode(const std::vector<T>& v) {
    Json out = Json::array();
    for (std::size_t i = 0; i < v.size(); ++i) {
      try {
        out.push_back(Coder<T>::encode(v[i]));
      } catch (const EncodingError& e) {
        throw e.within("[" + std::to_string(i) + "]");
      }
    }
    return out;
  }
  static std::vector<T> decode(const Json& j) {
    if (!j.is_array()) throwTypeMismatch(j, "an array");
    std::vector<T> out;
    out.reserve(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) {
      try {
        out.push_back(Coder<T>::decode(j[i]));
      } catch (const DecodingError& e) {
        throw e.within("[" + std::to_string(i) + "]");
      }
    }
    return out;
  }
};

template <class T, class Compare>
struct Coder<std::map<std::string, T, Compare>> {
  static Json encode(const std::map<std::string, T, Compare>& v) {
    Json out = Json::object();
    for (const auto& [k, e] : v) {
      try {
        out[k] = Coder<T>::encode(e);
      } catch (const EncodingError& error) {
        throw error.within(k);
      }
    }
    return out;
  }
  static std::map<std::string, T, Compare> decode(const Json& j) {
    if (!j.is_object()) throwTypeMismatch(j, "an object");
    std::map<std::string, T, Compare> out;
    for (auto it = j.begin(); it != j.end(); ++it) {
      try {
        out.emplace(it.key(), Coder<T>::decode(it.value()));
      } catch (const DecodingError& e) {
        throw e.within(it.key());
      }
    }
    return out;
  }
};

// Reads the keys of one JSON object.
class ObjectReader {
public:
  explicit ObjectReader(const Json& j);
  ObjectReader(Json&&) = delete;  // it keeps a reference: the object must outlive the reader

  // Present and not null.
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // The value, or nullptr when the key is missing or null.
  const Json* find(std::string_view key) const;
  const Json& json() const { return obj_; }

  // A missing or null key throws.
  template <class T>
  T required(std::string_view key) const {
    const Json* v = find(key);
    if (v == nullptr) throw DecodingError(std::string(key), "required key is missing");
    return at<T>(key, *v);
  }

  // A missing or null key reads as absent; a present value must be readable.
  template <class T>
  std::optional<T> optional(std::string_view key) const {
    const Json* v = find(key);
    if (v == nullptr) return std::nullopt;
    return at<T>(key, *v);
  }

  // A missing or null key gives `fallback`; a present value must be readable.
  template <class T>
  T value(std::string_view key, T fallback) const {
    const Json* v = find(key);
    if (v == nullptr) return fallback;
    return at<T>(key, *v);
  }

  // A number its field holds within [lowest, highest]: a stored number outside is read as the
  // nearest bound, so that the record is kept. A value that is not a number (or, for an
  // integer field, not a whole number) throws; a missing or null key throws (required) or
  // gives `fallback` (value).
  template <class T>
    requires(std::is_arithmetic_v<T> && std::is_signed_v<T>)
  T requiredClamped(std::string_view key, T lowest, T highest) const {
    const Json* v = find(key);
    if (v == nullptr) throw DecodingError(std::string(key), "required key is missing");
    return clampedAt(key, *v, lowest, highest);
  }
  template <class T>
    requires(std::is_arithmetic_v<T> && std::is_signed_v<T>)
  T valueClamped(std::string_view key, T fallback, T lowest, T highest) const {
    const Json* v = find(key);
    if (v == nullptr) return fallback;
    return clampedAt(key, *v, lowest, highest);
  }

  // Tolerant reading: a missing, null or unreadable value gives `fallback`.
  template <class T>
  T lenient(std::string_view key, T fallback) const {
    const Json* v = find(key);
    if (v == nullptr) return fallback;
    try {
      return Coder<T>::decode(*v);
    } catch (const DecodingError&) {
      return fallback;
    } catch (const nlohmann::json::exception&) {
      return fallback;
    }
  }

private:
  template <class T>
  static T at(std::string_view key, const Json& v) {
    try {
      return Coder<T>::decode(v);
    } catch (const DecodingError& e) {
      throw e.within(std::string(key));
    }
  }
  template <class T>
  static T clampedAt(std::string_view key, const Json& v, T lowest, T highest) {
    if constexpr (std::is_floating_point_v<T>) {
      if (v.is_number())
        return static_cast<T>(std::clamp(v.get<double>(), static_cast<double>(lowest), static_cast<double>(highest)));
    } else {
      if (v.is_number_unsigned()) {
        if (highest < 0 || v.get<std::uint64_t>() > static_cast<std::uint64_t>(highest)) return highest;
      } else if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if (i < static_cast<std::int64_t>(lowest)) return lowest;
        if (i > static_cast<std::int64_t>(highest)) return highest;
      } else if (v.is_number_float()) {
        const double d = v.get<double>();
        if (d <= static_cast<double>(lowest)) return lowest;
        if (d >= static_cast<double>(highest)) return highest;
      }
    }
    return std::clamp(at<T>(key, v), lowest, highest);
  }
  const Json& obj_;
};

// Builds one JSON object; absent optionals are left out.
class ObjectWriter {
public:
  ObjectWriter();

  // A value that cannot be written throws EncodingError naming the key.
  template <class T>
  ObjectWriter& set(std::string_view key, const T& value) {
    obj_[std::string(key)] = at<T>(key, value);
    return *this;
  }
  template <class T>
  ObjectWriter& set(std::string_view key, const std::optional<T>& value) {
    if (value) obj_[std::string(key)] = at<T>(key, *value);
    return *this;
  }
  ObjectWriter& set(std::string_view key, const char* value) { return set(key, std::string(value)); }

  Json& json() { return obj_; }
  Json take() { return std::move(obj_); }

private:
  template <class T>
  static Json at(std::string_view key, const T& value) {
    try {
      return Coder<T>::encode(value);
    } catch (const EncodingError& e) {
      throw e.within(std::string(key));
    }
  }
  Json obj_;
};

template <class T>
struct IsOptionalField : std::false_type {};
template <class T>
struct IsOptionalField<std::optional<T>> : std::true_type {};

// A record coded through one list of its fields, so that writing and reading cannot drift
// apart: `fields(record, field)` calls `field(key, member)` once per field (one generic lambda
// serves both directions). A std::optional member is left out when absent and read as absent
// when missing or null; any other member is required.
template <class T, class Fields>
Json encodeFields(const T& record, const Fields& fields) {
  ObjectWriter w;
  fields(record, [&w](std::string_view key, const auto& member) { w.set(key, member); });
  return w.take();
}

template <class T, class Fields>
T decodeFields(const Json& j, const Fields& fields) {
  ObjectReader r(j);
  T record;
  fields(record, [&r]<class M>(std::string_view key, M& member) {
    if constexpr (IsOptionalField<M>::value) member = r.optional<typename M::value_type>(key);
    else member = r.required<M>(key);
  });
  return record;
}

// Reads a JSON array element by element, so that a store can keep the elements it can
// read instead of losing the whole list.
template <class T>
struct LossyArray {
  std::vector<T> elements;
  std::vector<std::pair<std::size_t, DecodingError>> failures;
};

template <class T>
LossyArray<T> decodeArrayLossy(const Json& j) {
  if (!j.is_array()) throwTypeMismatch(j, "an array");
  LossyArray<T> out;
  for (std::size_t i = 0; i < j.size(); ++i) {
    try {
      out.elements.push_back(Coder<T>::decode(j[i]));
    } catch (const DecodingError& e) {
      out.failures.emplace_back(i, e.within("[" + std::to_string(i) + "]"));
    }
  }
  return out;
}

// JSON text. Parsing failures throw DecodingError; writing never throws (invalid UTF-8 in a
// string is replaced).
Json parseJSON(std::string_view text);
std::optional<Json> tryParseJSON(std::string_view text);
std::string dumpJSON(const Json& j);

template <class T>
T decodeJSONText(std::string_view text) {
  return decode<T>(parseJSON(text));
}

template <class T>
std::string encodeJSONText(const T& value) {
  return dumpJSON(encode(value));
}

}  // namespace orvale::platform::json
