#pragma once
// What the History tab says of history rows the record store holds but cannot read (a record
// whose stored data is missing or damaged): how many there are. They are left out of the list
// and kept in the store as they are; nothing removes them.

#include "platform/ui/Runtime.h"

#include <cstddef>
#include <string>

namespace orvale {

struct HistoryUnreadableNotice {
  std::size_t count = 0;
  bool operator==(const HistoryUnreadableNotice&) const = default;

  // "3 records could not be read"; "1 record could not be read".
  static std::string text(std::size_t count);
  ui::Node body(ui::Context& ctx) const;
};

}  // namespace orvale
