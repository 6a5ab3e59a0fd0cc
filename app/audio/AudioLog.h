#pragma once
// How the audio objects log: one function per object, the shared log by default, a recorder
// of lines in tests. Calls never block or fail the caller.

#include "core/models/LogEntry.h"

#include <functional>
#include <string>

namespace orvale {

using AudioLog = std::function<void(const std::string& message, const std::string& category, LogEntry::LogLevel level)>;

// The shared log (a detached write on its strand).
AudioLog sharedAudioLog();

// `log`, or the shared log when it is empty.
inline AudioLog audioLogOrShared(AudioLog log) { return log ? std::move(log) : sharedAudioLog(); }

}  // namespace orvale
