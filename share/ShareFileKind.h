#pragma once
// Which kind a shared file is handed over as, from its content (never from its name): the
// MIME type libmagic reads. audio/* is audio, and so is an MP4 that holds audio and no
// video; application/pdf a PDF; image/* an image; text/* text. Anything else is no kind:
// the attachment is passed over.

#include "share/ShareLiterals.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvale::share {

// The MIME type of the open file `fd` ("application/octet-stream" when libmagic cannot tell;
// empty when libmagic itself cannot be used). Reads from the file's start without moving its
// offset for later readers (they read with pread).
std::string mimeTypeOfFile(int fd);

// The kind for `mimeType`; `media` is the file as FFmpeg opens it, asked only for video/mp4.
std::optional<literals::Kind> shareKindOfFile(std::string_view mimeType, const std::filesystem::path& media);

}  // namespace orvale::share
