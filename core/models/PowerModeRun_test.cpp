// The in-memory records of one Power Mode run: questions, results, sessions, the execution
// state and the action results.
#include "core/models/InputActionResult.h"
#include "core/models/OutputActionResult.h"
#include "core/models/PowerModeExecutionState.h"
#include "core/models/PowerModeQuestion.h"
#include "core/models/PowerModeSession.h"

#include "core/models/ModelTestSupport.h"

using namespace orvale;
using namespace orvale::platform;
using namespace orvale::platform::json;
using orvale::testing::keysOf;

namespace {
// Copies the shared sample and gives the copy its own identifier, so two results with the same
// version number still compare unequal. The fixed time replaces the sample's clock reading, which
// lets a result be compared after a trip through JSON.
PowerModeResult result(std::int64_t version) {
  PowerModeResult r = PowerModeResult::sample();
  r.id = UUID::random();
  r.versionNumber = version;
  r.timestamp = dateFromSecondsSinceReferenceDate(1000.25);  // exactly representable in the JSON number
  return r;
}
}  // namespace

TEST(PowerModeQuestion, OptionsDefaultTheirValueAndRoundTrip) {
  auto opt = PowerModeQuestionOption::make(UUID::random(), "Soon");
  EXPECT_EQ(opt.value, "Soon");
  Json j = opt.toJSON();
  // The description was not given, so three of the four keys are written.
  EXPECT_EQ(keysOf(j), (std::vector<std::string>{"id", "title", "value"}));
  EXPECT_EQ(decode<PowerModeQuestionOption>(j), opt);
  // The title stands in for a missing value only in make. Decoding the same option without its
  // value has to throw.
  j.erase("value");
  EXPECT_THROW(decode<PowerModeQuestionOption>(j), DecodingError);

  const auto& q = PowerModeQuestion::sample();
  // Compares addresses, so a sample rebuilt or copied on each call would fail.
  EXPECT_EQ(&q, &PowerModeQuestion::sample());
  // Stops the test here if the count is wrong, since the lines below index up to 3.
  ASSERT_EQ(q.options.size(), 4u);
  EXPECT_EQ(q.options[0].value, "24h");
  EXPECT_EQ(q.options[3].description, "Comprehensive historical overview");
  EXPECT_TRUE(q.allowFreeform);
  EXPECT_EQ(decode<PowerModeQuestion>(q.toJSON()), q);
}

TEST(PowerModeResult, SampleAndStrictJson) {
  const auto& r = PowerModeResult::sample();
  // The size is in bytes and the next check counts line breaks, so together they catch an
  // accidental edit of the long sample text.
  EXPECT_EQ(r.markdownOutput.size(), 650u);
  EXPECT_EQ(std::count(r.markdownOutput.begin(), r.markdownOutput.end(), '\n'), 20);
  EXPECT_EQ(r.processingDuration, 6.2);
  auto fixed = result(1);
  Json j = fixed.toJSON();
  // Twenty keys less the four optionals that the sample leaves at none.
  EXPECT_EQ(j.size(), 16u);
  EXPECT_EQ(decode<PowerModeResult>(j), fixed);
  // A flag, a list and a date. Each member would have some initial value anyway, yet a missing key
  // must throw instead of leaving it in place.
  for (const char* key : {"usedForPowerModeMemory", "ragDocumentIds", "timestamp"}) {
    // A fresh copy on each pass, so exactly one key is missing at a time.
    Json missing = j;
    missing.erase(key);
    EXPECT_THROW(decode<PowerModeResult>(missing), DecodingError) << key;
  }
  // One flag is changed on a copy, which shows that the flags changeable after creation count in
  // equality.
  auto other = r;
  other.usedForContextMemory = true;
  EXPECT_NE(other, r);
}

