#include "app/dictation/WhisperModelInstaller.h"

#include "core/services/SharedLogManager.h"
#include "platform/Containers.h"
#include "platform/MainLoop.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace orvale {

namespace fs = std::filesystem;

namespace {

void logInstaller(std::string message, LogEntry::LogLevel level = LogEntry::LogLevel::info) {
  try {
    SharedLogManager::logDetached(std::move(message), "LocalModels", level);
  } catch (...) {
    // logging never fails the caller
  }
}

void writeWhisperRecord(SharedSettings& settings, const std::function<void(WhisperKitSettings&)>& change) {
  WhisperKitSettings config = settings.whisperKitConfig.get();
  const WhisperKitSettings before = config;
  change(config);
  if (config != before) settings.whisperKitConfig = config;
}

// The regular files of a model folder (symlinks and other kinds left out, nothing followed).
struct WhisperModelFiles {
  std::vector<std::pair<fs::path, std::int64_t>> files;
  std::int64_t totalBytes = 0;
  std::optional<std::string> problem;
};

WhisperModelFiles listWhisperModelFiles(const fs::path& folder, const std::string& model) {
  WhisperModelFiles out;
  std::error_code ec;
  const std::string missing = "The files of " + model + " are not in " + folder.string();
  if (!fs::is_directory(fs::symlink_status(folder, ec))) {
    out.problem = missing;
    return out;
  }
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end; !ec && it != end; it.increment(ec)) {
    const auto status = it->symlink_status(ec);
    if (ec || !fs::is_regular_file(status)) continue;
    const auto size = it->file_size(ec);
    if (ec) continue;
    out.files.emplace_back(it->path(), static_cast<std::int64_t>(size));
    out.totalBytes += static_cast<std::int64_t>(size);
  }
  if (ec) out.problem = "The model folder " + folder.string() + " cannot be read: " + ec.message();
  else if (out.files.empty()) out.problem = missing;
  return out;
}

// Reads the files through, a step at a time on the pool, so a file that cannot be read fails
// the run before the engine is asked.
struct WhisperModelReader {
  std::vector<std::pair<fs::path, std::int64_t>> files;
  std::size_t index = 0;
  int fd = -1;
  std::vector<char> buffer;

  ~WhisperModelReader() {
    if (fd >= 0) ::close(fd);
  }
  // Bytes read by this step; 0 once every file is read. Throws with the reason.
  std::int64_t step(std::size_t budget) {
    buffer.resize(budget);
    std::int64_t done = 0;
    while (index < files.size() && static_cast<std::size_t>(done) < budget) {
      if (fd < 0) {
        fd = ::open(files[index].first.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) throw std::runtime_error("Cannot read " + files[index].first.string() + ": " + std::strerror(errno));
      }
      const ssize_t n = ::read(fd, buffer.data(), budget - static_cast<std::size_t>(done));
      if (n < 0) {
        if (errno == EINTR) continue;
        throw std::runtime_error("Cannot read " + files[index].first.string() + ": " + std::strerror(errno));
      }
      if (n == 0) {
        ::close(fd);
        fd = -1;
        ++index;
        continue;
      }
      done += n;
    }
    return done;
  }
};

}  // namespace

struct WhisperModelInstaller::Run {
  WhisperModelInstaller* owner = nullptr;  // cleared when the installer goes
  SharedSettings* settings = nullptr;
  WhisperModel model = WhisperModel::largeV3;
  fs::path folder;
  platform::WhisperEngineLoader loader;
  platform::Clock* clock = nullptr;
  bool cancelled = false;

  bool stopped() const { return cancelled || owner == nullptr; }
};

WhisperModelInstaller::WhisperModelInstaller(Dependencies deps) : deps_(std::move(deps)) {
  if (!deps_.clock) deps_.clock = &platform::Clock::system();
}

WhisperModelInstaller::~WhisperModelInstaller() {
  if (run_) {
    run_->cancelled = true;
    run_->owner = nullptr;
  }
}

WhisperModelInstaller& WhisperModelInstaller::shared() {
  static WhisperModelInstaller installer(
      Dependencies{std::nullopt, platform::ContainerPaths::shared().appSupport(), platform::MainLoop::executor(), nullptr});
  return installer;
}

std::optional<std::string> WhisperModelInstaller::unavailableReason() const {
  if (hasEngine()) return std::nullopt;
  return std::string(kNoEngineReason);
}

fs::path WhisperModelInstaller::modelFolder(WhisperModel model) const {
  return platform::whisperModelFolder(deps_.appSupport, std::string(platform::rawValue(model)));
}

