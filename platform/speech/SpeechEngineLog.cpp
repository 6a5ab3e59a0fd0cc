/*
 * Passes error text from the engines' log callback to a later caller through a per-thread slot, so
 * it must be fetched on the thread that logged it.
 */
#include "platform/speech/SpeechEngineLog.h"

namespace orvale::platform {

namespace {
thread_local std::string speechEngineErrorLine;
}  // namespace

void noteSpeechEngineLog(bool isError, const char* text) {
  if (!isError || text == nullptr) return;
  std::string line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  // "whisper_model_load: invalid model data (bad magic)": the reason, without the function.
  if (auto colon = line.find(": "); colon != std::string::npos && line.find(' ') > colon) line.erase(0, colon + 2);
  speechEngineErrorLine = std::move(line);
}

std::string speechEngineLastError() {
  std::string out = std::move(speechEngineErrorLine);
  // A moved-from string holds an unspecified value, so without this an old error could be reported
  // again.
  speechEngineErrorLine.clear();
  return out;
}

}  // namespace orvale::platform
