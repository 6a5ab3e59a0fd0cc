#pragma once
// The language codes Deepgram documents for its models, one table for the batch and the live
// client, so both send the same code and refuse the same languages before any request.

#include "core/models/Language.h"

#include <optional>
#include <string>
#include <string_view>

namespace orvale::deepgram {

// The code to send for the language with that model; nothing when the model does not
// transcribe the language. A model the table does not know (an older stored name) gets the
// plain two-letter code and the service judges it.
std::optional<std::string> languageCode(Language language, std::string_view model);

// The code, or throws languageNotSupported naming the language's two-letter code.
std::string requireLanguageCode(Language language, std::string_view model);

}  // namespace orvale::deepgram
