// Server-sent-event parsing throughput: a large chat-completion style stream, fed to the
// parser in network-sized pieces, with and without reading each event's content; and one
// line that never ends (100 MiB in 16 KiB pieces), which the parser refuses at its line limit,
// beside a line just within the limit.

#include "core/networking/SSEParser.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// About 20,000 events as a language-model service sends them, multi-byte text included.
const std::string& recordedStream() {
  static const std::string stream = [] {
    std::string s;
    const std::string words[] = {"Hello", " wörld", " 日本語", " 👋", " and", " more", " text", "."};
    for (int i = 0; i < 20000; ++i) {
      s += "data: {\"id\":\"chatcmpl-1\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,"
           "\"delta\":{\"content\":\"" + words[i % 8] + "\"},\"finish_reason\":null}]}\n\n";
      if (i % 50 == 0) s += ": keep-alive\n\n";
    }
    s += "data: [DONE]\n\n";
    return s;
  }();
  return stream;
}

void feed(benchmark::State& state, bool readContent) {
  const std::string& stream = recordedStream();
  const std::size_t piece = static_cast<std::size_t>(state.range(0));
  std::size_t events = 0;
  for (auto _ : state) {
    orvale::SSEParser parser;
    for (std::size_t at = 0; at < stream.size() && !parser.isDone(); at += piece) {
      auto out = parser.append(std::string_view(stream).substr(at, piece));
      events += out.events.size();
      if (readContent)
        for (auto& e : out.events) benchmark::DoNotOptimize(e.openAIContent());
    }
  }
  state.counters["events/s"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(stream.size()));
}

void BM_SSELines(benchmark::State& state) { feed(state, false); }
void BM_SSELinesAndContent(benchmark::State& state) { feed(state, true); }

}  // namespace

// A line of `state.range(0)` bytes in 16 KiB pieces: the parser looks at each byte once.
void BM_SSELongLine(benchmark::State& state) {
  const std::size_t length = static_cast<std::size_t>(state.range(0));
  const std::string piece(16 * 1024, 'x');
  std::size_t fed = 0;
  for (auto _ : state) {
    orvale::SSEParser parser;
    parser.append("data: ");
    bool refused = false;
    std::size_t sent = 0;
    for (; sent < length && !refused; sent += piece.size()) refused = parser.append(piece).lineTooLong;
    if (!refused) benchmark::DoNotOptimize(parser.append("\n"));
    fed += sent;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(fed));
}

BENCHMARK(BM_SSELines)->Arg(61)->Arg(1400)->Arg(16384);
BENCHMARK(BM_SSELongLine)->Arg(100 << 20)->Arg((16 << 20) - 32 * 1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SSELinesAndContent)->Arg(1400);
