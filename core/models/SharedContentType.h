#pragma once
// The kinds of content other apps can share into the system.

#include "platform/RawEnum.h"

#include <string_view>

namespace orvale {

enum class SharedContentType { audio, text, image, url, pdf };
ORVALE_RAW_ENUM(SharedContentType, {SharedContentType::audio, "audio"}, {SharedContentType::text, "text"},
                {SharedContentType::image, "image"}, {SharedContentType::url, "url"}, {SharedContentType::pdf, "pdf"})

std::string_view displayName(SharedContentType t);
// Symbol name.
std::string_view icon(SharedContentType t);
std::string_view processingDescription(SharedContentType t);
// The item travels as a file in the shared folder (audio, image, PDF).
bool requiresFileStorage(SharedContentType t);

}  // namespace orvale
