// The log sanitizer over a large text: 1 MiB of mixed prose (ASCII, accented and CJK
// letters, emoji) dense with key words, keys and secrets in their usual spellings, as a
// worst case of what a log line or a pasted error reply may hold; and the same amount of
// plain ASCII text for comparison. Time grows in proportion to the text.

#include "core/LogSanitizer.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string textOf(std::size_t bytes, bool mixed) {
  const std::string asciiPieces[] = {
      "the request failed with status 401 ", "Authorization: Bearer q7Zr9XkLm2 ", "api_key=ABCdef123&x=1 ",
      R"({"apiKey": "q7Zr9XkLm2", "max_tokens": 100} )", "password: hunter2 ", "using key sk-abc123def456 ",
      "tokens here and there ", "x-api-key: q7Zr9XkLm2\n"};
  const std::string mixedPieces[] = {"caf\u00E9 cr\u00E8me ", "\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8 ",
                                     "\U0001F44B\U0001F3FD hello ", "Gro\u00DFe Stra\u00DFe "};
  std::string s;
  s.reserve(bytes + 128);
  for (std::size_t i = 0; s.size() < bytes; ++i) {
    s += asciiPieces[i % 8];
    if (mixed) s += mixedPieces[i % 4];
  }
  s.resize(bytes);
  while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();  // whole characters
  if (!s.empty() && static_cast<unsigned char>(s.back()) >= 0xC0) s.pop_back();
  return s;
}

void sanitizeText(benchmark::State& state, bool mixed) {
  const std::string text = textOf(static_cast<std::size_t>(state.range(0)), mixed);
  orvale::LogSanitizer::rememberSecret("q7Zr9XkLm2-known");
  for (auto _ : state) benchmark::DoNotOptimize(orvale::LogSanitizer::sanitize(text));
  orvale::LogSanitizer::forgetSecret("q7Zr9XkLm2-known");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_SanitizeMixedText(benchmark::State& state) { sanitizeText(state, true); }
void BM_SanitizeASCIIText(benchmark::State& state) { sanitizeText(state, false); }

}  // namespace

// 64 KiB, 256 KiB and 1 MiB: the time per byte stays flat.
BENCHMARK(BM_SanitizeMixedText)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SanitizeASCIIText)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
