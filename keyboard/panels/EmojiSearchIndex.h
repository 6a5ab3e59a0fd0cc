#pragma once
// Search of the emoji catalogue by name: the English names and keywords of the CLDR
// annotations (`annotations/en.xml` for names and keywords, `annotationsDerived/en.xml` for
// the flags' names), read once per process off the main loop. A query is trimmed, case-folded
// and split at spaces; an emoji matches when every query word begins a word of its name or
// keywords. Results come in tab order, each emoji once. A query of spaces only gives the whole
// joined catalogue, and so does every query when the files are missing (said once in the log)
// or not read yet.

#include "platform/Mutex.h"

#include <filesystem>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::keyboard {

class EmojiSearchIndex {
public:
  struct Files {
    std::filesystem::path annotations;  // names ("tts") and keywords
    std::filesystem::path derived;      // the derived names: flags, skin tones
    // The system's copy of the CLDR data (Debian's unicode-cldr-core).
    static Files system();
  };
  using Log = std::function<void(std::string message)>;

  EmojiSearchIndex(Files files, Log log);
  ~EmojiSearchIndex();
  EmojiSearchIndex(const EmojiSearchIndex&) = delete;
  EmojiSearchIndex& operator=(const EmojiSearchIndex&) = delete;

  // The process's index over the system files, logging to the keyboard's shared log.
  static EmojiSearchIndex& shared();

  // Reads the files, the first time only; a second caller waits for the first. It blocks:
  // call it off the main loop.
  void build();
  // build() on the shared pool, once; nothing is called back (callers look at isBuilt()), so no
  // build ever reaches a loop that has gone. The index must outlive the build.
  void startBuilding();
  bool isBuilt() const;
  // Whether the files were read (false while not built, or when they were missing).
  bool hasAnnotations() const;

  std::vector<std::string> search(std::string_view query) const;

private:
  struct Table;
  Files files_;
  Log log_;
  std::once_flag once_;
  std::atomic<bool> started_{false};
  mutable platform::Mutex mutex_;
  std::shared_ptr<const Table> table_ ORVALE_GUARDED_BY(mutex_);
};

}  // namespace orvale::keyboard
