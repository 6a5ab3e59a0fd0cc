// Predictions on held-out prose: a book that neither the keyboard's word counts (spoken
// English) nor its n-gram seeds come from, the Debian Administrator's Handbook as Debian installs
// it (debian-handbook, its English HTML), typed word by word with its capitals and punctuation
// as written. Before each letter of a word the row of three is looked at; when the word is in
// it, one tap puts the word and a space (punctuation after the word is then typed, the space
// before it going away by itself, and a space after it); otherwise the letter is typed.
// Keystroke savings are 1 - keys with the row / keys without it (every character and space).
// Next-word top-3 and top-1: the word is in the row, or first in it, before its first letter.
// The same text, the same pieces and the same rule of a match (case and apostrophe style
// aside) for each predictor, in one run:
//   - the keyboard's engine as the keyboard builds it, without tap feedback and with it (each
//     tap reported as accepted, the other two as passed over, as the row does);
//   - Debian's presage (when installed) with only its shipped English model, and as shipped
//     (learning from the text as it goes, its user model in a throw-away home).
// Each reports the time per prediction (p50, p99). ORVALE_PROSE_WORDS sets how many words are
// typed (20,000 unless told).
#include "bench/PredictionKeyboard.h"
#include "keyboard/prediction/WordCase.h"
#include "platform/text/Text.h"

#include <benchmark/benchmark.h>

#if ORVALE_BENCH_PRESAGE
#include <presage.h>
#endif

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

namespace {

using namespace orvale;
using namespace orvale::keyboard;
namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace text = platform::text;

constexpr const char* kBookFolder = "/usr/share/doc/debian-handbook/html/en-US";
constexpr std::size_t kRow = 3;

std::size_t wordsWanted() {
  if (const char* v = std::getenv("ORVALE_PROSE_WORDS"); v && *v) return static_cast<std::size_t>(std::strtoul(v, nullptr, 10));
  return 20'000;
}

// ---- The book ----------------------------------------------------------------------

std::string decodeEntities(std::string s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    const std::size_t semi = s.find(';', i);
    if (semi == std::string::npos || semi - i > 10) {
      out += s[i];
      continue;
    }
    const std::string name = s.substr(i + 1, semi - i - 1);
    char32_t c = 0;
    if (name == "amp") c = U'&';
    else if (name == "lt") c = U'<';
    else if (name == "gt") c = U'>';
    else if (name == "quot") c = U'"';
    else if (name == "apos") c = U'\'';
    else if (name == "nbsp") c = U' ';
    else if (!name.empty() && name[0] == '#')
      c = static_cast<char32_t>(name.size() > 1 && (name[1] == 'x' || name[1] == 'X') ? std::strtoul(name.c_str() + 2, nullptr, 16)
                                                                                      : std::strtoul(name.c_str() + 1, nullptr, 10));
    if (c == 0) {
      out += s[i];
      continue;
    }
    text::appendScalar(out, c);
    i = semi;
  }
  return out;
}

// The book's paragraphs, its pages in the order of their file names, as one text with single
// spaces, cut after `words` words.
std::string bookText(std::size_t words) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(kBookFolder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".html") files.push_back(it->path());
  std::sort(files.begin(), files.end());
  // Its paragraphs are <div class="para"> (the text up to a nested block's end is enough);
  // listings (<pre>) are no prose.
  static const std::regex listing("<pre[\\s\\S]*?</pre>"), paragraph("<div class=\"para\">[\\s\\S]*?</div>"),
      tag("<[^>]*>"), space("\\s+");
  std::string out;
  std::size_t count = 0;
  for (const auto& file : files) {
    std::ifstream in(file);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string html = std::regex_replace(buffer.str(), listing, " ");
    for (std::sregex_iterator it(html.begin(), html.end(), paragraph), end; it != end; ++it) {
      std::string p = std::regex_replace(it->str(), tag, " ");
      p = std::regex_replace(decodeEntities(p), space, " ");
      const auto trimmed = text::trimWhitespace(p);
      if (trimmed.empty()) continue;
      for (auto piece : text::splitWhitespace(trimmed)) {
        if (piece.empty()) continue;
        out.append(piece);
        out += ' ';
        if (++count >= words) return out;
      }
    }
  }
  return out;
}

// ---- The typing ---------------------------------------------------------------------

// A piece of the text between spaces: the marks before the word, the word, the marks after it.
struct Piece {
  std::string lead, word, trail;
};

