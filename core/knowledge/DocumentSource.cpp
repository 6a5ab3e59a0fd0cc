/*
 * Gives a document source its display name and its JSON form, an object whose single key names the
 * kind and holds the payload. Reading goes through the local and remote factories, so a
 * "lastFetched" under "local" is ignored and the field stays unset.
 */
#include "core/knowledge/DocumentSource.h"

#include "core/networking/URLComponents.h"
#include "platform/json/JSONCoding.h"

namespace orvale {

namespace json = platform::json;

std::string DocumentSource::displayName() const {
  if (kind == Kind::local) return "Local File";
  auto host = URLComponents::parse(url).host;
  return host ? *host : "Remote";
}

json::Json DocumentSource::toJSON() const {
  json::ObjectWriter nested;
  nested.set("_0", url);
  if (kind == Kind::remote) nested.set("lastFetched", lastFetched);
  json::Json out = json::Json::object();
  out[kind == Kind::local ? "local" : "remote"] = nested.take();
  return out;
}

DocumentSource DocumentSource::fromJSON(const json::Json& j) {
  json::ObjectReader r(j);
  const bool hasLocal = r.contains("local");
  const bool hasRemote = r.contains("remote");
  // Equal flags mean both keys or neither; past this line exactly one is present, so the find
  // below has a key to return.
  if (hasLocal == hasRemote) throw json::DecodingError("", "Invalid number of keys found, expected one.");
  const char* key = hasLocal ? "local" : "remote";
  const json::Json& nested = *r.find(key);
  if (!nested.is_object()) throw json::DecodingError(key, "expected an object, found " + json::jsonTypeName(nested));
  json::ObjectReader n(nested);
  try {
    if (hasLocal) return local(n.required<std::string>("_0"));
    return remote(n.required<std::string>("_0"), n.optional<platform::Date>("lastFetched"));
  } catch (const json::DecodingError& e) {
    // The nested reader does not know which case it is in, so the case key is added to the error
    // here.
    throw e.within(key);
  }
}

}  // namespace orvale
