/*
 * Turns the compiled-in seed text into tables and adds those tables to a model. seedTable() finds
 * the slot of a language, has parseSeedTable() fill it on first use and returns the same table
 * from then on. addSeedRows() only reads a table, so one table can feed many models.
 */
#include "keyboard/prediction/NGramSeeds.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>
#include <optional>

namespace orvale::keyboard {

namespace {

// Empty fields are kept, so the size is the number of tabs plus one. The views point into `line`
// and must not outlive its text.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    auto tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return out;
    start = tab + 1;
  }
}

// The whole field must be a positive number: "12x", "0" and "-5" all give nullopt.
std::optional<std::int64_t> count(std::string_view text) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

}  // namespace

NGramSeedTable parseSeedTable(std::string_view text) {
  NGramSeedTable table;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(start, end - start);
    start = end + 1;
    // Otherwise "200\r" would fail as a count and lose the row.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto f = fields(line);
    if (f.size() < 3 || std::any_of(f.begin() + 1, f.end() - 1, [](auto w) { return w.empty(); })) continue;
    auto c = count(f.back());
    if (!c) continue;
    if (f[0] == "bigram" && f.size() == 4) {
      table.bigrams.push_back({std::string(f[1]), std::string(f[2]), *c});
    } else if (f[0] == "trigram" && f.size() == 5) {
      table.trigrams.push_back({std::string(f[1]), std::string(f[2]), std::string(f[3]), *c});
    } else if (f[0] == "unigram" && f.size() == 3) {
      table.unigrams.push_back({std::string(f[1]), *c});
    }
  }
  return table;
}

const NGramSeedTable* seedTable(std::string_view code) {
  struct Slot {
    std::once_flag once;
    std::unique_ptr<NGramSeedTable> table;
  };
  static std::array<Slot, kSeedLanguages.size()> slots;
  auto it = std::find(kSeedLanguages.begin(), kSeedLanguages.end(), code);
  if (it == kSeedLanguages.end()) return nullptr;
  auto& slot = slots[static_cast<std::size_t>(it - kSeedLanguages.begin())];
  // If parsing throws, the flag stays unset and the next call tries again.
  std::call_once(slot.once, [&] { slot.table = std::make_unique<NGramSeedTable>(parseSeedTable(embeddedSeedText(code))); });
  return slot.table.get();
}

// Counts are added, never replaced, so a second call on the same data doubles them.
void addSeedRows(const NGramSeedTable& table, NGramData& data) {
  for (const auto& row : table.bigrams) {
    data.bigrams[row.word][row.next] += row.count;
    data.unigrams[row.word] += row.count;
    data.unigrams[row.next] += row.count;
  }
  for (const auto& row : table.trigrams) data.trigrams[NGramData::pairKey(row.first, row.second)][row.next] += row.count;
  for (const auto& row : table.unigrams) data.unigrams[row.word] += row.count;
}

}  // namespace orvale::keyboard
