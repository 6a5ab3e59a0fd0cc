/*
 * Turns a path such as /share/1f/0 into a named download, and a file name into the header value
 * that goes with it. The path holds a node id in hex and an item index in decimal; both are looked
 * up in the runtime's tree, so a path never names a file itself. Text items are served from memory
 * and others read whole from disk. A step that fails gives an empty optional.
 */
#include "platform/ui/ShareDownload.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace orvale::ui {

namespace {

constexpr std::string_view kShareDownloadPrefix = "/share/";
// The name a shared text is saved under when its sharer gave none.
constexpr std::string_view kSharedTextFileName = "Shared Text";

// The whole text must be the number: from_chars alone would read "12x" as 12, so the end is
// compared too. A value too large for T is refused.
template <class T>
bool parseShareNumber(std::string_view text, T& value, int base) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return ec == std::errc{} && end == text.data() + text.size();
}

std::optional<std::string> readShareFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  // An empty file adds nothing here and gives an empty string, not an empty optional.
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return s.str();
}

}  // namespace

std::optional<ShareDownload> shareDownload(const Runtime& runtime, std::string_view path) {
  if (!path.starts_with(kShareDownloadPrefix)) return std::nullopt;
  auto rest = path.substr(kShareDownloadPrefix.size());
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::uint64_t id = 0;
  std::size_t index = 0;
  // Only the first slash splits the path, so in "1f/0/x" the index text is "0/x" and is refused.
  if (!parseShareNumber(rest.substr(0, slash), id, 16) || !parseShareNumber(rest.substr(slash + 1), index, 10))
    return std::nullopt;
  const Node* sheet = runtime.findById(id);
  if (sheet == nullptr || sheet->kind() != NodeKind::ShareSheet) return std::nullopt;
  const auto& items = sheet->data().shareItems;
  if (index >= items.size()) return std::nullopt;
  const auto& item = items[index];
  if (item.kind == ShareItem::Kind::text) {
    // The name is the sharer's text (a meeting's title): no folder of it reaches the browser.
    std::string name = item.name.empty() ? std::string(kSharedTextFileName) : item.name;
    for (char& c : name)
      if (c == '/' || c == '\\') c = '-';
    return ShareDownload{name + ".txt", "text/plain; charset=utf-8", item.value};
  }
  auto body = readShareFile(item.value);
  if (!body) return std::nullopt;
  return ShareDownload{std::filesystem::path(item.value).filename().string(), "application/octet-stream", std::move(*body)};
}

std::string attachmentDisposition(std::string_view fileName) {
  std::string plain, encoded;
  static constexpr char hex[] = "0123456789ABCDEF";
  // Unsigned, since a negative char would index before the start of the hex table.
  for (unsigned char c : fileName) {
    const bool printable = c >= 0x20 && c < 0x7F;
    plain += printable && c != '"' && c != '\\' ? static_cast<char>(c) : '_';
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (alnum || c == '.' || c == '-' || c == '_' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 0xF];
    }
  }
  if (plain.empty()) return "attachment";
  // A name made of a, a double quote and é gives a___ for the plain form, one underscore for each
  // replaced byte, and a%22%C3%A9 for the encoded one.
  return "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + encoded;
}

}  // namespace orvale::ui
