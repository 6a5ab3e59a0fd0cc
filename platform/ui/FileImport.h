#pragma once
// The file importer's values: what a view asks for (`FileImporterOptions`), what it gets back
// (`FileImportResult`, each file a private copy made for it), and the steps a renderer shares
// to hand a chosen file to the importer shown. The page uploads the chosen file over the
// loopback server; tests hand files through `TestHost::importFiles`.
//
// A chosen file arrives as a copy under its own name in a fresh 0700 folder of the app's
// private temporary folder (the file 0600). `startAccessing()` says whether the copy is still
// there; `stopAccessing()` deletes it and its folder, so a view that stops its access when it
// is done with the file leaves nothing behind.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::ui {

class Runtime;

struct FileImporterOptions {
  // What the page offers to pick: file name extensions (".pdf") and content types
  // ("text/plain"), as an HTML file input takes them. Empty: any file.
  std::vector<std::string> allowedContentTypes;
  // The largest file taken; a larger one fails the import, unread.
  std::uint64_t maximumBytes = std::uint64_t{10} * 1024 * 1024;
};

struct ImportedFile {
  std::filesystem::path path;
  // Whether the copy can be read.
  bool startAccessing() const;
  // Deletes the copy and its folder (nothing when already gone).
  void stopAccessing() const;
};

struct FileImportResult {
  std::vector<ImportedFile> files;    // a success: the files chosen (one)
  std::optional<std::string> error;   // a failure: what went wrong, for the user
};

// What a shown importer carries off the wire: its options and its completion.
struct FileImporterRequest {
  FileImporterOptions options;
  std::function<void(FileImportResult)> complete;  // dismisses the importer, then calls the view
  // Set by the first completion: an importer completes once, even before the next render
  // takes it away.
  std::shared_ptr<bool> completed = std::make_shared<bool>(false);
};

// "/import/<importer node id, hex>": the node an upload is for, or nothing.
std::optional<std::uint64_t> fileImportTarget(std::string_view path);
// The importer with that id shown in the runtime's tree and not yet completed, or nullptr.
const FileImporterRequest* shownFileImporter(const Runtime& runtime, std::uint64_t id);
// Whether `name` may name the copy: one plain file name (not empty, no "/" or NUL, not "." or
// "..", at most 255 bytes).
bool isImportableFileName(std::string_view name);
// The file name the page sends (percent-encoded, as encodeURIComponent makes it), decoded;
// nothing for a malformed escape.
std::optional<std::string> decodedImportFileName(std::string_view encoded);
// The text of a failure for a file over the limit.
std::string fileTooLargeMessage(std::uint64_t maximumBytes);
// The text of an upload refused while others arrive for the same importer: together they
// would pass its limit.
std::string fileTooLargeTogetherMessage(std::uint64_t maximumBytes);
// The text of a failure to store the copy (a full disk, above all), in the system's words.
std::string fileNotStoredMessage(const std::exception& e);
// Copies `contents` to a private file named `name` under `temporaryFolder` and completes the
// importer with it; a bad name or a failed write completes it with the failure. `contents`
// must be within the importer's limit (the caller checked).
void completeFileImport(const FileImporterRequest& importer, const std::filesystem::path& temporaryFolder,
                        std::string_view name, std::string_view contents);

}  // namespace orvale::ui
