#pragma once
// The key conversion of JSON exchanged with cloud services: records write camel-case keys,
// the services speak snake case. Applied to every object key at every depth.

#include "platform/json/JSONFwd.h"

#include <string>
#include <string_view>

namespace orvale::KeyConversion {

using platform::json::Json;

// `maxTokens` -> `max_tokens`, `baseURL` -> `base_url`, `URLValue` -> `url_value`. A word
// ends before an upper-case letter that follows a lower-case one; a run of capitals is one
// word, and when a lower-case letter follows the run its last capital starts the next word.
// Words are lower-cased and joined with underscores; leading and trailing underscores stay.
std::string convertToSnakeCase(std::string_view key);

// `max_tokens` -> `maxTokens`. Leading and trailing underscores are set aside; a rest without
// an underscore is unchanged; otherwise the first part is lower-cased and each further part
// gets an upper-case first letter and lower-case rest; the underscores set aside come back.
// So `translatedText` stays as it is and `ab_CD` becomes `abCd`.
std::string convertFromSnakeCase(std::string_view key);

Json toSnakeCaseKeys(const Json& value);
Json fromSnakeCaseKeys(const Json& value);

}  // namespace orvale::KeyConversion
