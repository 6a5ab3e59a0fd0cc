#pragma once
// Where an input's time goes, stage by stage: the benchmarks install a recorder on the thread
// that serves keys, and every stage scope on that thread adds its time to it. Without a
// recorder (the programs themselves, the tests) a scope reads one thread-local pointer and no
// clock, so the scopes stay in the shipped code at no measurable cost.
//
// A scope inside another is taken out of the outer one's time: the stages of one input add up
// to the time spent inside scopes, each nanosecond counted once. A scope must not span a
// co_await (the thread may serve another input meanwhile).

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace orvale::platform {

enum class InputStage : std::uint8_t {
  proxyRead,    // the text around the cursor, read through the text document proxy
  settings,     // a setting read on the key's path
  typingRules,  // the key's own rules: smart punctuation, the word it ends, the edit
  spellCheck,   // the spell checker's correction of a finished word
  autocorrect,  // applying it: the personal dictionary, refused corrections, history, quality log
  prediction,   // the suggestion row's refresh on the serving thread
  viewModel,    // the view model's typing context
  render,       // the views' bodies and the tree
  diff,         // the patch against the page's last tree, encoded as the message sent
  count
};

inline constexpr std::size_t kInputStageCount = static_cast<std::size_t>(InputStage::count);

// The names the benchmarks report, in the order of InputStage.
inline constexpr std::array<const char*, kInputStageCount> kInputStageNames = {
    "proxy", "settings", "rules", "spell", "autocorrect", "prediction", "viewmodel", "render", "diff"};

class InputStageRecorder {
public:
  std::array<std::int64_t, kInputStageCount> nanos{};

  void reset() { nanos.fill(0); }
  std::int64_t total() const {
    std::int64_t sum = 0;
    for (auto n : nanos) sum += n;
    return sum;
  }

  // The calling thread's recorder; null when none is installed.
  static InputStageRecorder* current() noexcept { return current_; }
  // Installs `r` on the calling thread (null removes it).
  static void install(InputStageRecorder* r) noexcept { current_ = r; }

private:
  static inline thread_local InputStageRecorder* current_ = nullptr;
};

class InputStageScope {
public:
  explicit InputStageScope(InputStage stage) noexcept : recorder_(InputStageRecorder::current()) {
    if (!recorder_) return;
    stage_ = stage;
    outer_ = innermost_;
    innermost_ = this;
    start_ = now();
  }
  ~InputStageScope() {
    if (!recorder_) return;
    const std::int64_t elapsed = now() - start_;
    recorder_->nanos[static_cast<std::size_t>(stage_)] += elapsed - inner_;
    innermost_ = outer_;
    if (outer_) outer_->inner_ += elapsed;
  }
  InputStageScope(const InputStageScope&) = delete;
  InputStageScope& operator=(const InputStageScope&) = delete;

private:
  static std::int64_t now() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  static inline thread_local InputStageScope* innermost_ = nullptr;

  InputStageRecorder* recorder_;
  InputStage stage_ = InputStage::count;
  InputStageScope* outer_ = nullptr;
  std::int64_t start_ = 0;
  std::int64_t inner_ = 0;
};

}  // namespace orvale::platform
