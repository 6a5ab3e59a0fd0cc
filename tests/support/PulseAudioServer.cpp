/*
 * Starts a pulseaudio daemon in a temporary folder, waits until pactl can reach it, and steers it
 * afterwards through further pactl runs. Each microphone is a pipe source whose FIFO gets 10 ms
 * chunks from a feeder thread of its own. Setting a tone or playing a file only changes the state
 * which that thread reads for its next chunk, and both need the source to have been added before.
 * At the end the feeders are joined first, then the daemon is stopped, then the folder is removed.
 */
#include "tests/support/PulseAudioServer.h"

#include "platform/audio/AudioCodec.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace orvale::testing {

namespace fs = std::filesystem;

namespace {

// This process's environment with `env` added.
std::vector<std::string> environmentWith(const std::vector<std::string>& env) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  environment.insert(environment.end(), env.begin(), env.end());
  return environment;
}

// Runs a program to its end with `env` added; its exit status and output.
std::pair<int, std::string> runProgram(const std::vector<std::string>& args, const std::vector<std::string>& env,
                                       const fs::path& outputFile) {
  std::vector<std::string> environment = environmentWith(env);
  // The pointers lead into `environment`, and those in `argv` into `argsCopy`, so both vectors
  // must stay unchanged until the spawn call returns.
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argsCopy = args;
  std::vector<char*> argv;
  for (auto& a : argsCopy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Must follow the redirection of descriptor 1: error output then lands in the same file, and
  // callers can put it into their exception text.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error(args[0] + " could not be started (is it installed? scripts/bootstrap.sh)");
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(outputFile);
  std::stringstream text;
  text << in.rdbuf();
  // A program ended by a signal has no exit status and gives -1, which a caller testing for
  // non-zero treats as a failure.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

}  // namespace

// The state of one microphone. The feeder reads the tone from atomics without a lock, while the
// file and its position change together and so need the mutex.
struct PulseAudioServer::Source {
  fs::path fifo;
  int fd = -1;
  std::atomic<double> frequency{0};
  std::atomic<double> amplitude{0};
  std::atomic<bool> stop{false};
  std::thread feeder;
  // A file being fed: its samples at the source rate and the next one to send; guarded by
  // fileMutex. Silence follows its end.
  platform::Mutex fileMutex;
  std::shared_ptr<const std::vector<std::int16_t>> file ORVALE_GUARDED_BY(fileMutex);
  std::size_t filePosition ORVALE_GUARDED_BY(fileMutex) = 0;

  ~Source() {
    // The thread must be joined before the descriptor is closed, since it may still be writing to
    // it. The wait is short because the flag is checked once per 10 ms chunk.
    stop = true;
    if (feeder.joinable()) feeder.join();
    if (fd >= 0) ::close(fd);
  }

  void start() {
    // Opened read-write so the open never waits for the server, and writes never fail with
    // EPIPE while the server has it closed.
    fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open the FIFO " + fifo.string());
    feeder = std::thread([this] {
      // 48000 / 100 gives 480 samples, or 960 bytes, per chunk.
      constexpr int chunk = PulseAudioServer::sourceRate / 100;  // 10 ms
      std::vector<std::int16_t> samples(chunk);
      double phase = 0;
      // Deadlines advance by a fixed 10 ms from this start, so the time spent filling and writing
      // a chunk does not add up to a drift from real time.
      auto next = std::chrono::steady_clock::now();
      while (!stop) {
        double f = frequency, a = amplitude;
        // A file takes precedence over the tone, and keeps it after its last sample, feeding
        // silence until setTone drops the file.
        if (feedFile(samples)) {
          dropStale();
          [[maybe_unused]] auto written = ::write(fd, samples.data(), samples.size() * sizeof(std::int16_t));
          next += std::chrono::milliseconds(10);
          std::this_thread::sleep_until(next);
          continue;
        }
        for (auto& s : samples) {
          s = f > 0 ? static_cast<std::int16_t>(std::lround(a * 32767 * std::sin(phase))) : 0;
          // The phase carries over between chunks, so the wave has no jump at their borders. At
          // 440 Hz a chunk holds 4.4 cycles, and the next one goes on from that point.
          phase += 2 * std::numbers::pi * f / PulseAudioServer::sourceRate;
          if (phase > 2 * std::numbers::pi) phase -= 2 * std::numbers::pi;
        }
        // A full pipe (the server not reading) drops the chunk, as a live microphone would.
        [[maybe_unused]] auto written = ::write(fd, samples.data(), samples.size() * sizeof(std::int16_t));
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
      }
    });
  }

  // A live microphone keeps nothing for a reader that is away (a stopped capture, a source
  // not read yet): more than 20 ms left in the pipe is read back out and dropped, so what a
  // capture gets is what is being fed now.
  void dropStale() {
    // 48000 / 50 samples of 2 bytes make 1920 bytes. With 2880 bytes queued, the oldest 960 are
    // dropped.
    constexpr int keep = PulseAudioServer::sourceRate / 50 * static_cast<int>(sizeof(std::int16_t));
    int queued = 0;
    if (::ioctl(fd, FIONREAD, &queued) != 0 || queued <= keep) return;
    // Clearing the lowest bit keeps the count even, as losing half a sample would shift the byte
    // order of everything after it.
    std::vector<char> stale(static_cast<std::size_t>(queued - keep) & ~std::size_t{1});
    [[maybe_unused]] auto dropped = ::read(fd, stale.data(), stale.size());
  }

  // Fills `samples` from the file being fed, with silence after its end; false when none is.
  bool feedFile(std::vector<std::int16_t>& samples) {
    platform::MutexLock lock(fileMutex);
    if (!file) return false;
    // The position stops at the file's size. A file of 1000 samples gives two full chunks, then
    // one of 40 samples and 440 zeros.
    for (auto& s : samples) s = filePosition < file->size() ? (*file)[filePosition++] : 0;
    return true;
  }
};

PulseAudioServer::PulseAudioServer() {
  // A short folder of its own: the socket path must stay under 108 bytes.
  std::string pattern = "/tmp/orvpa-XXXXXX";
  // mkdtemp writes the final name into `pattern` itself, so the string is usable as the path only
  // after this call.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a folder for the sound server");
  dir_ = pattern;
  fs::create_directories(dir_ / "runtime");
  fs::permissions(dir_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  const fs::path socket = dir_ / "runtime" / "native";
  server_ = "unix:" + socket.string();
  {
    // The inner scope closes the stream, so the script is completely written before the daemon
    // reads it.
    std::ofstream config(dir_ / "default.pa");
    config << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket.string() << "\n"
           << "load-module module-null-sink sink_name=speaker sink_properties=device.description=Speaker\n"
           << "set-default-sink speaker\n";
  }
  const std::vector<std::string> env = {"HOME=" + dir_.string(), "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(),
                                        "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                                        "PULSE_STATE_PATH=" + (dir_ / "state").string()};
  std::vector<std::string> environment = environmentWith(env);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Without daemonizing, the daemon stays a direct child, so `pid_` is the process to wait for and
  // to signal. The idle time of -1 keeps it running while no client is connected.
  std::vector<std::string> args = {"pulseaudio",        "-n",
                                   "-F",                (dir_ / "default.pa").string(),
                                   "--daemonize=no",    "--exit-idle-time=-1",
                                   "--disable-shm=yes", "--use-pid-file=no",
                                   "--system=no",       "--log-target=file:" + (dir_ / "daemon.log").string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawnp(&pid_, "pulseaudio", nullptr, nullptr, argv.data(), envp.data()) != 0) {
    // The destructor does not run when a constructor throws, so each failure path here removes the
    // folder itself.
    pid_ = -1;
    fs::remove_all(dir_);
    throw std::runtime_error("pulseaudio could not be started (is it installed? scripts/bootstrap.sh)");
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    int status = 0;
    // Reaps a daemon that has already exited. Its log has to be read before the folder holding it
    // is removed.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      std::ifstream log(dir_ / "daemon.log");
      std::stringstream text;
      text << log.rdbuf();
      fs::remove_all(dir_);
      throw std::runtime_error("the private sound server exited at start: " + text.str());
    }
    // The socket's presence alone does not prove that the daemon answers, so `pactl info` decides,
    // and its failure just leads to another try after 20 ms.
    if (fs::exists(socket)) {
      try {
        pactl({"info"});
        break;
      } catch (const std::runtime_error&) {
      }
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill();
      fs::remove_all(dir_);
      throw std::runtime_error("the private sound server did not answer within 10 s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::setenv("PULSE_SERVER", server_.c_str(), 1);
}

PulseAudioServer::~PulseAudioServer() {
  stopFeeders();
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    // A result of 0 means the daemon is still running. It gets 5 s to end after SIGTERM before
    // SIGKILL.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ::unsetenv("PULSE_SERVER");
  // The overload with an error code does not throw on a file system error, which would end the
  // process from within a destructor.
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void PulseAudioServer::stopFeeders() {
  platform::MutexLock lock(mutex_);
  // Destroying a Source joins its feeder. Doing so under `mutex_` cannot deadlock, because the
  // feeder takes only `fileMutex`.
  sources_.clear();
}

// Also reaps the process and resets `pid_`, so a second call and the destructor find nothing left
// to signal. The member hides the system call of the same name, hence `::kill`.
void PulseAudioServer::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::string PulseAudioServer::pactl(const std::vector<std::string>& args) const {
  std::vector<std::string> command = {"pactl", "--server=" + server_};
  command.insert(command.end(), args.begin(), args.end());
  // The server is named on the command line, so this works in the constructor before PULSE_SERVER
  // is set. Every call rewrites the same output file, so calls must not overlap.
  auto [status, output] = runProgram(command, {}, dir_ / "pactl.out");
  if (status != 0) throw std::runtime_error("pactl " + (args.empty() ? "" : args[0]) + " failed: " + output);
  return output;
}

void PulseAudioServer::addSource(const std::string& name, const std::string& description, const std::string& properties) {
  auto source = std::make_unique<Source>();
  // The module creates the FIFO itself (it refuses one that exists); it is fed once loaded.
  source->fifo = dir_ / (name + ".fifo");
  // No shell is involved: the quotes are for the module's own argument parser. Description "Mic"
  // with device.bus=usb becomes source_properties='device.description="Mic" device.bus=usb'.
  std::string props = "device.description=\"" + description + "\"";
  if (!properties.empty()) props += " " + properties;
  pactl({"load-module", "module-pipe-source", "source_name=" + name, "file=" + source->fifo.string(), "format=s16le",
         "rate=" + std::to_string(sourceRate), "channels=1", "source_properties='" + props + "'"});
  // The open in start() does not create the FIFO, so it has to come after the module is loaded.
  source->start();
  platform::MutexLock lock(mutex_);
  sources_[name] = std::move(source);
}

void PulseAudioServer::removeSource(const std::string& name) {
  auto modules = pactl({"list", "short", "modules"});
  std::istringstream lines(modules);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("module-pipe-source") != std::string::npos && line.find("source_name=" + name) != std::string::npos) {
      // The text before the first tab is the module's index, which unload-module takes.
      pactl({"unload-module", line.substr(0, line.find('\t'))});
      break;
    }
  }
  platform::MutexLock lock(mutex_);
  sources_.erase(name);
}

void PulseAudioServer::setDefaultSource(const std::string& name) { pactl({"set-default-source", name}); }

void PulseAudioServer::setTone(const std::string& name, double frequency, double amplitude) {
  platform::MutexLock lock(mutex_);
  auto it = sources_.find(name);
  if (it == sources_.end()) throw std::runtime_error("no source " + name);
  // Lock order is `mutex_`, then `fileMutex`. Holding the first keeps the Source from being
  // removed meanwhile.
  platform::MutexLock feeding(it->second->fileMutex);
  it->second->file.reset();
  it->second->amplitude = amplitude;
  // Stored last because the feeder reads the frequency first: a chunk that sees the new frequency
  // also sees the new amplitude.
  it->second->frequency = frequency;
}

}  // namespace orvale::testing

namespace orvale::testing {

void PulseAudioServer::playFile(const std::string& name, const std::filesystem::path& file) {
  // Decoding comes before the locks, so it never holds up the feeder, and a file that fails to
  // decode leaves the current sound as it was.
  auto samples = std::make_shared<const std::vector<std::int16_t>>(platform::decodePCM16Mono(file, sourceRate));
  platform::MutexLock lock(mutex_);
  auto it = sources_.find(name);
  if (it == sources_.end()) throw std::runtime_error("no source " + name);
  platform::MutexLock feeding(it->second->fileMutex);
  it->second->file = std::move(samples);
  // Reset under the same lock as the swap, so a file replacing another starts at its first sample.
  it->second->filePosition = 0;
}

}  // namespace orvale::testing
