/*
 * Turns a chosen file into a private copy and hands it, or the reason it failed, to the importer
 * on screen. A path gives a node id, the id gives the importer while it is open, and the name is
 * decoded before it is checked, so an escaped slash is caught. The copy then belongs to whoever
 * gets the result, until `stopAccessing()` removes it.
 */
#include "platform/ui/FileImport.h"

#include "platform/text/Formatters.h"
#include "platform/ui/ImportedFileWriter.h"
#include "platform/ui/Runtime.h"

#include <charconv>
#include <cstring>
#include <system_error>

namespace orvale::ui {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFileImportPrefix = "/import/";
constexpr std::size_t kLongestFileName = 255;

}  // namespace

bool ImportedFile::startAccessing() const {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

void ImportedFile::stopAccessing() const {
  if (path.empty()) return;
  // The `error_code` overloads do not throw, so the folder is tried even when removing the file
  // fails.
  std::error_code ec;
  fs::remove(path, ec);
  // The folder was made for this file alone; it goes only when nothing else is in it.
  fs::remove(path.parent_path(), ec);
}

std::optional<std::uint64_t> fileImportTarget(std::string_view path) {
  if (!path.starts_with(kFileImportPrefix)) return std::nullopt;
  const auto rest = path.substr(kFileImportPrefix.size());
  std::uint64_t id = 0;
  if (rest.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), id, 16);
  // Parsing stops at the first character that is not a hex digit, so the end must be checked too:
  // "1f" gives 31, while "1f/x" stops at the slash and is refused. An id too big for 64 bits sets
  // `ec`.
  if (ec != std::errc{} || end != rest.data() + rest.size()) return std::nullopt;
  return id;
}

// The pointer is borrowed from the node's data: look it up again after anything that may change
// the tree, as `FileUploadReceiver::receive` does once the body is in.
const FileImporterRequest* shownFileImporter(const Runtime& runtime, std::uint64_t id) {
  const Node* node = runtime.findById(id);
  if (node == nullptr || node->kind() != NodeKind::FileImporter) return nullptr;
  const auto* importer = node->data().fileImporter.get();
  return importer != nullptr && !*importer->completed ? importer : nullptr;
}

bool isImportableFileName(std::string_view name) {
  // The size counts bytes, so an "é" in UTF-8 takes two of the 255.
  if (name.empty() || name.size() > kLongestFileName || name == "." || name == "..") return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::optional<std::string> decodedImportFileName(std::string_view encoded) {
  std::string out;
  out.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      out += encoded[i];
      continue;
    }
    unsigned value = 0;
    if (i + 2 >= encoded.size()) return std::nullopt;
    auto [end, ec] = std::from_chars(encoded.data() + i + 1, encoded.data() + i + 3, value, 16);
    // Both digits must be used: "%4g" parses the 4 and stops one short, which fails here. For
    // "%20" the value is 32, a space, and `i` skips the two digits while the loop steps over the
    // third character.
    if (ec != std::errc{} || end != encoded.data() + i + 3) return std::nullopt;
    out += static_cast<char>(value);
    i += 2;
  }
  return out;
}

std::string fileTooLargeMessage(std::uint64_t maximumBytes) {
  return "The file is larger than " + platform::Formatters::current().byteCount(static_cast<std::int64_t>(maximumBytes)) +
         ", the most this screen takes.";
}

std::string fileTooLargeTogetherMessage(std::uint64_t maximumBytes) {
  return "Another file is still arriving for this screen, and the two together are larger than " +
         platform::Formatters::current().byteCount(static_cast<std::int64_t>(maximumBytes)) + ", the most it takes.";
}

std::string fileNotStoredMessage(const std::exception& e) {
  // The system's own reason ("No space left on device"), without the call and path it came from.
  if (const auto* system = dynamic_cast<const std::system_error*>(&e)) return "The file could not be stored: " + system->code().message() + ".";
  return std::string("The file could not be stored: ") + e.what();
}

void completeFileImport(const FileImporterRequest& importer, const fs::path& temporaryFolder, std::string_view name,
                        std::string_view contents) {
  // The completion may replace the tree that holds the importer: it is called from a copy.
  auto complete = importer.complete;
  // With nobody to take the copy, none is written.
  if (!complete) return;
  if (!isImportableFileName(name)) {
    complete(FileImportResult{{}, "The file's name cannot be used."});
    return;
  }
  if (contents.size() > importer.options.maximumBytes) {
    complete(FileImportResult{{}, fileTooLargeMessage(importer.options.maximumBytes)});
    return;
  }
  FileImportResult result;
  // The completion is called after the `try`, so an exception thrown by the view is not reported
  // as a storage failure. `files` is filled only once `finish()` has returned, so a result has
  // either a file or an error.
  try {
    ImportedFileWriter writer(temporaryFolder, name);
    writer.write(contents.data(), contents.size());
    result.files.push_back(writer.finish());
  } catch (const std::exception& e) {
    result.error = fileNotStoredMessage(e);
  }
  complete(std::move(result));
}

}  // namespace orvale::ui
