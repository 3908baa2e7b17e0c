// The diagnostic log: one line per print, only while a log file is open.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "support/ofxsCore.h"

namespace OFX::Log {

namespace {
std::mutex s_logMutex;
FILE* s_logFile = nullptr;

// The file to log to, or empty when logging is disabled.
std::string logFileName() {
  const char* fromEnv = std::getenv("OFX_PLUGIN_LOGFILE");
  if (fromEnv && *fromEnv) return fromEnv;
#ifdef EMULSA_DEBUG_LOG
  return "ofxPluginLog.txt";
#else
  return {};
#endif
}
}  // namespace

bool open() {
  try {
    std::lock_guard<std::mutex> lock(s_logMutex);
    if (s_logFile) return true;
    const std::string name = logFileName();
    if (name.empty()) return false;
    s_logFile = std::fopen(name.c_str(), "a");
    return s_logFile != nullptr;
  } catch (...) {
    return false;
  }
}

void close() {
  std::lock_guard<std::mutex> lock(s_logMutex);
  if (s_logFile) std::fclose(s_logFile);
  s_logFile = nullptr;
}

bool isOpen() {
  std::lock_guard<std::mutex> lock(s_logMutex);
  return s_logFile != nullptr;
}

void print(const char* format, ...) {
  if (!format) return;
  try {
    std::lock_guard<std::mutex> lock(s_logMutex);
    if (!s_logFile) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(s_logFile, format, args);
    va_end(args);
    std::fputc('\n', s_logFile);
    std::fflush(s_logFile);
  } catch (...) {
    // Logging must never take a render down.
  }
}

}  // namespace OFX::Log
