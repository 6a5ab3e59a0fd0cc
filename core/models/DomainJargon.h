#pragma once
// The professional domain of a conversation context: its display texts and the vocabulary
// hint that primes speech recognition.

#include "platform/RawEnum.h"

#include <optional>
#include <string_view>

namespace orvale {

enum class DomainJargon { none, medical, legal, technical, financial, scientific, business, marketing, realEstate, hr, insurance, construction, education };
ORVALE_RAW_ENUM(DomainJargon, {DomainJargon::none, "none"}, {DomainJargon::medical, "medical"}, {DomainJargon::legal, "legal"}, {DomainJargon::technical, "technical"}, {DomainJargon::financial, "financial"}, {DomainJargon::scientific, "scientific"}, {DomainJargon::business, "business"}, {DomainJargon::marketing, "marketing"}, {DomainJargon::realEstate, "realEstate"}, {DomainJargon::hr, "hr"}, {DomainJargon::insurance, "insurance"}, {DomainJargon::construction, "construction"}, {DomainJargon::education, "education"})

// The raw value.
std::string_view id(DomainJargon domain);
std::string_view displayName(DomainJargon domain);
std::string_view description(DomainJargon domain);
// Symbol name.
std::string_view icon(DomainJargon domain);
// One line of domain terms and acronyms; absent for `none`.
std::optional<std::string_view> transcriptionHint(DomainJargon domain);

}  // namespace orvale
