/*
 * Checks the JSON form of a webhook, the request header built from its credential, the enumeration
 * texts and the sample list. Several tests start from one known webhook, write it with toJSON,
 * read it back with decode and compare whole values. The credential is the exception to that round
 * trip, because toJSON leaves it out. The last test ties validationError() to the reader, so the
 * two must change together.
 */
#include "core/models/Webhook.h"

#include "core/models/ModelTestSupport.h"

using namespace orvale;
using namespace orvale::platform;
using namespace orvale::platform::json;
using orvale::testing::expectAllRejected;
using orvale::testing::keysOf;

namespace {
// As the settings store keeps the list under "webhooks" (written before credentials moved to
// the keychain: it still carries "authToken").
const char* kStoredWebhook = R"({"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","name":"Team channel","type":"output",
  "template":"zapier","url":"https://hooks.zapier.com/hooks/catch/123/abc/","isEnabled":true,"authType":"basic",
  "authToken":"user:secret","includeInput":true,"includeOutput":true,"includeModeName":false,"includeContext":false,
  "includeTimestamp":true,"lastTriggered":787000000.5,"lastStatus":"success","createdAt":786000000,"updatedAt":786500000})";

// Leaves the four optionals empty. The initialisers are positional, so they must follow the field
// order of Webhook. The five include flags alternate and the two dates differ, so a reader that
// mixes up neighbours fails the round trip.
Webhook minimal() {
  return Webhook{UUID::random(), "Hook", WebhookType::contextSource, WebhookTemplate::custom, "https://example.com/ctx",
                 true, WebhookAuthType::none, std::nullopt, std::nullopt, true, false, true, false, true,
                 std::nullopt, std::nullopt, dateFromSecondsSinceReferenceDate(1), dateFromSecondsSinceReferenceDate(2)};
}
}  // namespace

TEST(Webhook, ReadsAStoredRecordAndNeverWritesTheCredential) {
  auto w = decodeJSONText<Webhook>(kStoredWebhook);
  EXPECT_EQ(w.type, WebhookType::outputDestination);
  EXPECT_EQ(w.template_, WebhookTemplate::zapier);
  EXPECT_EQ(w.authType, WebhookAuthType::basicAuth);
  EXPECT_EQ(w.authToken, "user:secret") << "an older copy with the token reads like any other";

  Json out = w.toJSON();
  EXPECT_FALSE(out.contains("authToken"));
  // Searches the whole text, so the token is caught under any other key too.
  EXPECT_EQ(dumpJSON(out).find("secret"), std::string::npos);
  auto reread = decode<Webhook>(out);
  EXPECT_FALSE(reread.authToken);
  // Equality compares authToken as well, so the two can match only after it is put back; the other
  // fields must have survived by themselves.
  reread.authToken = "user:secret";  // what the owner fills back from the keychain
  EXPECT_EQ(reread, w);
}

TEST(Webhook, AbsentOptionalsWriteExactlyTheFourteenRequiredKeys) {
  auto w = minimal();
  Json out = w.toJSON();
  // Webhook has 18 fields and four are optional, which leaves 14. A null written for an absent one
  // would add a key and fail here.
  EXPECT_EQ(keysOf(out), (std::vector<std::string>{"authType", "createdAt", "id", "includeContext", "includeInput",
                                                   "includeModeName", "includeOutput", "includeTimestamp", "isEnabled",
                                                   "name", "template", "type", "updatedAt", "url"}));
  EXPECT_EQ(out["type"], "context");
  EXPECT_EQ(decode<Webhook>(out), w);

  // An explicit null must read the same as a missing key.
  auto nulls = out;
  nulls["authHeader"] = nullptr;
  nulls["lastTriggered"] = nullptr;
  EXPECT_EQ(decode<Webhook>(nulls), w);

  // Shows that equality notices a changed lastStatus, without which the comparisons above would
  // prove less.
  auto other = w;
  other.lastStatus = "failed";
  EXPECT_NE(other, w);
}

// Each row spoils one key of a record that otherwise reads, so that key alone can cause the
// refusal.
TEST(Webhook, RejectsMissingKeysWrongTypesBadURLsAndCaseNames) {
  Json good = minimal().toJSON();
  auto with = [&](const char* key, Json value) {
    // Works on a copy, so the damage of one row does not reach the next.
    Json j = good;
    j[key] = std::move(value);
    return dumpJSON(j);
  };
  auto without = [&](const char* key) {
    Json j = good;
    j.erase(key);
    return dumpJSON(j);
  };
  // Enumerations are read by raw value in exact case: "contextSource" fails because the stored
  // word is "context", and "Slack" because it is "slack". A null is refused for the required
  // createdAt, though lastTriggered accepts one. Being optional does not excuse a wrong type, as
  // lastStatus 5 shows.
  expectAllRejected<Webhook>({
      {without("includeTimestamp"), "includeTimestamp"},
      {without("url"), "url"},
      {with("type", "contextSource"), "type"},
      {with("authType", "apiKeyHeader"), "authType"},
      {with("template", "Slack"), "template"},
      {with("url", "not a url"), "url"},
      {with("url", "example.com/hook"), "url"},
      {with("id", "1234"), "id"},
      {with("isEnabled", "true"), "isEnabled"},
      {with("createdAt", nullptr), "createdAt"},
      {with("lastStatus", 5), "lastStatus"},
  });
}

