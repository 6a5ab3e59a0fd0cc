/*
 * Converts property-list values to tagged JSON text and back. serialized() sends the value through
 * encode(), which recurses over the held variant alternative and picks the tag from it.
 * deserialize() parses the text and passes the tree to decode(), which accepts a node only when
 * tag and body agree, and one bad node makes the whole result empty. nestsWithin() answers for a
 * value in memory the same depth question that decode() asks of a parsed tree.
 */
#include "platform/store/PropertyListValue.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvale::platform {

using Json = nlohmann::json;

namespace {
// Each value is a one-member object whose key names the kind: {"i":1}, {"r":1.0},
// {"s":"…"} ({"x":"<base64>"} for a string that is not valid UTF-8), {"d":"<base64>"}, {"t":<seconds since 2001>}, {"a":[…]}, {"m":{…}}, {"b":true}.
bool isValidUTF8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n;  // continuation bytes
    std::uint32_t cp;
    if (c < 0x80) {
      n = 0, cp = c;
    } else if ((c >> 5) == 0x6) {
      n = 1, cp = c & 0x1F;
    } else if ((c >> 4) == 0xE) {
      n = 2, cp = c & 0x0F;
    } else if ((c >> 3) == 0x1E) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // Since i is below s.size(), the subtraction cannot wrap; a sequence cut off by the end of the
    // string is refused before any byte past it is read.
    if (n > s.size() - i - 1) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 0x2) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr std::uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms, surrogates and values past the Unicode range. For example, C0 80 has
    // n = 1 and yields cp = 0, below kMinimum[1] = 0x80, so it is invalid.
    if (cp < kMinimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

// JSON has no literal for NaN or the infinities, and dump() would write them as null, so they
// travel as strings that decodeReal() maps back.
Json encodeReal(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  return d;
}

std::optional<double> decodeReal(const Json& j) {
  // Integer literals are accepted too: the tag already fixes the kind, so {"r":1} reads as the
  // real 1.0.
  if (j.is_number()) return j.get<double>();
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    if (s == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (s == "inf") return std::numeric_limits<double>::infinity();
    if (s == "-inf") return -std::numeric_limits<double>::infinity();
  }
  return std::nullopt;
}

Json encode(const PropertyListValue& v) {
  return std::visit(
      [](const auto& x) -> Json {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, bool>) {
          // nlohmann turns a braced list of string-keyed pairs into an object, so this yields the
          // one-member form that decode() requires.
          return Json{{"b", x}};
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return Json{{"i", x}};
        } else if constexpr (std::is_same_v<T, double>) {
          return Json{{"r", encodeReal(x)}};
        } else if constexpr (std::is_same_v<T, std::string>) {
          // dump() throws on a string that is not valid UTF-8, so such bytes go out as base64
          // under their own tag and still come back as a string, not as data.
          if (!isValidUTF8(x)) return Json{{"x", base64Encode(bytesFromString(x))}};
          return Json{{"s", x}};
        } else if constexpr (std::is_same_v<T, Bytes>) {
          return Json{{"d", base64Encode(x)}};
        } else if constexpr (std::is_same_v<T, Date>) {
          return Json{{"t", encodeReal(secondsSinceReferenceDate(x))}};
        } else if constexpr (std::is_same_v<T, PropertyListValue::Array>) {
          Json a = Json::array();
          for (const auto& e : x) a.push_back(encode(e));
          return Json{{"a", std::move(a)}};
        } else {
          Json m = Json::object();
          for (const auto& [k, e] : x) m[k] = encode(e);
          return Json{{"m", std::move(m)}};
        }
      },
      v.storage());
}

