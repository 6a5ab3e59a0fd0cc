#pragma once
// The wide red button the memory screens clear with ("Clear Memory", "Clear All Memory").

#include "platform/ui/Runtime.h"

#include <functional>
#include <string>

namespace orvale {

ui::Node memoryClearButton(std::string title, std::function<void()> action, std::string accessibilityId);

}  // namespace orvale