WhisperModelInstaller::StartResult WhisperModelInstaller::start(SharedSettings& settings, WhisperModel model) {
  if (!hasEngine()) return StartResult::noEngine;
  if (run_) return StartResult::alreadyRunning;
  writeWhisperRecord(settings, [model](WhisperKitSettings& c) {
    c.selectedModel = model;
    c.status = LocalModelStatus::downloading;
    c.downloadProgress = 0;
  });
  auto run = std::make_shared<Run>();
  run->owner = this;
  run->settings = &settings;
  run->model = model;
  run->folder = modelFolder(model);
  run->loader = *deps_.loader;
  run->clock = deps_.clock;
  run_ = run;
  lastError = std::nullopt;
  objectDidChange().emit();
  logInstaller("Loading on-device Whisper model " + std::string(platform::rawValue(model)) + " from " + run->folder.string());
  boost::asio::co_spawn(deps_.executor, perform(run), boost::asio::detached);
  return StartResult::started;
}

void WhisperModelInstaller::finish(const std::shared_ptr<Run>& run) {
  if (run_ != run) return;
  run_.reset();
  objectDidChange().emit();
}

boost::asio::awaitable<void> WhisperModelInstaller::perform(std::shared_ptr<Run> run) {
  const std::string name(platform::rawValue(run->model));
  auto fail = [run](std::string reason) {
    if (run->stopped()) return;
    writeWhisperRecord(*run->settings, [](WhisperKitSettings& c) { c.status = LocalModelStatus::error; });
    logInstaller("On-device Whisper model " + std::string(platform::rawValue(run->model)) + " failed: " + reason,
                 LogEntry::LogLevel::error);
    run->owner->lastError = std::move(reason);
    run->owner->finish(run);
  };
  // After each step: the run ends when it was stopped meanwhile or the step failed.
  auto ended = [run, fail](const std::optional<std::string>& problem) {
    if (run->stopped()) return true;
    if (problem) fail(*problem);
    return problem.has_value();
  };

  auto listJob = [folder = run->folder, name] { return listWhisperModelFiles(folder, name); };
  WhisperModelFiles listing = co_await platform::runBlocking(std::move(listJob));
  if (ended(listing.problem)) co_return;

  auto reader = std::make_shared<WhisperModelReader>();
  reader->files = listing.files;
  const double total = static_cast<double>(listing.totalBytes);
  std::int64_t read = 0;
  auto lastWrite = run->clock->monotonicNow();
  for (;;) {
    auto stepJob = [reader] { return reader->step(kReadStepBytes); };
    std::int64_t n = 0;
    std::optional<std::string> problem;
    try {
      n = co_await platform::runBlocking(std::move(stepJob));
    } catch (const std::exception& e) {
      problem = e.what();
    }
    if (ended(problem)) co_return;
    if (n == 0) break;
    read += n;
    const auto now = run->clock->monotonicNow();
    if (now - lastWrite >= kProgressInterval) {
      lastWrite = now;
      // The last hundredth is the engine's load.
      const double progress = total > 0 ? std::min(0.99, static_cast<double>(read) / total * 0.99) : 0.0;
      writeWhisperRecord(*run->settings, [progress, read](WhisperKitSettings& c) {
        c.downloadProgress = progress;
        c.downloadedBytes = read;
      });
    }
  }

  platform::WhisperEngineConfig config;
  config.model = name;
  config.modelFolder = run->folder;
  config.download = false;
  std::optional<std::string> problem;
  try {
    auto pipeline = co_await run->loader(config);
    if (!pipeline) problem = "The engine could not load " + name;
  } catch (const std::exception& e) {
    problem = e.what();
  }
  if (ended(problem)) co_return;
  const auto bytes = listing.totalBytes;
  const auto date = run->clock->now();
  writeWhisperRecord(*run->settings, [bytes, date](WhisperKitSettings& c) {
    c.status = LocalModelStatus::ready;
    c.downloadProgress = 1.0;
    c.downloadedBytes = bytes;
    c.lastDownloadDate = date;
  });
  logInstaller("On-device Whisper model " + name + " is ready (" + std::to_string(bytes) + " bytes)");
  run->owner->finish(run);
}

void WhisperModelInstaller::stopRun() {
  if (!run_) return;
  run_->cancelled = true;
  run_.reset();
  objectDidChange().emit();
}

void WhisperModelInstaller::cancel(SharedSettings& settings) {
  stopRun();
  writeWhisperRecord(settings, [](WhisperKitSettings& c) {
    c.status = LocalModelStatus::notConfigured;
    c.downloadProgress = 0;
    c.downloadedBytes = 0;
  });
}

std::optional<std::string> WhisperModelInstaller::remove(SharedSettings& settings) {
  stopRun();
  const fs::path folder = modelFolder(settings.whisperKitConfig->selectedModel);
  std::error_code ec;
  // remove_all takes a symlink away as a link: neither the folder nor anything in it is followed.
  fs::remove_all(folder, ec);
  if (ec) {
    std::string reason = "The model folder " + folder.string() + " could not be removed: " + ec.message();
    logInstaller(reason, LogEntry::LogLevel::error);
    return reason;
  }
  writeWhisperRecord(settings, [](WhisperKitSettings& c) {
    c.status = LocalModelStatus::notConfigured;
    c.isEnabled = false;
    c.downloadProgress = 0;
    c.downloadedBytes = 0;
    c.lastDownloadDate = std::nullopt;
  });
  return std::nullopt;
}

}  // namespace orvale
