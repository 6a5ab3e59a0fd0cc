#pragma once
// The page's uploads to the shown file importers. An upload to the importer `id` (its header
// read and checked by the server) carries the chosen file as its body, its name
// percent-encoded in X-File-Name, written to a private copy in the import folder as it arrives
// (never held whole in memory). A body over the importer's limit, or with a name that cannot
// be used, is not read: the importer fails with the reason, the page gets it as the answer and
// the connection closes. A copy that cannot be written (a full disk) is removed, the rest of
// the body read and dropped so that the page gets the reason rather than a broken connection.
// The limit holds for all that arrives at one importer at once. Runs on the runtime's
// executor, like the server's sessions.

#include "platform/ui/Runtime.h"

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace orvale::ui {

class FileUploadReceiver {
public:
  // What the page is answered: the status, a short text, and whether the connection may serve
  // another request.
  struct Answer {
    boost::beast::http::status status;
    std::string text;
    bool keepAlive = false;
  };

  // `folder` says where the copies go (asked at each upload).
  FileUploadReceiver(Runtime& runtime, std::function<std::filesystem::path()> folder);

  // Reads the upload's body and hands the file to the importer; none when the upload broke off
  // (the connection is gone and what came of the copy removed).
  boost::asio::awaitable<std::optional<Answer>> receive(boost::beast::tcp_stream& stream, boost::beast::flat_buffer& buffer,
                                                        boost::beast::http::request_parser<boost::beast::http::string_body>& parser,
                                                        std::uint64_t id);

private:
  Runtime& runtime_;
  std::function<std::filesystem::path()> folder_;
  // The bytes still arriving for each importer (its id), uploads in progress summed.
  std::map<std::uint64_t, std::uint64_t> arriving_;
};

}  // namespace orvale::ui