// The root is at depth 0 and each container passes depth + 1 to its children, so a node at depth
// 512 is still read and one at 513 fails the entire decode.
std::optional<PropertyListValue> decode(const Json& j, int depth) {
  // Deeply nested input from a damaged file must not exhaust the stack.
  if (depth > PropertyListValue::maximumNestingDepth || !j.is_object() || j.size() != 1) return std::nullopt;
  auto member = j.begin();
  const std::string& tag = member.key();
  const Json& body = member.value();
  if (tag == "b" && body.is_boolean()) return PropertyListValue(body.get<bool>());
  if (tag == "i" && body.is_number_integer()) {
    // is_number_integer() also holds for unsigned numbers. 9223372036854775808 is one above the
    // signed maximum and would turn negative in the conversion below, so it is refused first.
    if (body.is_number_unsigned() && body.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return PropertyListValue(body.get<std::int64_t>());
  }
  if (tag == "r") {
    if (auto d = decodeReal(body)) return PropertyListValue(*d);
    return std::nullopt;
  }
  if (tag == "s" && body.is_string()) return PropertyListValue(body.get<std::string>());
  if (tag == "x" && body.is_string()) {
    if (auto b = base64Decode(body.get_ref<const std::string&>())) return PropertyListValue(stringFromBytes(*b));
    return std::nullopt;
  }
  if (tag == "d" && body.is_string()) {
    if (auto b = base64Decode(body.get_ref<const std::string&>())) return PropertyListValue(std::move(*b));
    return std::nullopt;
  }
  if (tag == "t") {
    // decodeReal() lets "nan" and the infinities through, so the checked conversion decides
    // whether the number can be a date.
    if (auto d = decodeReal(body))
      if (auto date = checkedDateFromSecondsSinceReferenceDate(*d)) return PropertyListValue(*date);
    return std::nullopt;
  }
  if (tag == "a" && body.is_array()) {
    PropertyListValue::Array out;
    out.reserve(body.size());
    for (const auto& e : body) {
      auto v = decode(e, depth + 1);
      // A bad element discards the whole array; skipping it would shift the later elements.
      if (!v) return std::nullopt;
      out.push_back(std::move(*v));
    }
    return PropertyListValue(std::move(out));
  }
  if (tag == "m" && body.is_object()) {
    PropertyListValue::Dictionary out;
    for (const auto& [k, e] : body.items()) {
      auto v = decode(e, depth + 1);
      if (!v) return std::nullopt;
      out.emplace(k, std::move(*v));
    }
    return PropertyListValue(std::move(out));
  }
  return std::nullopt;
}
}  // namespace

PropertyListValue::PropertyListValue(const std::vector<std::string>& strings) : storage_(Array{}) {
  auto& a = std::get<Array>(storage_);
  a.reserve(strings.size());
  for (const auto& s : strings) a.emplace_back(s);
}

// Indexes the table by the variant's position, so the entries must stay in the order of the
// alternatives in Storage; reordering one without the other mislabels values.
PropertyListType PropertyListValue::type() const {
  static constexpr PropertyListType kinds[] = {PropertyListType::boolean, PropertyListType::integer,
                                               PropertyListType::real,    PropertyListType::string,
                                               PropertyListType::data,    PropertyListType::date,
                                               PropertyListType::array,   PropertyListType::dictionary};
  return kinds[storage_.index()];
}

// An empty array gives an empty vector, which differs from the nullopt returned for a non-array or
// for an array with any non-string element.
std::optional<std::vector<std::string>> PropertyListValue::stringArray() const {
  const auto* a = asArray();
  if (a == nullptr) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(a->size());
  for (const auto& e : *a) {
    const auto* s = e.asString();
    if (s == nullptr) return std::nullopt;
    out.push_back(*s);
  }
  return out;
}

// Each non-empty container uses up one level. For [[1]], depth 2 passes, while depth 1 reaches the
// inner array with 0 left and fails. An empty container fits even at 0, because it has no child
// that decode() would visit one level down.
bool PropertyListValue::nestsWithin(int depth) const {
  if (const auto* a = asArray()) {
    if (a->empty()) return true;
    return depth > 0 && std::all_of(a->begin(), a->end(), [&](const auto& e) { return e.nestsWithin(depth - 1); });
  }
  if (const auto* m = asDictionary()) {
    if (m->empty()) return true;
    return depth > 0 && std::all_of(m->begin(), m->end(), [&](const auto& e) { return e.second.nestsWithin(depth - 1); });
  }
  return true;
}

std::string PropertyListValue::serialized() const {
  return encode(*this).dump();
}

std::optional<PropertyListValue> PropertyListValue::deserialize(std::string_view text) {
  Json j = Json::parse(text, nullptr, /*allow_exceptions*/ false);
  // With exceptions off, a syntax error comes back as a discarded value instead of a throw.
  if (j.is_discarded()) return std::nullopt;
  return decode(j, 0);
}

}  // namespace orvale::platform
