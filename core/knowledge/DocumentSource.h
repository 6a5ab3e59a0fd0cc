#pragma once
// Where a document's content comes from: a file on this machine or a remote address.

#include "platform/text/Dates.h"
#include "platform/json/JSONFwd.h"

#include <optional>
#include <string>

namespace orvale {

struct DocumentSource {
  enum class Kind { local, remote };

  static DocumentSource local(std::string url) { return DocumentSource{Kind::local, std::move(url), std::nullopt}; }
  static DocumentSource remote(std::string url, std::optional<platform::Date> lastFetched) {
    return DocumentSource{Kind::remote, std::move(url), lastFetched};
  }

  Kind kind = Kind::local;
  std::string url;  // absolute URL text
  std::optional<platform::Date> lastFetched;  // remote only

  bool operator==(const DocumentSource&) const = default;

  bool isRemote() const { return kind == Kind::remote; }
  // A remote source's host ("Remote" when it has none); "Local File" for any file.
  std::string displayName() const;

  // {"local":{"_0":url}} or {"remote":{"_0":url,"lastFetched":date}}; reading needs exactly one
  // of the two case keys.
  platform::json::Json toJSON() const;
  static DocumentSource fromJSON(const platform::json::Json& j);
};

}  // namespace orvale
