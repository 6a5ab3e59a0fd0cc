#pragma once
// Where a key's time goes between an app and the keyboard, hop by hop: the benchmark installs a
// recorder and each hop notes when it was last passed (the engine taking the key, the typing code
// starting and finishing it, its edits handed to IBus). The benchmark reads them from another
// thread (and a bare engine of its own marks them on its thread), so the marks are atomics.
// Without a recorder (the program itself, the tests) a mark reads one atomic pointer and no clock.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace orvale::keyboard {

enum class IBusKeyHop : std::uint8_t {
  engineTook,     // the engine took the key event and hands it to the keyboard
  keyboardTook,   // the key's handling starts
  editsPosted,    // the key's edits are queued for IBus
  firstApplied,   // the key's first edit handed to IBus
  lastApplied,    // its last edit handed to IBus
  keyDone,        // the key's suggestions are shown (or wait for the pause) and the key is done
  count
};

inline constexpr std::size_t kIBusKeyHopCount = static_cast<std::size_t>(IBusKeyHop::count);

class IBusKeyHops {
public:
  // Steady-clock nanoseconds of each hop's last pass; 0 before it.
  std::array<std::atomic<std::int64_t>, kIBusKeyHopCount> at{};
  // Edits applied since the last `reset`.
  std::atomic<int> applied{0};

  void reset() {
    for (auto& a : at) a.store(0, std::memory_order_relaxed);
    applied.store(0, std::memory_order_relaxed);
  }
  std::int64_t of(IBusKeyHop h) const { return at[static_cast<std::size_t>(h)].load(std::memory_order_acquire); }

  static void install(IBusKeyHops* r) noexcept { current_.store(r, std::memory_order_release); }
  static void mark(IBusKeyHop h) noexcept {
    if (auto* r = current_.load(std::memory_order_acquire)) r->at[static_cast<std::size_t>(h)].store(now(), std::memory_order_release);
  }
  // An edit handed to IBus: the first since the last reset marks `firstApplied` too.
  static void markApplied() noexcept {
    auto* r = current_.load(std::memory_order_acquire);
    if (!r) return;
    const auto t = now();
    if (r->applied.fetch_add(1, std::memory_order_acq_rel) == 0)
      r->at[static_cast<std::size_t>(IBusKeyHop::firstApplied)].store(t, std::memory_order_release);
    r->at[static_cast<std::size_t>(IBusKeyHop::lastApplied)].store(t, std::memory_order_release);
  }
  static std::int64_t now() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

private:
  static inline std::atomic<IBusKeyHops*> current_{nullptr};
};

}  // namespace orvale::keyboard
