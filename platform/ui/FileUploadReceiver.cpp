#include "platform/ui/FileUploadReceiver.h"

#include "platform/ui/FileImport.h"
#include "platform/ui/ImportedFileWriter.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <vector>

namespace orvale::ui {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

FileUploadReceiver::FileUploadReceiver(Runtime& runtime, std::function<std::filesystem::path()> folder)
    : runtime_(runtime), folder_(std::move(folder)) {}

asio::awaitable<std::optional<FileUploadReceiver::Answer>> FileUploadReceiver::receive(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                                                                       http::request_parser<http::string_body>& parser,
                                                                                       std::uint64_t id) {
  auto fail = [&](const FileImporterRequest& importer, const std::string& reason) {
    if (auto complete = importer.complete) complete(FileImportResult{{}, reason});
  };
  const FileImporterRequest* importer = shownFileImporter(runtime_, id);
  if (importer == nullptr) co_return Answer(http::status::not_found, "No file importer is shown.", false);
  const std::uint64_t limit = importer->options.maximumBytes;
  const auto length = parser.content_length();
  if (!length) co_return Answer(http::status::length_required, "The upload did not say its length.", false);
  if (*length > limit) {
    // Unread: the limit is known before any of the file arrives.
    const std::string reason = fileTooLargeMessage(limit);
    fail(*importer, reason);
    co_return Answer(http::status::payload_too_large, reason, false);
  }
  // The limit holds for what arrives at one importer at once, not for each upload alone:
  // another upload that would pass it is refused unread, and the one arriving goes on.
  if (arriving_[id] + *length > limit) {
    if (arriving_[id] == 0) arriving_.erase(id);
    co_return Answer(http::status::payload_too_large, fileTooLargeTogetherMessage(limit), false);
  }
  struct Arriving {
    std::map<std::uint64_t, std::uint64_t>& all;
    std::uint64_t id, bytes;
    ~Arriving() {
      if ((all[id] -= bytes) == 0) all.erase(id);
    }
  } arriving{arriving_, id, *length};
  arriving_[id] += *length;
  const auto name = decodedImportFileName(std::string(parser.get()["X-File-Name"]));
  std::optional<ImportedFileWriter> writer;
  std::optional<std::string> failure;
  if (!name || !isImportableFileName(*name)) {
    const std::string reason = "The file's name cannot be used.";
    fail(*importer, reason);
    co_return Answer(http::status::bad_request, reason, false);
  }
  try {
    writer.emplace(folder_(), *name);
  } catch (const std::exception& e) {
    failure = fileNotStoredMessage(e);
  }

  // The body, piece by piece, into the copy.
  http::request_parser<http::buffer_body> body{std::move(parser)};
  body.body_limit(limit);
  std::vector<char> piece(std::size_t{1} << 16);
  beast::error_code ec;
  stream.expires_after(std::chrono::minutes(5));
  while (!body.is_done()) {
    body.get().body().data = piece.data();
    body.get().body().size = piece.size();
    co_await http::async_read_some(stream, buffer, body, asio::redirect_error(asio::use_awaitable, ec));
    if (ec == http::error::need_buffer) ec = {};
    if (ec) co_return std::nullopt;  // a broken upload: the writer removes what came
    const std::size_t got = piece.size() - body.get().body().size;
    if (writer && got > 0) {
      try {
        writer->write(piece.data(), got);
      } catch (const std::exception& e) {
        failure = fileNotStoredMessage(e);
        writer.reset();  // removed now, not at the end of the body
      }
    }
    // A long upload keeps its connection while it moves.
    stream.expires_after(std::chrono::minutes(5));
  }
  stream.expires_never();
  std::optional<ImportedFile> file;
  if (writer) {
    try {
      file = writer->finish();
    } catch (const std::exception& e) {
      failure = fileNotStoredMessage(e);
    }
    writer.reset();
  }
  // The importer may have gone while the body arrived.
  importer = shownFileImporter(runtime_, id);
  if (importer == nullptr) {
    if (file) file->stopAccessing();
    co_return Answer(http::status::not_found, "No file importer is shown.", false);
  }
  if (!file) {
    const std::string reason = failure.value_or("The file could not be stored.");
    fail(*importer, reason);
    co_return Answer(http::status::insufficient_storage, reason, false);
  }
  auto complete = importer->complete;
  if (complete) complete(FileImportResult{{*file}, std::nullopt});
  else file->stopAccessing();
  co_return Answer(http::status::ok, "Imported.", true);
}

}  // namespace orvale::ui
