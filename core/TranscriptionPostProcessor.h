#pragma once
// Removes repetitions that speech-to-text services sometimes put into a finished transcript:
// the whole text two or three times, a sentence said again, or the beginning of the text
// repeated at its end. Lengths are counted in characters (grapheme clusters); texts compare
// under canonical equivalence.

#include <string>
#include <string_view>
#include <vector>

namespace orvale::TranscriptionPostProcessor {

// The cleaned transcript, trimmed of whitespace and newlines at both ends. Never fails.
std::string removeRepetitions(std::string_view from);

// The steps and measures removeRepetitions is built from, exposed for tests.
namespace detail {
std::string removeWholeTextRepetition(std::string_view text);
std::string removeDuplicateSentences(std::string_view text);
std::string removeTrailingRepetition(std::string_view text);
std::vector<std::string> splitIntoSentences(std::string_view text);
std::string normalizeForComparison(std::string_view s);
// 0 to 1: edit-distance similarity, or word-set overlap when a text exceeds 500 characters.
double textSimilarity(std::string_view a, std::string_view b);
double wordOverlapSimilarity(std::string_view a, std::string_view b);
}  // namespace detail

}  // namespace orvale::TranscriptionPostProcessor
