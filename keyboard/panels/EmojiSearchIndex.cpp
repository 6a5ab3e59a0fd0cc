/*
 * Builds a word table for the joined emoji catalogue from two XML files and answers prefix queries
 * against it. build() parses both files into name and keyword maps, looks up each catalogue entry
 * by its form without variation selectors, and publishes the finished table under the mutex.
 * search() copies the table pointer under the same mutex, then matches without holding it. Table
 * rows and catalogue entries share one index, so both sides must walk EmojiData::joined(). A
 * failed read publishes a table without rows, which search() treats like no table.
 */
#include "keyboard/panels/EmojiSearchIndex.h"

#include "keyboard/KeyboardLogWriter.h"
#include "keyboard/panels/EmojiData.h"
#include "platform/MainLoop.h"
#include "platform/Mutex.h"
#include "platform/text/Text.h"

#include <boost/asio/post.hpp>
#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace orvale::keyboard {

namespace {

constexpr std::string_view variationSelector = "\uFE0F";

using TextByEmoji = std::unordered_map<std::string, std::string>;

struct Annotations {
  TextByEmoji names, keywords;
};

// Takes ownership of a string libxml2 allocated and frees it after copying. Null, as for an absent
// attribute, becomes an empty string.
std::string xmlText(xmlChar* owned) {
  if (!owned) return {};
  std::string s(reinterpret_cast<const char*>(owned));
  xmlFree(owned);
  return s;
}

// Adds the file's entries that are not known yet (the first file read wins). False when the
// file is missing or not well-formed.
bool readAnnotations(const std::filesystem::path& file, Annotations& into) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return false;
  // No network, and no report on stderr: a damaged file counts as missing.
  std::unique_ptr<xmlTextReader, decltype(&xmlFreeTextReader)> reader(
      xmlReaderForFile(file.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
      xmlFreeTextReader);
  if (!reader) return false;
  // Entries gather here and reach `into` only after the whole file has parsed, so a file that
  // breaks off halfway adds nothing.
  Annotations found;
  int status;
  while ((status = xmlTextReaderRead(reader.get())) == 1) {
    if (xmlTextReaderNodeType(reader.get()) != XML_READER_TYPE_ELEMENT) continue;
    if (!xmlStrEqual(xmlTextReaderConstLocalName(reader.get()), BAD_CAST "annotation")) continue;
    std::string cp = xmlText(xmlTextReaderGetAttribute(reader.get(), BAD_CAST "cp"));
    std::string type = xmlText(xmlTextReaderGetAttribute(reader.get(), BAD_CAST "type"));
    std::string text = xmlText(xmlTextReaderReadString(reader.get()));
    if (cp.empty()) continue;
    (type == "tts" ? found.names : found.keywords).emplace(std::move(cp), std::move(text));
  }
  // The reader returns 1 for each node, 0 at a proper end and -1 on a parse error, so anything but
  // 0 here means damage.
  if (status != 0) return false;
  // merge() leaves keys that `into` already holds untouched, which is what lets the first file
  // win.
  into.names.merge(found.names);
  into.keywords.merge(found.keywords);
  return true;
}

// Drops each U+FE0F, so U+2764 U+FE0F becomes U+2764, the form used as a key in the files. In the
// last round `next` is npos and substr() clamps the count to the end of the text.
std::string withoutVariationSelectors(std::string_view emoji) {
  std::string out;
  for (std::size_t at = 0;;) {
    const auto next = emoji.find(variationSelector, at);
    out.append(emoji.substr(at, next - at));
    if (next == std::string_view::npos) return out;
    at = next + variationSelector.size();
  }
}

// The case-folded words of a text, each once.
void addWords(std::string_view text, std::vector<std::string>& words) {
  const std::string folded = platform::text::caseFolded(text);
  for (auto w : platform::text::splitWhitespace(folded)) {
    // A bar standing alone separates keywords and is no word. Queries pass through here too, so a
    // query of "|" counts as empty.
    if (w.empty() || w == "|") continue;
    if (std::find(words.begin(), words.end(), w) == words.end()) words.emplace_back(w);
  }
}

// Each query word needs some word that it begins: "flag cay" matches the words "flag" and
// "cayman", while "cat zzzz" fails on its second word. An entry without words matches no query
// that has one.
bool matches(const std::vector<std::string>& words, const std::vector<std::string>& query) {
  return std::all_of(query.begin(), query.end(), [&](const std::string& q) {
    return std::any_of(words.begin(), words.end(), [&](const std::string& w) { return w.starts_with(q); });
  });
}

}  // namespace

