/*
 * Supplies the type check and the value order that the object context and the store share, and
 * finds entities and attributes by name.
 */
#include "platform/store/ObjectModel.h"

#include <algorithm>

namespace orvale::platform {

// Index 0 is the absent value. A date is 1 in AttributeType and so has index 2 in the variant.
bool valueFits(const AttributeValue& value, AttributeType type) {
  return value.index() == 0 || value.index() == static_cast<std::size_t>(type) + 1;
}

bool valueLess(const AttributeValue& a, const AttributeValue& b) {
  if (a.index() != b.index()) return a.index() < b.index();
  return std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        // The indexes are equal here, so std::get cannot throw.
        const auto& y = std::get<T>(b);
        if constexpr (std::is_same_v<T, std::monostate>) {
          return false;
        } else if constexpr (std::is_same_v<T, UUID>) {
          // In ASCII the digits come before A to F, so bytes and hexadecimal text sort alike.
          return x.bytes() < y.bytes();  // the order of the upper-case text
        } else if constexpr (std::is_same_v<T, std::string>) {
          return x.compare(y) < 0;  // byte order, as the store's binary collation
        } else {
          return x < y;
        }
      },
      a);
}

std::optional<std::size_t> EntityDescription::indexOf(std::string_view attribute) const {
  for (std::size_t i = 0; i < attributes.size(); ++i)
    if (attributes[i].name == attribute) return i;
  return std::nullopt;
}

const EntityDescription* ManagedObjectModel::entity(std::string_view entityName) const {
  auto it = std::find_if(entities.begin(), entities.end(), [&](const EntityDescription& e) { return e.name == entityName; });
  // Points into entities, so it holds while that vector is unchanged.
  return it == entities.end() ? nullptr : &*it;
}

}  // namespace orvale::platform
