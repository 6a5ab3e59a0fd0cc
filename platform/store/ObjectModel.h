#pragma once
// The description of what an object store holds: named entities, each a list of optional,
// typed attributes, and the version of the whole model (the store file records it, so an
// older file can be brought up to date by adding what it lacks).

#include "platform/Bytes.h"
#include "platform/text/Dates.h"
#include "platform/UUID.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvale::platform {

// Stored as: upper-case UUID text, seconds since 2001-01-01 (REAL), a blob, text, an integer.
enum class AttributeType { uuid, date, binaryData, string, integer32 };

// One attribute value; std::monostate is the absent value every attribute may hold. The
// alternatives follow AttributeType's order, one index further on.
using AttributeValue = std::variant<std::monostate, UUID, Date, Bytes, std::string, std::int32_t>;

// True when `value` is absent or of `type`.
bool valueFits(const AttributeValue& value, AttributeType type);
// The store's own order: absent first, then by value (texts and blobs byte by byte).
// Values of different kinds order by kind.
bool valueLess(const AttributeValue& a, const AttributeValue& b);

// A typed name of an attribute, for reading and writing it without spelling its kind twice.
template <class T>
struct AttributeKey {
  std::string_view name;
};

struct AttributeDescription {
  std::string name;
  AttributeType type;
  bool indexed = false;  // rows are often looked up by its value: the file keeps an index of it
};

struct EntityDescription {
  std::string name;
  std::vector<AttributeDescription> attributes;

  // The position of the attribute, or nothing.
  std::optional<std::size_t> indexOf(std::string_view attribute) const;
};

struct ManagedObjectModel {
  std::string name;
  // Grows by one whenever entities or attributes are added; nothing is ever removed.
  std::int64_t version = 1;
  std::vector<EntityDescription> entities;

  const EntityDescription* entity(std::string_view entityName) const;
};

}  // namespace orvale::platform
