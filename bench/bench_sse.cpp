// Server-sent-event parsing throughput: a large chat-completion style stream, fed to the
// parser in network-sized pieces, with and without reading each event's content.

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

BENCHMARK(BM_SSELines)->Arg(61)->Arg(1400)->Arg(16384);
BENCHMARK(BM_SSELinesAndContent)->Arg(1400);