Piece pieceOf(std::string_view s) {
  Piece p;
  std::size_t start = 0, end = s.size();
  while (start < end) {
    const std::size_t next = text::characterOffsetAfter(s, start, 1);
    if (!text::isPunctuation(text::toScalars(s.substr(start, next - start)).front())) break;
    start = next;
  }
  while (end > start) {
    const std::size_t previous = text::characterOffsetBefore(s, end, 1);
    if (!text::isPunctuation(text::toScalars(s.substr(previous, end - previous)).front())) break;
    end = previous;
  }
  p.lead = std::string(s.substr(0, start));
  p.word = std::string(s.substr(start, end - start));
  p.trail = std::string(s.substr(end));
  return p;
}

std::string matchKey(std::string_view word) { return text::lowercased(straightApostrophes(word)); }

struct Outcome {
  std::size_t words = 0, keysWithout = 0, keysWith = 0, nextTop3 = 0, nextTop1 = 0;
  std::vector<double> micros;
};

// Asks `predict` for the row over the text typed so far; `tapped` hears each tap (the word,
// the whole row, the text before the word).
using Predict = std::function<std::vector<std::string>(const std::string& typedSoFar)>;
using Tapped = std::function<void(const std::string& word, const std::vector<std::string>& row, const std::string& before)>;

Outcome typeThrough(const std::string& book, const Predict& predict, const Tapped& tapped) {
  Outcome o;
  std::string typed;
  const auto ask = [&](const std::string& context) {
    const auto start = std::chrono::steady_clock::now();
    auto row = predict(context);
    o.micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    if (row.size() > kRow) row.resize(kRow);
    return row;
  };
  for (auto s : text::splitWhitespace(book)) {
    if (s.empty()) continue;
    const Piece p = pieceOf(s);
    o.keysWithout += text::characterCount(s) + 1;
    o.keysWith += text::characterCount(p.lead);
    typed += p.lead;
    if (p.word.empty()) {
      o.keysWith += text::characterCount(p.trail) + 1;
      typed += p.trail + " ";
      continue;
    }
    ++o.words;
    const std::string want = matchKey(p.word);
    const auto letters = text::characters(p.word);
    const std::string before = typed;
    bool done = false;
    for (std::size_t k = 0; k < letters.size() && !done; ++k) {
      const auto row = ask(typed);
      if (std::getenv("ORVALE_PROSE_TRACE") && o.words < 60 && k == 0) {
        std::string shown;
        for (const auto& r : row) shown += "[" + r + "]";
        std::fprintf(stderr, "...%s| want %s row %s\n", typed.substr(typed.size() > 40 ? typed.size() - 40 : 0).c_str(),
                     p.word.c_str(), shown.c_str());
      }
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (matchKey(row[i]) != want) continue;
        if (k == 0) {
          ++o.nextTop3;
          if (i == 0) ++o.nextTop1;
        }
        ++o.keysWith;  // the tap
        if (tapped) tapped(p.word, row, before);
        typed = before + p.word;
        done = true;
        break;
      }
      if (!done) {
        ++o.keysWith;
        typed += letters[k];
      }
    }
    if (done) {
      // The tap put the word and a space: marks after it go before the space, then a space.
      o.keysWith += p.trail.empty() ? 0 : text::characterCount(p.trail) + 1;
    } else {
      o.keysWith += text::characterCount(p.trail) + 1;
    }
    typed += p.trail + " ";
    // The predictors see a window of the text, as a text field's proxy hands it.
    if (typed.size() > 4096) typed.erase(0, typed.size() - 2048);
  }
  return o;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void report(benchmark::State& state, const Outcome& o) {
  state.counters["words"] = static_cast<double>(o.words);
  state.counters["savings_pct"] =
      o.keysWithout ? 100.0 * (1.0 - static_cast<double>(o.keysWith) / static_cast<double>(o.keysWithout)) : 0;
  state.counters["next_top3_pct"] = o.words ? 100.0 * static_cast<double>(o.nextTop3) / static_cast<double>(o.words) : 0;
  state.counters["next_top1_pct"] = o.words ? 100.0 * static_cast<double>(o.nextTop1) / static_cast<double>(o.words) : 0;
  state.counters["predict_p50_us"] = percentile(o.micros, 0.5);
  state.counters["predict_p99_us"] = percentile(o.micros, 0.99);
  state.counters["predictions"] = static_cast<double>(o.micros.size());
}

const std::string& book() {
  static const std::string text = bookText(wordsWanted());
  return text;
}

