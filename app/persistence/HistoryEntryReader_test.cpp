/*
 * Checks that HistoryEntryReader agrees with the full JSON decoding on which stored texts are
 * readable and on the index entry each one gives. A filled record and a sparse one are encoded,
 * then varied: structured edits change a parsed copy, while text edits make forms a parsed value
 * cannot hold. For each text the expected entry comes from decoding it in full, so no expected
 * result is written by hand. A second test runs one reader over long and short texts in turn,
 * since it keeps its buffers between calls.
 */
#include "app/persistence/HistoryEntryReader.h"

#include "platform/json/JSONCoding.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace orvale {
// Named, not anonymous: the tests are compiled in batches, and these helpers' short names would
// meet other files' there.
namespace history_entry_reader_test {

using platform::json::Json;

platform::Date at(double seconds) { return platform::dateFromSecondsSinceReferenceDate(seconds); }

// A record with every part the index reads or the reading checks filled in.
TranscriptionRecord fullRecord() {
  ProcessingStepInfo step{platform::UUID::random(), ProcessingStepType::formatting, AIProvider::anthropic, "model", at(10), at(11),
                          12, 34, 0.002, std::string("Rewrite it")};
  ProcessingMetadata metadata{{step}, 1.5, Language::german, std::vector<std::string>{"Orvale"}, std::vector<std::string>{"global"},
                              std::vector<std::string>{"doc"}, std::vector<std::string>{"hook"}};
  // The last value is the stored word count. It is 7 while the text has three words, so an entry
  // that counted the text instead of taking the stored number would differ. The exponent case in
  // storedTexts() looks for this 7 in the encoded text.
  CostBreakdown cost{0.01, 0.002, 0.003, 0.004, 0.005, 0.006, 100, 200, 7};
  auto r = TranscriptionRecord::make(platform::UUID::random(), std::string("raw words"), "Final wörds here", FormattingMode::email,
                                     AIProvider::anthropic, at(700'000'000.25), 3.75, true, Language::french, platform::UUID::random(),
                                     std::string("Mode"), platform::UUID::random(), std::string("Context"), std::string("icon"), 0.02,
                                     cost, metadata, EditContext{"before", "shorter", platform::UUID::random()},
                                     SentencePredictionContext{"typing", "prompt", {"one", "two"}, std::string("ctx")},
                                     TranscriptionSource::keyboardAI, true, true, false, false, true, false);
  return r;
}

// A record with only what the reading requires.
TranscriptionRecord plainRecord() {
  // The text edits in storedTexts() search the encoded form for "just text" and for a duration of
  // 1, so changing either value here means changing those edits too.
  return TranscriptionRecord::make(platform::UUID::random(), std::nullopt, "just text", FormattingMode::raw, AIProvider::openAI,
                                   at(1000), 1, false);
}

// Replaces the first occurrence only. A pattern that is not found fails the test, so an edit that
// no longer matches the encoding cannot pass as an unchanged text.
std::string replaced(std::string text, const std::string& what, const std::string& with) {
  const auto at = text.find(what);
  EXPECT_NE(at, std::string::npos) << what << " is not in " << text;
  // EXPECT_NE lets the function go on after a failure, and replacing at npos would throw.
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

// What the index keeps of a stored text as the full decoding reads it: none when it does not.
std::optional<HistoryIndex::Entry> decodedEntry(std::string_view json) {
  // A throw while decoding is what makes a text unreadable here; it becomes none, the same answer
  // read() gives for such a text.
  try {
    return HistoryIndex::Entry::of(platform::json::decodeJSONText<TranscriptionRecord>(json));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Where `fast` is false, tryRead() may answer or decline; an answer it does give is still
// compared.
struct StoredText {
  std::string name;
  std::string json;
  bool fast = false;  // the stored form the app writes: the reader must answer it without the full decoding
};

std::vector<StoredText> storedTexts() {
  std::vector<StoredText> out;
  const auto full = fullRecord();
  const auto plain = plainRecord();
  const std::string fullText = platform::json::encodeJSONText(full);
  const std::string plainText = platform::json::encodeJSONText(plain);
  out.push_back({"every part", fullText, true});
  out.push_back({"only what is required", plainText, true});
  // Edits of the decoded form: each key the reading looks at, absent, null, or of another type.
  const Json fullJson = platform::json::parseJSON(fullText);
  // Each change is made to a fresh copy of the full record, so a text differs from it by that one
  // change only.
  const auto edit = [&](std::string name, const std::function<void(Json&)>& change, bool fast = false) {
    Json j = fullJson;
    change(j);
    out.push_back({std::move(name), j.dump(), fast});
  };
  // Nothing here says which edits stay readable: dropping an optional key may leave a good record,
  // dropping a required one does not, and the full decoding decides.
  for (const auto* key : {"id", "text", "rawTranscribedText", "mode", "provider", "timestamp", "duration", "translated",
                          "targetLanguage", "powerModeId", "powerModeName", "contextId", "contextName", "contextIcon",
                          "estimatedCost", "costBreakdown", "processingMetadata", "editContext", "sentencePredictionContext",
                          "source", "globalMemoryEnabled", "contextMemoryEnabled", "powerModeMemoryEnabled",
                          "usedForGlobalMemory", "usedForContextMemory", "usedForPowerModeMemory"}) {
    const std::string k = key;
    edit(k + " absent", [k](Json& j) { j.erase(k); });
    edit(k + " null", [k](Json& j) { j[k] = nullptr; });
    // For keys that hold free text this is still the right type, so both readable and unreadable
    // texts come out of this line.
    edit(k + " a string", [k](Json& j) { j[k] = "x"; });
    edit(k + " a number", [k](Json& j) { j[k] = 2; });
    edit(k + " an object", [k](Json& j) { j[k] = Json::object(); });
  }
  for (const auto* key : {"transcriptionCost", "formattingCost", "translationCost", "powerModeCost", "ragCost", "predictionCost",
                          "inputTokens", "outputTokens", "wordCount"}) {
    const std::string k = key;
    edit("costBreakdown." + k + " absent", [k](Json& j) { j["costBreakdown"].erase(k); });
    edit("costBreakdown." + k + " null", [k](Json& j) { j["costBreakdown"][k] = nullptr; });
    edit("costBreakdown." + k + " a string", [k](Json& j) { j["costBreakdown"][k] = "1"; });
    // 3.0 is a whole number written as a fraction, and 3.5 is not whole. For the integer counts,
    // the reader must accept or refuse each just as the decoding does.
    edit("costBreakdown." + k + " 3.0", [k](Json& j) { j["costBreakdown"][k] = 3.0; });
    edit("costBreakdown." + k + " 3.5", [k](Json& j) { j["costBreakdown"][k] = 3.5; });
    // Above the int64 maximum of about 9.22e18 but below the uint64 maximum of about 18.4e18, so a
    // parser can hold it as an unsigned integer that does not fit a signed one.
    edit("costBreakdown." + k + " beyond an int64", [k](Json& j) { j["costBreakdown"][k] = 18'000'000'000'000'000'000ULL; });
  }
  for (const auto* key : {"id", "stepType", "provider", "modelName", "startTime", "endTime", "inputTokens", "outputTokens", "cost",
                          "prompt"}) {
    // Index 0 relies on fullRecord() having a step.
    const std::string k = key;
    edit("a step's " + k + " absent", [k](Json& j) { j["processingMetadata"]["steps"][0].erase(k); });
    edit("a step's " + k + " a bool", [k](Json& j) { j["processingMetadata"]["steps"][0][k] = true; });
  }
  for (const auto* key : {"steps", "totalProcessingTime", "sourceLanguageHint", "vocabularyApplied", "memorySourcesUsed",
                          "ragDocumentsQueried", "webhooksExecuted"}) {
    const std::string k = key;
    edit("processingMetadata." + k + " absent", [k](Json& j) { j["processingMetadata"].erase(k); });
    // For the list keys the container is right and the element is wrong, which shows only if the
    // elements are checked too.
    edit("processingMetadata." + k + " a list of a number", [k](Json& j) { j["processingMetadata"][k] = Json::array({1}); });
  }
  // The keys come from the encoded record itself, so a field that fullRecord() fills in is covered
  // without being listed here.
  for (const auto* path : {"editContext", "sentencePredictionContext"})
    for (const auto& item : fullJson[path].items()) {
      const std::string p = path, k = item.key();
      edit(p + "." + k + " absent", [p, k](Json& j) { j[p].erase(k); });
      edit(p + "." + k + " a number", [p, k](Json& j) { j[p][k] = 1; });
    }
  // Marked fast: unknown keys, at the top or nested, must be passed over without falling back to
  // the full decoding.
  edit("unknown keys beside", [](Json& j) {
    j["aNewKey"] = Json::array({1, "two"});
    j["costBreakdown"]["later"] = true;
  }, true);
  edit("a raw value no enum has", [](Json& j) { j["mode"] = "shouting"; });
  edit("an unknown source", [](Json& j) { j["source"] = "elsewhere"; });
  edit("an id that is no UUID", [](Json& j) { j["id"] = "not-a-uuid"; });
  edit("a whole duration", [](Json& j) { j["duration"] = 4; });
  // This is 2^53 + 1, which no double holds; it rounds to 9007199254740992, and both readings must
  // round alike.
  edit("a large whole duration", [](Json& j) { j["duration"] = 9'007'199'254'740'993LL; });
  edit("a duration beyond an int64", [](Json& j) { j["duration"] = 18'000'000'000'000'000'000ULL; });
  // A valid double, but far beyond any 64-bit count of clock ticks.
  edit("a timestamp far out", [](Json& j) { j["timestamp"] = 1e300; });
  edit("a negative timestamp", [](Json& j) { j["timestamp"] = -1.5; });
  edit("an empty text", [](Json& j) { j["text"] = ""; });
  // The NUL is added as a char because a string literal would end at it.
  edit("a text with a NUL and escapes", [](Json& j) { j["text"] = std::string("a") + '\0' + "b \"q\" \\ \n\t \u00e9"; });
  edit("a list that is no object", [](Json& j) { j = Json::array({j}); });
  edit("the steps no list", [](Json& j) { j["processingMetadata"]["steps"] = Json::object(); });
  edit("no steps", [](Json& j) { j["processingMetadata"]["steps"] = Json::array(); });
  // Texts the decoded form cannot show.
  out.push_back({"a key twice, the last kept", replaced(plainText, "{", "{\"text\":\"first\",")});
  // Taking the first value gives 5, taking the last gives 0.01, so two parsers could disagree.
  out.push_back({"a nested key twice", replaced(fullText, "\"transcriptionCost\":", "\"transcriptionCost\":5,\"transcriptionCost\":")});
  // Read as an integer this is plain 0; read as a double it keeps its sign.
  out.push_back({"a negative zero duration", replaced(plainText, "\"duration\":1", "\"duration\":-0")});
  out.push_back({"a negative zero as a fraction", replaced(plainText, "\"duration\":1", "\"duration\":-0.0")});
  // The largest double is about 1.8e308, so this overflows.
  out.push_back({"a duration beyond a double", replaced(plainText, "\"duration\":1", "\"duration\":1e400")});
  out.push_back({"an exponent", replaced(plainText, "\"duration\":1", "\"duration\":2.5E1")});
  // The value is still 7, but the notation is that of a floating-point number in an integer field.
  out.push_back({"a word count written with an exponent", replaced(fullText, "\"wordCount\":7", "\"wordCount\":7e0")});
  out.push_back({"a byte order mark", "\xEF\xBB\xBF" + plainText});
  out.push_back({"spaces around", "  \n" + plainText + " \t"});
  out.push_back({"text after the object", plainText + " {}"});
  out.push_back({"cut off", plainText.substr(0, plainText.size() / 2)});
  out.push_back({"empty", ""});
  out.push_back({"not JSON", "hello"});
  // The doubled backslash puts the JSON escape itself into the text: a high surrogate with no low
  // one after it.
  out.push_back({"a lone surrogate escaped", replaced(plainText, "just text", "just \\ud800 text")});
  out.push_back({"a surrogate pair escaped", replaced(plainText, "just text", "just \\ud83d\\ude00 text")});
  // 0xC3 opens a two-byte sequence, and 0x28 is no continuation byte.
  out.push_back({"bytes that are no UTF-8", replaced(plainText, "just text", "just \xC3\x28 text")});
  out.push_back({"a bare control character", replaced(plainText, "just text", "just \x01 text")});
  out.push_back({"a NUL after the object", plainText + std::string(1, '\0')});
  return out;
}

// The reader gives the entry the full decoding gives, for the stored forms the app writes and for
// every way a stored text can differ from them, readable or not: a row is readable to it exactly
// when its record decodes. Where it answers without the full decoding, that answer is the same.
TEST(HistoryEntryReader, GivesWhatTheFullDecodingGivesForEveryStoredText) {
  // One reader takes all the texts, so a damaged one must not disturb the reading of the next.
  HistoryEntryReader reader;
  std::size_t readable = 0, unreadable = 0;
  for (const auto& text : storedTexts()) {
    SCOPED_TRACE(text.name);
    const auto expected = decodedEntry(text.json);
    (expected ? readable : unreadable) += 1;
    const auto quick = reader.tryRead(text.json);
    // No answer is allowed here; only a wrong one fails, including an entry given for a text that
    // does not decode.
    if (quick) EXPECT_EQ(quick, expected) << "answered, and not as the full decoding does";
    if (text.fast) EXPECT_TRUE(quick.has_value()) << "the app's own stored form was decoded in full";
    // read() has to match in both directions, with the same entry or none for an unreadable text.
    EXPECT_EQ(reader.read(text.json), expected);
  }
  // Both kinds are there, so neither half of the comparison stands empty.
  EXPECT_GT(readable, 0u);
  EXPECT_GT(unreadable, 0u);
}

// One reader reads one text after another: what it kept of a longer text does not show in the
// next, shorter one.
TEST(HistoryEntryReader, ReadsTextAfterTextWithoutCarryingOver) {
  HistoryEntryReader reader;
  auto first = fullRecord();
  first.text = std::string(5000, 'a');
  auto second = plainRecord();
  second.text = "b";
  // Long, short, long: the one-letter text follows 5000 letters, and the long one is then read
  // again after it.
  for (const auto& r : {first, second, first}) {
    const auto json = platform::json::encodeJSONText(r);
    // tryRead() is called rather than read(), so a fallback to the full decoding cannot hide a
    // failure; no answer fails as well. The expected entry comes from the record before encoding.
    EXPECT_EQ(reader.tryRead(json), HistoryIndex::Entry::of(r));
  }
}

}  // namespace history_entry_reader_test
}  // namespace orvale
