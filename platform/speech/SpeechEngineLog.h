#pragma once
// What the speech engines write while they work. whisper.cpp logs every step of a load and a
// decode; those lines are dropped, but the last error line of each thread is kept, so a
// failed load or decode can say what went wrong.

#include <string>

namespace orvale::platform {

// Called from the engines' log callbacks (any thread).
void noteSpeechEngineLog(bool isError, const char* text);
// The last error line this thread's engine call logged, trimmed (empty when none), and clears it.
std::string speechEngineLastError();

}  // namespace orvale::platform
