#include "keyboard/KeyboardLogWriter.h"

#include "core/LogSanitizer.h"
#include "core/services/SharedLogFile.h"
#include "platform/Mutex.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <future>
#include <mutex>
#include <vector>

namespace orvale::keyboard {

namespace asio = platform::asio;

namespace {
// How long records wait before they are written. A key's work logs several lines within a
// millisecond; the write (masking, encoding, opening and locking the file) then runs in the
// pause before the next key instead of taking the core from the key being handled.
constexpr auto kWriteDelay = std::chrono::milliseconds(20);
}  // namespace

struct KeyboardLogWriter::Queue {
  struct Record {
    platform::Clock::WallTime date;
    std::string message, category;
    LogEntry::LogLevel level;
  };
  Queue(ContainerProvider c, platform::Clock& k, const asio::strand<asio::any_io_executor>& logQueue)
      : container(std::move(c)), clock(k), delay(logQueue) {}

  ContainerProvider container;
  platform::Clock& clock;
  asio::steady_timer delay;  // on the log queue
  platform::Mutex mutex;
  std::vector<Record> waiting ORVALE_GUARDED_BY(mutex);
  bool writeDue ORVALE_GUARDED_BY(mutex) = false;  // a write is on its way whenever records wait

  // Runs on the log queue: the write of what waits, kWriteDelay from now. A write already
  // waiting for its time is brought forward (it still runs, and finds what waits).
  static void scheduleWrite(const std::shared_ptr<Queue>& queue) noexcept;
  // Runs on the log queue: writes every record waiting so far.
  void write() noexcept;
};

KeyboardLogWriter::KeyboardLogWriter(ContainerProvider container, platform::Clock& clock,
                                   asio::any_io_executor executor)
    : logQueue_(asio::make_strand(std::move(executor))) {
  queue_ = std::make_shared<Queue>(std::move(container), clock, logQueue_);
}

KeyboardLogWriter& KeyboardLogWriter::shared() {
  static KeyboardLogWriter manager(
      &SharedLogFile::appGroupFolder,
      platform::Clock::system(), platform::sharedPool().get_executor());
  return manager;
}

std::string KeyboardLogWriter::redact(std::string_view message) { return LogSanitizer::sanitize(message); }

void KeyboardLogWriter::log(std::string message, std::string category, LogEntry::LogLevel level) noexcept {
  try {
    const auto date = queue_->clock.now();
    platform::MutexLock lock(queue_->mutex);
    queue_->waiting.push_back(Queue::Record{date, std::move(message), std::move(category), level});
    if (queue_->writeDue) return;
    try {
      asio::post(logQueue_, [queue = queue_] { Queue::scheduleWrite(queue); });
      queue_->writeDue = true;
    } catch (...) {
      queue_->waiting.clear();  // no write would ever take them
    }
  } catch (...) {
    // The record is lost; the caller goes on.
  }
}

void KeyboardLogWriter::flush() {
  std::promise<void> done;
  auto finished = done.get_future();
  asio::post(logQueue_, [queue = queue_, &done] {
    queue->write();
    done.set_value();
  });
  finished.wait();
}

void KeyboardLogWriter::Queue::scheduleWrite(const std::shared_ptr<Queue>& queue) noexcept {
  try {
    queue->delay.expires_after(kWriteDelay);
    queue->delay.async_wait([queue](const boost::system::error_code&) { queue->write(); });
  } catch (...) {
    queue->write();
  }
}

void KeyboardLogWriter::Queue::write() noexcept {
  std::vector<Record> records;
  {
    platform::MutexLock lock(mutex);
    records.swap(waiting);
    writeDue = false;
  }
  if (records.empty()) return;
  try {
    auto folder = container ? container() : std::nullopt;
    if (!folder) return;
    std::string lines;
    for (const auto& r : records)
      lines += LogEntry{r.date, LogEntry::LogSource::keyboard, r.category, r.level, redact(r.message)}.encodedLine();
    SharedLogFile(*folder / std::string(sharedLogFileName)).append(lines);
  } catch (...) {
    // Dropped silently, like every failure of the log.
  }
}

}  // namespace orvale::keyboard