TEST(PowerModeSession, NavigatesByPosition) {
  auto s = PowerModeSession::make(UUID::random());
  EXPECT_FALSE(s.currentResult());
  // With no results canGoToNext compares 0 < -1, which holds only because count is signed. An
  // unsigned size would wrap round to a huge number and allow the step.
  EXPECT_FALSE(s.hasMultipleVersions() || s.canGoToPrevious() || s.canGoToNext());
  // Steps that are not possible do nothing, so the index stays at 0.
  s.goToPrevious();
  s.goToNext();
  EXPECT_EQ(s.currentVersionIndex, 0);
  // The first result lands at index 1 - 1 = 0, the same number an empty session has; only
  // currentResult tells the two apart.
  s.addResult(result(1));
  EXPECT_EQ(s.currentVersionIndex, 0);
  EXPECT_EQ(s.currentResult(), s.results[0]);
  s.addResult(result(2));
  s.addResult(result(3));
  EXPECT_EQ(s.currentVersionIndex, 2);
  s.goToNext();
  EXPECT_EQ(s.currentVersionIndex, 2);
  // Three steps back from index 2 give 1, then 0, and the third changes nothing.
  s.goToPrevious();
  s.goToPrevious();
  s.goToPrevious();
  EXPECT_EQ(s.currentVersionIndex, 0);
  // Adding while the oldest version is shown keeps the later ones and jumps to the new end, index
  // 3. Its version number 99 is not changed to 4, because navigation goes by position.
  s.addResult(result(99));
  EXPECT_EQ(s.currentVersionIndex, 3);
  EXPECT_EQ(s.currentResult()->versionNumber, 99) << "stored unchanged";
  EXPECT_EQ(PowerModeSession::make(UUID::random(), {result(1), result(2), result(3)}).currentVersionIndex, 2);
  EXPECT_EQ(decode<PowerModeSession>(s.toJSON()), s);
}

TEST(PowerModeSession, DecodedIndexOutsideTheResults) {
  auto s = PowerModeSession::make(UUID::random(), {result(1), result(2)});
  Json j = s.toJSON();
  // Two results, so the valid indexes are 0 and 1. At 5 there is nothing to show and 5 < 1 forbids
  // going on, but 5 > 0 allows going back. One step gives 4, still outside, because the index is
  // moved by one and not pulled into range.
  j["currentVersionIndex"] = 5;
  auto far = decode<PowerModeSession>(j);
  EXPECT_FALSE(far.currentResult());
  EXPECT_FALSE(far.canGoToNext());
  EXPECT_TRUE(far.canGoToPrevious());
  far.goToPrevious();
  EXPECT_EQ(far.currentVersionIndex, 4);
  // From -1 the step forward is allowed, as -1 < 1, and it lands on the first result.
  j["currentVersionIndex"] = -1;
  auto before = decode<PowerModeSession>(j);
  EXPECT_FALSE(before.currentResult());
  before.goToNext();
  EXPECT_EQ(before.currentVersionIndex, 0);
}

TEST(PowerModeExecutionState, TextsFlagsAndEquality) {
  using S = PowerModeExecutionState;
  struct Case {
    S state;
    std::string text;
    bool processing;
  };
  // Some rows look alike but differ: a complete session reads "Complete" while the actionComplete
  // step reads "Complete!", and an error shows its own message even when that is empty. Streaming
  // and the generating step share both text and flag.
  const Case cases[] = {
      {S::askingQuestion(PowerModeQuestion::sample()), "Question", false},
      {S::streaming(""), "Generating...", true},
      {S::complete(PowerModeSession::make(UUID::random())), "Complete", false},
      {S::error(""), "", false},
      {S::error("Network down"), "Network down", false},
      {S::idle(), "Click to speak", false},
      {S::step(S::Step::contextPreview), "Configure context", false},
      {S::step(S::Step::obsidianSearch), "Search Obsidian notes", false},
      {S::step(S::Step::recording), "Listening...", false},
      {S::step(S::Step::transcribing), "Transcribing...", true},
      {S::step(S::Step::processing), "Processing...", true},
      {S::step(S::Step::thinking), "Thinking...", true},
      {S::step(S::Step::queryingKnowledge), "Searching knowledge base...", true},
      {S::step(S::Step::aiQuestion), "Needs clarification", false},
      {S::step(S::Step::generating), "Generating...", true},
      {S::step(S::Step::result), "Review and refine", false},
      {S::step(S::Step::actionComplete), "Complete!", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.state.statusText(), c.text);
    EXPECT_EQ(c.state.isProcessing(), c.processing) << c.text;
  }
  EXPECT_TRUE(S::streaming("").isStreaming());
  // Empty streamed text is present and differs from none, which is what a step that is not
  // streaming returns.
  EXPECT_EQ(S::streaming("").streamingText(), std::optional<std::string>(""));
  EXPECT_FALSE(S::step(S::Step::generating).streamingText());
  EXPECT_EQ(S::streaming("ab"), S::streaming("ab"));
  EXPECT_NE(S::streaming("ab"), S::streaming("abc"));
  // Both show "Generating..." and count as processing, yet they are different states.
  EXPECT_NE(S::streaming(""), S::step(S::Step::generating));

  auto session = PowerModeSession::make(UUID::random(), {result(1), result(2)});
  // Only the position shown differs from the original session, and that alone makes the complete
  // states unequal.
  auto moved = session;
  moved.goToPrevious();
  EXPECT_NE(S::complete(session), S::complete(moved));
  auto renamed = session;
  renamed.id = UUID::random();
  EXPECT_NE(S::complete(session), S::complete(renamed));
  auto q = PowerModeQuestion::sample();
  // The same options in another order make another question, since the list is compared in
  // sequence.
  auto swapped = q;
  std::swap(swapped.options[0], swapped.options[1]);
  EXPECT_NE(S::askingQuestion(q), S::askingQuestion(swapped));
  EXPECT_EQ(S::askingQuestion(q), S::askingQuestion(q));
}

