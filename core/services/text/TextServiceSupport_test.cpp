/*
 * Checks how streams fail and how token counts are read. The stream tests run real requests
 * against a fake peer that breaks the reply at a chosen point, and compare the kind of error that
 * reaches the consumer. The count tests need no network: they parse literal replies and compare
 * the result with the expected pair or with none.
 */
#include "core/services/text/TextServiceSupport.h"

#include "core/services/text/TextServiceTestSupport.h"

#include <cstring>
#include <memory>
#include <random>

namespace orvale {
namespace {

using testing::BodyStep;
using testing::Reply;

// Writes one event in the form readEvent expects; the blank line at the end is what completes a
// server-sent event.
std::string sseEvent(const std::string& text, bool end = false) {
  return "data: " + Json{{"t", text}, {"end", end}}.dump() + "\n\n";
}

// Fills only piece and end. A missing or mistyped field makes the JSON access throw, which
// streamEvents reports as a malformed event.
textservice::StreamStep readEvent(const std::string& data) {
  Json json = textservice::parseEvent(data, "Test");
  return {json.at("t").get<std::string>(), json.at("end").get<bool>()};
}

// Many allocations of scattered sizes, written and freed out of order: a heap whose free
// lists a broken stream corrupted aborts here rather than at some later, unrelated call.
void churnTheHeap() {
  // The fixed seed gives the same sequence of slots and sizes on each run, so a crash can be
  // repeated.
  std::mt19937 random(7);
  std::vector<std::unique_ptr<char[]>> blocks(512);
  for (int round = 0; round < 20'000; ++round) {
    const std::size_t slot = random() % blocks.size();
    const std::size_t size = 8 + random() % 600;
    // Assigning to a slot frees the block it held, so releases happen in random order. Sizes run
    // from 8 to 607 bytes.
    blocks[slot] = std::make_unique<char[]>(size);
    std::memset(blocks[slot].get(), 0x5a, size);
  }
}

struct StreamEventsTest : testing::TextServiceFixture {};

// A reply broken at each stage ends the stream with an error value, and the heap stays sound
// afterwards (run repeatedly in the optimised build, where a double release shows).
TEST_F(StreamEventsTest, ABreakAtEachStageFailsCleanly) {
  using Kind = TranscriptionError::Kind;
  // The stage is the label shown when a case fails; the kind is the error the consumer must see.
  struct Case {
    const char* stage;
    Reply reply;
    Kind kind;
  };
  // A reset must give networkUnavailable wherever it falls, even inside a half-sent event. A clean
  // close after "Hel" and "lo" without an end flag must give unexpectedResponse instead, because
  // the connection was fine but the reply wasn't whole.
  std::vector<Case> cases{
      {"before the head", Reply::resetConnection(), Kind::networkUnavailable},
      {"after the head", Reply::sse({BodyStep::resetConnection()}), Kind::networkUnavailable},
      {"mid-event", Reply::sse({BodyStep::chunk(sseEvent("Hel")), BodyStep::chunk("data: {\"t\":\"lo"),
                                BodyStep::resetConnection()}),
       Kind::networkUnavailable},
      {"after the last event, reset", Reply::sse({BodyStep::chunk(sseEvent("Hel")), BodyStep::chunk(sseEvent("lo")),
                                                  BodyStep::resetConnection()}),
       Kind::networkUnavailable},
      {"after the last event, closed", Reply::sse({BodyStep::chunk(sseEvent("Hel")), BodyStep::chunk(sseEvent("lo"))}),
       Kind::unexpectedResponse},
      {"a refused head", Reply::json(500, R"({"error":{"message":"Overloaded"}})"), Kind::serverError},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.stage);
    peer.on("POST", "/v1/test", c.reply);
    // readAll catches errors only while reading pieces, not while opening the stream, so these
    // failures must arrive through the stream itself.
    auto out = readAll(textservice::streamEvents(client, peer.baseURL() + "/v1/test", Json{{"q", "x"}}, {},
                                                 readEvent, 5));
    // Fatal on purpose, because the next line dereferences the optional error.
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->kind(), c.kind) << out.error->what();
    churnTheHeap();
  }
  // A whole reply still arrives whole.
  peer.on("POST", "/v1/test", Reply::sse({BodyStep::chunk(sseEvent("Hel")), BodyStep::chunk(sseEvent("lo", true))}));
  // Run after the broken replies with the same client, so it also shows that those failures left
  // it usable. The end flag comes with the last text, so "lo" must be delivered before the stream
  // stops.
  auto out = readAll(textservice::streamEvents(client, peer.baseURL() + "/v1/test", Json{{"q", "x"}}, {},
                                               readEvent, 5));
  EXPECT_FALSE(out.error);
  EXPECT_EQ(out.joined(), "Hello");
}

TEST(ReplyUsage, TheCountsEachServiceStatesInItsReply) {
  struct Case {
    const char* what;
    const char* reply;
    std::optional<TokenUsage> usage;
  };
  // The first four replies cover the supported shapes, the rest the ways to get none. Totals such
  // as 49 are ignored. "Half the counts" must give nothing rather than 42 with an invented zero,
  // and the array reply checks that a non-object is turned away before any lookup.
  const std::vector<Case> cases{
      {"chat completions", R"({"choices":[],"usage":{"prompt_tokens":42,"completion_tokens":7,"total_tokens":49}})", TokenUsage{42, 7}},
      {"messages", R"({"content":[],"usage":{"input_tokens":12,"output_tokens":30}})", TokenUsage{12, 30}},
      {"generate content", R"({"candidates":[],"usageMetadata":{"promptTokenCount":5,"candidatesTokenCount":9,"totalTokenCount":14}})",
       TokenUsage{5, 9}},
      {"a local chat server", R"({"message":{},"done":true,"prompt_eval_count":26,"eval_count":290})", TokenUsage{26, 290}},
      {"no counts", R"({"choices":[]})", std::nullopt},
      {"half the counts", R"({"usage":{"prompt_tokens":42}})", std::nullopt},
      {"counts that are not whole", R"({"usage":{"prompt_tokens":4.5,"completion_tokens":1}})", std::nullopt},
      {"counts below zero", R"({"usage":{"input_tokens":-1,"output_tokens":1}})", std::nullopt},
      {"usage that is no object", R"({"usage":"lots"})", std::nullopt},
      {"a reply that is no object", R"([1,2])", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(textservice::replyUsage(Json::parse(c.reply)), c.usage);
  }
}

}  // namespace
}  // namespace orvale
