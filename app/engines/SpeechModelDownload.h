#pragma once
// One download of a speech model file into its folder: the bytes go to "<file>.partial", a
// download cut short resumes from what arrived (a range request), and the file takes its real
// name only after its size, its published checksum (SHA-1) and its layout (SpeechModelFile)
// have been checked; a file that fails a check is deleted and the reason given. Progress is
// reported as the bytes arrive; cancelling stops the transfer at once, the request too when
// no answer has come yet.
//
// A server is not trusted with sizes: nothing is written past the model's known size (or,
// when unknown, the largest published model), a length or range that is not a plain number,
// or two lengths that differ, are refused, and the free space is checked before the first
// byte is written. A part that can never become the model (the server resumed elsewhere, the
// disk is full) is removed.

#include "platform/speech/SpeechModelFile.h"

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace orvale {

class URLSession;

// The largest published model (Whisper large-v3, 3,095,033,483 bytes): no download of a
// model of unknown size grows past it.
inline constexpr std::int64_t kLargestSpeechModelBytes = 3'095'033'483;

struct SpeechModelSource {
  std::string url;                    // where the file is published
  std::string fileName;               // its name on disk ("ggml-base.bin")
  std::optional<std::string> sha1;    // the published checksum, lower-case hex; none: not checked
  std::optional<std::int64_t> bytes;  // the expected size when known exactly
  std::int64_t estimatedBytes = 0;    // for progress when the server announces no length
  std::int64_t maximumBytes = kLargestSpeechModelBytes;  // the most a file of unknown size may have
};

struct SpeechModelProgress {
  std::int64_t received = 0;  // bytes on disk, a resumed part included
  std::int64_t total = 0;     // the whole file (announced, else known, else estimated)
};

// The reason a download did not produce a model, in the user's words; `resumable` is true when
// the bytes so far were kept and starting again continues from them.
class SpeechModelDownloadError : public std::runtime_error {
public:
  SpeechModelDownloadError(const std::string& message, bool resumable) : std::runtime_error(message), resumable_(resumable) {}
  bool resumable() const { return resumable_; }

private:
  bool resumable_;
};

class SpeechModelDownload {
public:
  // The bytes free for new files in a folder, or nothing when unknown (tests stand in for the disk).
  using FreeSpace = std::function<std::optional<std::int64_t>(const std::filesystem::path&)>;

  // The partial file of a download into `folder`.
  static std::filesystem::path partialFile(const std::filesystem::path& folder, const std::string& fileName);

  // Downloads `source` into `folder` (made when missing) and returns the finished file's size.
  // Throws SpeechModelDownloadError; a cancelled run throws it too ("cancelled") and leaves the
  // partial file to the one who cancelled (the next run may already own it). `onProgress` is
  // called on the caller's executor. `freeSpace` is the disk's when empty.
  static boost::asio::awaitable<std::int64_t> run(URLSession& session, SpeechModelSource source, std::filesystem::path folder,
                                                  platform::SpeechModelKind kind, std::function<void(SpeechModelProgress)> onProgress,
                                                  std::shared_ptr<std::atomic<bool>> cancelled, FreeSpace freeSpace = {});

  // A model file the user already has, copied into `folder` as `source.fileName` and checked
  // like a download (size when known, layout; the published sum only when given), through a
  // copy of this run's own. The original is not touched, unless `move` says it is a copy made
  // for this (then it is moved, or copied and removed). Throws SpeechModelDownloadError.
  static boost::asio::awaitable<std::int64_t> adopt(std::filesystem::path file, SpeechModelSource source, std::filesystem::path folder,
                                                    platform::SpeechModelKind kind, std::shared_ptr<std::atomic<bool>> cancelled,
                                                    bool move = false);

  // The SHA-1 of a file as lower-case hex (blocking). Throws std::runtime_error.
  static std::string sha1OfFile(const std::filesystem::path& file);

private:
  // The checks of a finished partial file, then its rename to the real name. `chosen`: the
  // file is one the user chose, not a download, and the reasons say so.
  static boost::asio::awaitable<std::int64_t> verify(std::filesystem::path partial, std::filesystem::path target,
                                                     SpeechModelSource source, platform::SpeechModelKind kind,
                                                     std::shared_ptr<std::atomic<bool>> cancelled, bool chosen);
};

}  // namespace orvale
