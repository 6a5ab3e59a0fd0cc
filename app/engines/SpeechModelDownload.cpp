#include "app/engines/SpeechModelDownload.h"

#include "core/networking/URLSession.h"
#include "platform/MainLoop.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <regex>
#include <string_view>
#include <utility>

namespace orvale {

namespace fs = std::filesystem;

namespace {

// What arrives is written in pieces of this size, on the pool.
constexpr std::size_t kSpeechModelWriteBytes = 1024 * 1024;

std::string speechModelHost(const std::string& url) {
  static const std::regex host(R"(^[a-z]+://([^/:]+))");
  std::smatch m;
  return std::regex_search(url, m, host) ? m[1].str() : url;
}

// An open partial file, closed when it goes.
struct SpeechModelPartial {
  int fd = -1;
  ~SpeechModelPartial() {
    if (fd >= 0) ::close(fd);
  }
  void open(const fs::path& file, bool truncate) {
    if (fd >= 0) ::close(fd);
    fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | (truncate ? O_TRUNC : 0), 0644);
    if (fd < 0) throw SpeechModelDownloadError("The model cannot be saved in " + file.parent_path().string() + ": " + std::strerror(errno), false);
  }
  void write(const std::string& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // A write refused for space or quota can never finish this file; the caller removes it.
      if (n < 0)
        throw SpeechModelDownloadError(std::string("The model cannot be saved: ") + std::strerror(errno) +
                                           (errno == ENOSPC || errno == EDQUOT ? ". Free some space and download again." : ""),
                                       errno != ENOSPC && errno != EDQUOT);
      done += static_cast<std::size_t>(n);
    }
  }
};

// A byte count a server states: digits only, and no more than a file could hold (a longer
// number is a lie, not a size).
std::optional<std::int64_t> speechModelNumber(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::string speechModelBytesText(std::int64_t bytes) {
  char text[32];
  const double mb = static_cast<double>(bytes) / 1e6;
  if (mb < 1) std::snprintf(text, sizeof text, "%.0f KB", std::max(1.0, mb * 1000));
  else if (mb < 1000) std::snprintf(text, sizeof text, "%.0f MB", mb);
  else std::snprintf(text, sizeof text, "%.1f GB", mb / 1000);
  return text;
}

// Two sizes that must read apart ("6 MB, not the model's 78 MB"): when the rounded texts
// would be the same, the exact counts, in groups of three digits.
std::pair<std::string, std::string> speechModelSizesApart(std::int64_t a, std::int64_t b) {
  std::pair<std::string, std::string> texts{speechModelBytesText(a), speechModelBytesText(b)};
  if (texts.first != texts.second) return texts;
  auto exact = [](std::int64_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
      if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
      out += digits[i];
    }
    return out + " bytes";
  };
  return {exact(a), exact(b)};
}

// The bytes free for files in `folder`, or nothing when the system does not say.
std::optional<std::int64_t> speechModelFreeBytes(const fs::path& folder) {
  std::error_code ec;
  const auto space = fs::space(folder, ec);
  if (ec) return std::nullopt;
  return static_cast<std::int64_t>(space.available);
}

void removeSpeechModelPartial(const fs::path& partial) {
  std::error_code ec;
  fs::remove(partial, ec);
}

}  // namespace

fs::path SpeechModelDownload::partialFile(const fs::path& folder, const std::string& fileName) {
  return folder / (fileName + ".partial");
}

std::string SpeechModelDownload::sha1OfFile(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) throw std::runtime_error("Cannot read " + file.string() + ": " + std::strerror(errno));
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_DigestInit_ex(md, EVP_sha1(), nullptr);
  std::vector<char> buffer(4 * 1024 * 1024);
  bool failed = false;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    EVP_DigestUpdate(md, buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(md, digest, &length);
  EVP_MD_CTX_free(md);
  if (failed) throw std::runtime_error("Cannot read " + file.string());
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0xF];
  }
  return out;
}