bool haveBook(benchmark::State& state) {
  if (text::splitWhitespace(book()).size() < 1000) {
    state.SkipWithError("the held-out book is not installed (Debian package debian-handbook)");
    return false;
  }
  return true;
}

// ---- The keyboard's engine ------------------------------------------------------------

using bench::freshHome;
using bench::runHere;

// The engine and its sources as the keyboard builds them, over a fresh home.
struct Engine : bench::PredictionKeyboard {
  Engine() : PredictionKeyboard("orvale-bench-prose") {
    bench::installedHunspell().load("en_US");
    runHere(io, engine.ensureInitialized());
  }
  std::vector<std::string> row(const std::string& typed) {
    std::vector<std::string> out;
    for (auto& p : engine.predictionsNow(parsePredictionInput(typed), std::nullopt, std::string("en"))) out.push_back(p.text);
    return out;
  }
};

void BM_ProseKeyboard(benchmark::State& state, bool tapFeedback) {
  if (!haveBook(state)) return;
  for (auto _ : state) {
    auto e = std::make_unique<Engine>();
    Tapped tapped;
    if (tapFeedback)
      tapped = [&e](const std::string& word, const std::vector<std::string>& row, const std::string& before) {
        const auto context = parsePredictionInput(before);
        std::optional<std::string> previous;
        if (!context.previousWords.empty()) previous = context.previousWords.back();
        std::string shown;
        std::vector<std::string> passed;
        for (const auto& w : row)
          if (matchKey(w) == matchKey(word)) shown = w;
          else passed.push_back(w);
        runHere(e->io, e->feedback.recordAccepted(shown, previous));
        runHere(e->io, e->recency.record(shown));
        if (!passed.empty()) runHere(e->io, e->feedback.recordRejected(passed, shown, previous));
      };
    const auto o = typeThrough(book(), [&e](const std::string& typed) { return e->row(typed); }, tapped);
    report(state, o);
  }
}
BENCHMARK_CAPTURE(BM_ProseKeyboard, without_feedback, false)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_ProseKeyboard, with_tap_feedback, true)->Iterations(1)->Unit(benchmark::kSecond);

// ---- presage ------------------------------------------------------------------------

#if ORVALE_BENCH_PRESAGE
struct PastStream : PresageCallback {
  const std::string* typed = nullptr;
  std::string get_past_stream() const override { return *typed; }
  std::string get_future_stream() const override { return {}; }
};

void BM_ProsePresage(benchmark::State& state, bool learning) {
  if (!haveBook(state)) return;
  for (auto _ : state) {
    const fs::path home = freshHome("orvale-bench-presage");
    // Its configuration as Debian ships it, with a row of three; the user model (learning) in
    // the throw-away home, or only the shipped English model without learning.
    std::ifstream in("/etc/presage.xml");
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string config = buffer.str();
    const auto replace = [&](const std::string& from, const std::string& to) {
      if (auto at = config.find(from); at != std::string::npos) config.replace(at, from.size(), to);
    };
    replace("<SUGGESTIONS>6</SUGGESTIONS>", "<SUGGESTIONS>3</SUGGESTIONS>");
    replace("${HOME}/.presage/lm.db", (home / "lm.db").string());
    if (!learning) {
      replace("<PREDICTORS>DefaultAbbreviationExpansionPredictor DefaultSmoothedNgramPredictor UserSmoothedNgramPredictor "
              "DefaultRecencyPredictor</PREDICTORS>",
              "<PREDICTORS>DefaultSmoothedNgramPredictor</PREDICTORS>");
      replace("<ONLINE_LEARNING>yes</ONLINE_LEARNING>", "<ONLINE_LEARNING>no</ONLINE_LEARNING>");
    }
    const fs::path file = home / "presage.xml";
    std::ofstream(file) << config;
    std::string typed;
    PastStream stream;
    stream.typed = &typed;
    Outcome o;
    try {
      Presage presage(&stream, file.string());
      o = typeThrough(book(), [&](const std::string& context) {
        typed = context;
        return presage.predict();
      }, {});
    } catch (const std::exception& e) {
      state.SkipWithError((std::string("presage: ") + e.what()).c_str());
    }
    std::error_code ec;
    fs::remove_all(home, ec);
    report(state, o);
  }
}
BENCHMARK_CAPTURE(BM_ProsePresage, shipped_model_only, false)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_ProsePresage, as_shipped_learning, true)->Iterations(1)->Unit(benchmark::kSecond);
#endif

}  // namespace