struct EmojiSearchIndex::Table {
  // The words of each entry of the joined catalogue, by position.
  std::vector<std::vector<std::string>> words;
};

EmojiSearchIndex::Files EmojiSearchIndex::Files::system() {
  const std::filesystem::path common = "/usr/share/unicode/cldr/common";
  return {common / "annotations" / "en.xml", common / "annotationsDerived" / "en.xml"};
}

EmojiSearchIndex::EmojiSearchIndex(Files files, Log log) : files_(std::move(files)), log_(std::move(log)) {}
EmojiSearchIndex::~EmojiSearchIndex() = default;

EmojiSearchIndex& EmojiSearchIndex::shared() {
  // Never destroyed: a build may still be running on the pool when the process ends.
  static EmojiSearchIndex* index = new EmojiSearchIndex(Files::system(), [](std::string message) {
    KeyboardLogWriter::shared().log(std::move(message), "Emoji", LogEntry::LogLevel::warning);
  });
  return *index;
}

void EmojiSearchIndex::build() {
  // Parsing runs outside the mutex, so searches go on meanwhile and show the whole catalogue. If
  // the body throws, call_once lets a later call try again.
  std::call_once(once_, [this] {
    xmlInitParser();
    Annotations annotations;
    // The main file first: its names win over the derived ones.
    const bool read = readAnnotations(files_.annotations, annotations) && readAnnotations(files_.derived, annotations);
    auto table = std::make_shared<Table>();
    // When either file fails, the table keeps zero rows but is still published: isBuilt() turns
    // true while hasAnnotations() stays false.
    if (read) {
      const auto& all = EmojiData::joined();
      table->words.resize(all.size());
      for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string key = withoutVariationSelectors(all[i]);
        // Name and keyword words share one row, without repeats. An entry found in neither map
        // keeps an empty row, so only a query without words shows it.
        if (auto n = annotations.names.find(key); n != annotations.names.end()) addWords(n->second, table->words[i]);
        if (auto k = annotations.keywords.find(key); k != annotations.keywords.end()) addWords(k->second, table->words[i]);
      }
    } else if (log_) {
      log_("Emoji search: the emoji names could not be read from " + files_.annotations.parent_path().parent_path().string() +
           "; every search shows all emoji");
    }
    platform::MutexLock lock(mutex_);
    table_ = std::move(table);
  });
}

void EmojiSearchIndex::startBuilding() {
  // exchange() returns the old value, so one caller alone posts the work. A direct build() does
  // not set this flag; a later post then finds the once flag used and does nothing.
  if (started_.exchange(true)) return;
  boost::asio::post(platform::sharedPool(), [this] { build(); });
}

bool EmojiSearchIndex::isBuilt() const {
  platform::MutexLock lock(mutex_);
  return table_ != nullptr;
}

bool EmojiSearchIndex::hasAnnotations() const {
  platform::MutexLock lock(mutex_);
  return table_ && !table_->words.empty();
}

std::vector<std::string> EmojiSearchIndex::search(std::string_view query) const {
  const auto& all = EmojiData::joined();
  std::vector<std::string> words;
  addWords(query, words);
  std::shared_ptr<const Table> table;
  {
    platform::MutexLock lock(mutex_);
    // The copied pointer keeps the table alive after the lock is released.
    table = table_;
  }
  if (words.empty() || !table || table->words.empty()) return all;
  std::vector<std::string> out;
  // Views into the catalogue's own strings, which outlast this call. An emoji listed under two
  // categories is kept at its first position.
  std::unordered_set<std::string_view> seen;
  for (std::size_t i = 0; i < all.size(); ++i)
    if (matches(table->words[i], words) && seen.insert(all[i]).second) out.push_back(all[i]);
  return out;
}

}  // namespace orvale::keyboard
