#pragma once
// The eleven broad kinds of apps that contexts and Power Modes can be tied to.

#include "core/models/NamedColor.h"
#include "platform/RawEnum.h"

#include <string_view>

namespace orvale {

enum class AppCategory { messaging, email, social, work, personal, browser, notes, finance, dating, gaming, other };
ORVALE_RAW_ENUM(AppCategory, {AppCategory::messaging, "messaging"}, {AppCategory::email, "email"},
                {AppCategory::social, "social"}, {AppCategory::work, "work"}, {AppCategory::personal, "personal"},
                {AppCategory::browser, "browser"}, {AppCategory::notes, "notes"}, {AppCategory::finance, "finance"},
                {AppCategory::dating, "dating"}, {AppCategory::gaming, "gaming"}, {AppCategory::other, "other"})

// The identity of a category is its raw value.
inline std::string_view id(AppCategory c) { return platform::rawValue(c); }
std::string_view displayName(AppCategory c);
// Symbol name.
std::string_view icon(AppCategory c);
NamedColor color(AppCategory c);

}  // namespace orvale
