#include "app/webhooks/WebhookPayload.h"

#include "platform/json/JSONCoding.h"

namespace orvale {

std::string WebhookPayload::encoded() const {
  // An ordered object: the default one sorts its keys, and receivers see the members in the
  // order the body is documented in.
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  if (input) j["input"] = *input;
  if (output) j["output"] = *output;
  if (powerModeName) j["powerModeName"] = *powerModeName;
  if (contextName) j["contextName"] = *contextName;
  if (timestamp) j["timestamp"] = *timestamp;
  return j.dump();
}

WebhookPayload WebhookPayload::decode(const platform::json::Json& j) {
  platform::json::ObjectReader r(j);
  WebhookPayload p;
  p.input = r.optional<std::string>("input");
  p.output = r.optional<std::string>("output");
  p.powerModeName = r.optional<std::string>("powerModeName");
  p.contextName = r.optional<std::string>("contextName");
  p.timestamp = r.optional<std::string>("timestamp");
  return p;
}

}  // namespace orvale
