#pragma once
// The downloads a shown share sheet offers the page: "/share/<sheet node id>/<item index>"
// names one item of a ShareSheet in the runtime's current tree. A text comes back as a text
// file, a file as itself, both as attachments; an item of a sheet that is not shown (never
// was, or was dismissed) is not served.

#include "platform/ui/Runtime.h"

#include <optional>
#include <string>
#include <string_view>

namespace orvale::ui {

struct ShareDownload {
  std::string fileName;     // what the browser saves it as
  std::string contentType;
  std::string body;
};

// The item `path` names, or nothing (no such sheet shown, no such item, an unreadable file).
std::optional<ShareDownload> shareDownload(const Runtime& runtime, std::string_view path);

// A Content-Disposition value that saves the response as `fileName`: a plain ASCII fallback
// (quotes, backslashes and control characters replaced) and the exact name percent-encoded.
std::string attachmentDisposition(std::string_view fileName);

}  // namespace orvale::ui