boost::asio::awaitable<std::int64_t> SpeechModelDownload::run(URLSession& session, SpeechModelSource source, fs::path folder,
                                                              platform::SpeechModelKind kind,
                                                              std::function<void(SpeechModelProgress)> onProgress,
                                                              std::shared_ptr<std::atomic<bool>> cancelled, FreeSpace freeSpace) {
  // A cancelled run leaves the partial file to whoever cancelled it: by the time this run
  // sees the cancel, the next run may be writing a file of the same name.
  auto isCancelled = [&cancelled] { return cancelled && cancelled->load(); };
  const fs::path partial = partialFile(folder, source.fileName);
  const fs::path target = folder / source.fileName;
  auto stopIfCancelled = [&] {
    if (isCancelled()) throw SpeechModelDownloadError("The download was cancelled", false);
  };
  {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw SpeechModelDownloadError("The model folder " + folder.string() + " cannot be made: " + ec.message(), false);
  }
  std::error_code sizeError;
  std::int64_t have = fs::is_regular_file(fs::symlink_status(partial, sizeError)) ? static_cast<std::int64_t>(fs::file_size(partial, sizeError)) : 0;
  if (sizeError) have = 0;
  // No file may grow past the model's size, or past the largest published model when the
  // size is not known; a part already beyond it can never become the model.
  const std::int64_t limit = source.bytes.value_or(source.maximumBytes);
  if (have > limit) {
    removeSpeechModelPartial(partial);
    have = 0;
  }

  std::int64_t total = source.bytes.value_or(source.estimatedBytes);
  const bool alreadyWhole = source.bytes && have == *source.bytes;
  if (!alreadyWhole) {
    URLRequest request;
    request.url = source.url;
    request.timeoutInterval = 60;
    if (have > 0) request.setValue("bytes=" + std::to_string(have) + "-", "Range");
    const std::string host = speechModelHost(source.url);
    // What arrived is kept for the next try; with nothing arrived there is nothing to continue.
    auto cut = [&host, &have](const std::string& why) {
      if (have == 0)
        return SpeechModelDownloadError("The download from " + host + " could not start (" + why + "). Check the connection and download again.", false);
      return SpeechModelDownloadError("The download from " + host + " stopped (" + why + "). Download again to continue where it stopped.", true);
    };
    // The server's answer cannot be a model: nothing it sent is kept.
    auto refuse = [&](const std::string& why) {
      removeSpeechModelPartial(partial);
      return SpeechModelDownloadError("The model server " + host + " " + why + "; nothing was kept. Try again later.", false);
    };

    std::optional<std::pair<HTTPURLResponse, std::unique_ptr<ByteStream>>> reply;
    std::optional<std::string> failure;
    try {
      reply = co_await session.bytes(request);
    } catch (const URLError& e) {
      failure = e.localizedDescription();
    }
    stopIfCancelled();
    if (failure) throw cut(*failure);
    auto& [response, stream] = *reply;
    const int status = response.statusCode;
    bool restart = false;
    bool announced = false;
    // Every Content-Length the head carries: two that differ say nothing true about the file.
    std::optional<std::int64_t> length;
    for (const auto& [name, value] : response.headerFields) {
      if (!std::equal(name.begin(), name.end(), std::string_view("content-length").begin(), std::string_view("content-length").end(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
        continue;
      const auto number = speechModelNumber(value);
      if (!number) throw refuse("sent a length that is not a number (" + value.substr(0, 40) + ")");
      if (length && *length != *number) throw refuse("sent two different lengths for the file");
      length = number;
    }
    if (status == 206) {
      static const std::regex range(R"(^bytes (\d+)-(\d+)/(\d+)$)");
      std::smatch m;
      const std::string contentRange = response.value("Content-Range").value_or("");
      if (!std::regex_match(contentRange, m, range)) throw refuse("answered with a range it did not describe (" + contentRange.substr(0, 60) + ")");
      const auto from = speechModelNumber(m[1].str()), to = speechModelNumber(m[2].str()), whole = speechModelNumber(m[3].str());
      if (!from || !to || !whole || *to < *from || *to >= *whole) throw refuse("answered with a range that is not a size (" + contentRange.substr(0, 60) + ")");
      // Bytes from another place would make a file that can never be the model.
      if (*from != have) throw refuse("resumed the download at another place");
      if (length && *length != *to - *from + 1) throw refuse("sent a length that does not match its range");
      total = *whole;
      announced = true;
    } else if (status == 200) {
      restart = have > 0;  // the server sends the whole file again
      have = 0;
      if (length) {
        total = *length;
        announced = true;
      }
    } else if (status == 416 && have > 0) {
      // Nothing left to send: what is here is checked as it is.
    } else if (status == 404) {
      throw SpeechModelDownloadError("The model is not published at " + host + " (HTTP 404)", false);
    } else {
      throw SpeechModelDownloadError("The model server " + host + " answered HTTP " + std::to_string(status) + "; try again later", have > 0);
    }
    if (source.bytes && announced && total != *source.bytes) {
      removeSpeechModelPartial(partial);
      const auto [offered, expected] = speechModelSizesApart(total, *source.bytes);
      throw SpeechModelDownloadError("The server offers a file of " + offered + ", not the model's " + expected + "; nothing was kept", false);
    }
    if (announced && total > limit) throw refuse("offers a file of " + speechModelBytesText(total) + ", larger than any model");

    if (status != 416) {
      // What is still to come must fit: the announced rest, else the model's size or an estimate.
      const std::int64_t needed = (announced ? total : source.bytes.value_or(source.estimatedBytes)) - have;
      const auto free = freeSpace ? freeSpace(folder) : speechModelFreeBytes(folder);
      if (free && needed > *free) {
        stream.reset();
        throw SpeechModelDownloadError("There is not enough free space for the model: it needs " + speechModelBytesText(needed) + " more and " +
                                           speechModelBytesText(*free) + " are free in " + folder.string() + ". Free some space and download again.",
                                       have > 0);
      }
      auto file = std::make_shared<SpeechModelPartial>();
      file->open(partial, restart);
      auto pending = std::make_shared<std::string>();
      auto flush = [&]() -> boost::asio::awaitable<void> {
        if (pending->empty()) co_return;
        auto job = [file, pending] {
          file->write(*pending);
          pending->clear();
        };
        co_await platform::runBlocking(std::move(job));
      };
      // A write that cannot go on for space leaves a part that can never be finished.
      auto flushOrGiveUp = [&]() -> boost::asio::awaitable<void> {
        std::optional<SpeechModelDownloadError> refused;
        try {
          co_await flush();
        } catch (const SpeechModelDownloadError& e) {
          refused = e;
        }
        stopIfCancelled();
        if (refused) {
          if (!refused->resumable()) removeSpeechModelPartial(partial);
          throw *refused;
        }
      };
      // The most this answer may bring: what it announced, within the model's size.
      const std::int64_t most = announced ? std::min(total, limit) : limit;
      if (onProgress) onProgress(SpeechModelProgress{have, total});
      for (;;) {
        std::optional<std::string> piece;
        try {
          piece = co_await stream->next();
        } catch (const URLError& e) {
          failure = e.localizedDescription();
        }
        if (failure || isCancelled()) {
          stream.reset();
          if (!isCancelled()) co_await flushOrGiveUp();
          stopIfCancelled();
          throw cut(*failure);
        }
        if (!piece) break;
        if (have + static_cast<std::int64_t>(piece->size()) > most) {
          stream.reset();
          throw refuse(announced ? "sent more than the " + speechModelBytesText(total) + " it announced"
                                 : "sent more than the model's " + speechModelBytesText(limit));
        }
        have += static_cast<std::int64_t>(piece->size());
        *pending += *piece;
        if (pending->size() >= kSpeechModelWriteBytes) co_await flushOrGiveUp();
        stopIfCancelled();
        if (onProgress) onProgress(SpeechModelProgress{have, std::max(total, have)});
      }
      co_await flushOrGiveUp();
      if (announced && have < total) throw cut("the connection ended early");
    }
  }

  if (onProgress) onProgress(SpeechModelProgress{total, total});
  co_return co_await verify(partial, target, std::move(source), kind, cancelled, false);
}

boost::asio::awaitable<std::int64_t> SpeechModelDownload::adopt(fs::path file, SpeechModelSource source, fs::path folder,
                                                                platform::SpeechModelKind kind,
                                                                std::shared_ptr<std::atomic<bool>> cancelled, bool move) {
  {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw SpeechModelDownloadError("The model folder " + folder.string() + " cannot be made: " + ec.message(), false);
  }
  // A copy of its own: a run cancelled while it copies may end after the next run started,
  // and must not write into that run's file.
  const fs::path partial = folder / (source.fileName + ".import-" + std::to_string(std::random_device{}()));
  auto job = [file, partial, move]() -> std::optional<std::string> {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return "There is no model file at " + file.string();
    if (move) {
      fs::rename(file, partial, ec);
      if (!ec) return std::nullopt;
      ec.clear();
    }
    fs::copy_file(file, partial, fs::copy_options::overwrite_existing, ec);
    if (ec) return "The model file cannot be copied: " + ec.message();
    if (move) fs::remove(file, ec);
    return std::nullopt;
  };
  auto problem = co_await platform::runBlocking(std::move(job));
  if (problem || (cancelled && cancelled->load())) removeSpeechModelPartial(partial);
  if (problem) throw SpeechModelDownloadError(*problem, false);
  try {
    co_return co_await verify(partial, folder / source.fileName, std::move(source), kind, cancelled, true);
  } catch (...) {
    removeSpeechModelPartial(partial);  // this run's own copy, whatever stopped it
    throw;
  }
}

boost::asio::awaitable<std::int64_t> SpeechModelDownload::verify(fs::path partial, fs::path target, SpeechModelSource source,
                                                                 platform::SpeechModelKind kind,
                                                                 std::shared_ptr<std::atomic<bool>> cancelled, bool chosen) {
  const std::string file = chosen ? "The chosen file" : "The downloaded file";
  const std::string again = chosen ? "Choose the model file again." : "Try the download again.";
  auto stopIfCancelled = [&] {
    if (cancelled && cancelled->load()) throw SpeechModelDownloadError("The download was cancelled", false);
  };
  const fs::path folder = partial.parent_path();
  std::error_code sizeError;
  const auto size = static_cast<std::int64_t>(fs::file_size(partial, sizeError));
  if (sizeError) throw SpeechModelDownloadError(file + " cannot be read: " + sizeError.message(), false);
  // A downloaded file that fails a check is deleted; a chosen one is the user's own and stays
  // where it is (only this run's copy of it goes).
  const std::string deleted = chosen ? ". " : ", so it was deleted. ";
  if (source.bytes && size != *source.bytes) {
    removeSpeechModelPartial(partial);
    const auto [has, expected] = speechModelSizesApart(size, *source.bytes);
    throw SpeechModelDownloadError(file + " has " + has + ", not the model's " + expected + deleted + again, false);
  }
  if (source.sha1) {
    auto job = [partial] { return sha1OfFile(partial); };
    const std::string sum = co_await platform::runBlocking(std::move(job));
    stopIfCancelled();
    if (sum != *source.sha1) {
      removeSpeechModelPartial(partial);
      throw SpeechModelDownloadError(file + "'s checksum does not match the published one" + deleted + again, false);
    }
  }
  std::optional<std::string> layout;
  {
    auto job = [partial, kind]() -> std::optional<std::string> {
      try {
        platform::checkSpeechModelFile(partial, kind);
        return std::nullopt;
      } catch (const std::exception& e) {
        return std::string(e.what());
      }
    };
    layout = co_await platform::runBlocking(std::move(job));
  }
  stopIfCancelled();
  if (layout) {
    removeSpeechModelPartial(partial);
    throw SpeechModelDownloadError(file + " is not a model the engine can use (" + *layout + (chosen ? ")" : "), so it was deleted"),
                                   false);
  }
  std::error_code ec;
  fs::rename(partial, target, ec);
  if (ec) throw SpeechModelDownloadError("The model cannot be saved in " + folder.string() + ": " + ec.message(), false);
  co_return size;
}

}  // namespace orvale