TEST(Webhook, AuthenticationHeaders) {
  auto w = minimal();
  struct Case {
    WebhookAuthType type;
    std::optional<std::string> token, header;
    std::optional<std::pair<std::string, std::string>> expected;
  };
  using H = std::pair<std::string, std::string>;
  // A header needs both a token and a type other than none. An API key goes out bare, under
  // authHeader or the fallback name. Basic encodes the token in Base64: the nine bytes of
  // user:pass become twelve characters with no padding.
  const Case cases[] = {
      {WebhookAuthType::none, "t", std::nullopt, std::nullopt},
      {WebhookAuthType::bearerToken, std::nullopt, std::nullopt, std::nullopt},
      {WebhookAuthType::bearerToken, "abc", std::nullopt, H{"Authorization", "Bearer abc"}},
      {WebhookAuthType::apiKeyHeader, "k", std::nullopt, H{"X-API-Key", "k"}},
      {WebhookAuthType::apiKeyHeader, "k", "X-Token", H{"X-Token", "k"}},
      {WebhookAuthType::basicAuth, "user:pass", std::nullopt, H{"Authorization", "Basic dXNlcjpwYXNz"}},
  };
  // One webhook serves all rows, so the three fields are set each time, back to empty where the
  // row says so.
  for (const auto& c : cases) {
    w.authType = c.type;
    w.authToken = c.token;
    w.authHeader = c.header;
    EXPECT_EQ(w.authenticationHeader(), c.expected) << rawValue(c.type);
  }
}

TEST(Webhook, EnumerationsAndSamples) {
  EXPECT_EQ(rawValue(WebhookType::automationTrigger), "trigger");
  EXPECT_EQ(rawValue(WebhookAuthType::apiKeyHeader), "api_key");
  EXPECT_EQ(displayName(WebhookType::contextSource), "Context Source");
  EXPECT_EQ(description(WebhookType::outputDestination), "Send results after completion");
  EXPECT_EQ(displayName(WebhookAuthType::basicAuth), "Basic Auth");
  EXPECT_EQ(displayName(WebhookTemplate::make), "Make");
  EXPECT_EQ(icon(WebhookTemplate::custom), "gearshape.fill");
  EXPECT_EQ(allCases<WebhookTemplate>().size(), 6u);

  // A fixed time makes the offsets exact: 7200 seconds is two hours and 259200 is three days.
  Date now = dateFromSecondsSinceReferenceDate(800000000);
  auto samples = Webhook::samples(now);
  // Stops the test on a wrong count, since the lines below index up to 3.
  ASSERT_EQ(samples.size(), 4u);
  EXPECT_EQ(samples[0].name, "Calendar Events");
  EXPECT_EQ(samples[0].authToken->size(), 8u);
  EXPECT_EQ(samples[0].lastTriggered, now - std::chrono::seconds(7200));
  EXPECT_EQ(samples[2].name, "Notion Database");
  EXPECT_FALSE(samples[2].isEnabled);
  EXPECT_EQ(samples[2].authToken->size(), 10u);
  EXPECT_FALSE(samples[2].lastTriggered);
  EXPECT_EQ(samples[3].type, WebhookType::automationTrigger);
  EXPECT_EQ(samples[3].lastTriggered, now - std::chrono::seconds(259200));
  for (const auto& s : samples) {
    EXPECT_EQ(s.createdAt, now);
    EXPECT_FALSE(s.authHeader);
    // The samples must meet the reader's own rules, such as an absolute URL.
    EXPECT_NO_THROW(decode<Webhook>(s.toJSON())) << s.name;
  }
  EXPECT_NE(Webhook::samples(now)[0].id, samples[0].id);
  // The account depends on the identifier alone, so a new name or URL leaves the credential
  // reachable.
  EXPECT_EQ(Webhook::keychainAccount(samples[0].id), "orvale.webhook." + samples[0].id.uuidString());
}

// A webhook is refused for saving exactly when its stored copy could not be read back.
TEST(Webhook, AWebhookIsValidExactlyWhenItsStoredCopyReadsBack) {
  struct Case {
    const char* url;
    bool valid;
  };
  const Case cases[] = {
      {"https://hooks.slack.com/services/T0/B0/x", true}, {"http://127.0.0.1:8080/hook?x=%20", true},
      {"https://", true},  // what the editor starts with; the reader takes it
      {"", false},         {"hooks.slack.com/services", false}, {"https://exa mple.com", false},
      {"https://example.com/%zz", false}, {"://example.com", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto w = minimal();
    w.url = c.url;
    const auto error = w.validationError();
    EXPECT_EQ(!error, c.valid);
    bool readsBack = true;
    // Only a DecodingError counts as a refusal; another exception escapes and fails the test.
    try {
      decode<Webhook>(w.toJSON());
    } catch (const DecodingError&) {
      readsBack = false;
    }
    // Both sides are held to the same expected value, so a rule changed in one alone shows up for
    // these addresses.
    EXPECT_EQ(readsBack, c.valid);
    if (error) {
      EXPECT_EQ(error->kind(), WebhookError::Kind::invalidURL);
      EXPECT_EQ(error->errorDescription(), "Invalid URL. Enter the webhook's full address, starting with https://.");
      EXPECT_STREQ(error->what(), error->errorDescription().c_str());
    }
  }
}