TEST(ActionResults, SuccessAndFailure) {
  auto action = InputAction::clipboard(false);
  auto ok = InputActionResult::success(action, "");
  EXPECT_TRUE(ok.isSuccess()) << "present, though empty";
  EXPECT_EQ(ok.actionId, action.id);
  EXPECT_EQ(ok.label, "Clipboard");
  EXPECT_FALSE(InputActionResult::failure(action, "").isSuccess());
  // Success needs content and no error. Having both or having neither therefore counts as failure.
  auto both = ok;
  both.error = "x";
  EXPECT_FALSE(both.isSuccess());
  auto neither = ok;
  neither.content.reset();
  EXPECT_FALSE(neither.isSuccess());
  // The result took its label when it was made, so renaming the action later does not reach it.
  action.label = "Renamed";
  EXPECT_EQ(ok.label, "Clipboard");

  // With the error key removed, the record has neither content nor error and still decodes. The
  // label, by contrast, is required.
  Json j = InputActionResult::failure(action, "boom").toJSON();
  j.erase("error");
  auto decoded = decode<InputActionResult>(j);
  EXPECT_FALSE(decoded.content || decoded.error);
  j.erase("label");
  EXPECT_THROW(decode<InputActionResult>(j), DecodingError);

  // An output result carries success as a field of its own, whereas an input result works it out
  // from content and error.
  auto out = OutputAction::clipboard(1, true);
  auto done = OutputActionResult::succeeded(out);
  EXPECT_TRUE(done.success);
  EXPECT_FALSE(done.error);
  auto failed = OutputActionResult::failure(out, "denied");
  EXPECT_FALSE(failed.success);
  EXPECT_EQ(failed.error, "denied");
  auto back = decode<OutputActionResult>(failed.toJSON());
  EXPECT_EQ(back.actionType, OutputActionType::clipboard);
  EXPECT_EQ(back.error, "denied");
}

// What a stored run holds is read back as it was written: the keys, absent optionals left out.
TEST(ActionResults, StoredFormsReadAndWriteBackTheSameObject) {
  const char* input =
      R"({"id":"1F0C2B7E-6A3D-4E51-9C8B-0A1B2C3D4E5F","actionId":"2C1F7E0A-9B3D-4C5E-8F6A-7B8C9D0E1F2A",)"
      R"("actionType":"clipboard","label":"Clipboard","content":"copied text","executedAt":1000.25})";
  const auto in = decodeJSONText<InputActionResult>(input);
  EXPECT_EQ(in.content, "copied text");
  EXPECT_FALSE(in.error);
  // Compares whole objects, so an absent error written back as null would fail as an extra key.
  EXPECT_EQ(in.toJSON(), parseJSON(input));
  EXPECT_EQ(keysOf(in.toJSON()), (std::vector<std::string>{"actionId", "actionType", "content", "executedAt", "id", "label"}));

  const char* output =
      R"({"id":"1F0C2B7E-6A3D-4E51-9C8B-0A1B2C3D4E5F","actionId":"2C1F7E0A-9B3D-4C5E-8F6A-7B8C9D0E1F2A",)"
      R"("actionType":"webhook","label":"Webhook","success":false,"error":"denied","executedAt":1000.25})";
  const auto out = decodeJSONText<OutputActionResult>(output);
  EXPECT_FALSE(out.success);
  EXPECT_EQ(out.actionType, OutputActionType::webhook);
  EXPECT_EQ(out.toJSON(), parseJSON(output));
  // Every key of the stored form except "error", which is optional.
  for (const char* required : {"id", "actionId", "actionType", "label", "success", "executedAt"}) {
    auto j = parseJSON(output);
    j.erase(required);
    EXPECT_THROW(decode<OutputActionResult>(j), DecodingError) << required;
  }
}
