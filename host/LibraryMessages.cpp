#include "LibraryMessages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

// The sanitizers' runtime, when the program is built with one (weak: absent
// otherwise). See sendSanitizerReportsTo.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

namespace emulsa::host {
namespace {

// The one redirection of descriptor 2 that every live capture shares.
struct Redirection {
  std::mutex mutex;
  int users = 0;
  int file = -1;   // the temporary file stderr goes to
  int saved = -1;  // the real stderr, while redirected
  int host = -1;   // a lasting copy of the real stderr for the host's messages
  std::FILE* hostFile = nullptr;
};

Redirection& redirection() {
  static Redirection r;
  return r;
}

// The real stderr's descriptor: the saved one while redirected. Call with
// the mutex held.
int realStderr(const Redirection& r) { return r.saved >= 0 ? r.saved : STDERR_FILENO; }

// A lasting copy of the real stderr (made once). Call with the mutex held.
int lastingStderr(Redirection& r) {
  if (r.host < 0) r.host = fcntl(realStderr(r), F_DUPFD_CLOEXEC, 3);
  return r.host;
}

// Whether the user sent sanitizer reports to files of their own
// (log_path in one of the sanitizers' option variables).
bool sanitizerLogPathSet() {
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "MSAN_OPTIONS"})
    if (const char* options = std::getenv(name); options && std::strstr(options, "log_path")) return true;
  return false;
}

// A sanitizer's report (in sanitizer builds) goes to descriptor 2 and ends
// the process: raised while a capture holds descriptor 2, it went into the
// capture's unlinked file and was lost. Sanitizer reports are sent to the
// real stderr instead, once, before the first redirection.
void sendSanitizerReportsTo(int fd) {
  static bool done = false;
  if (done || fd < 0) return;
  done = true;
  if (__sanitizer_set_report_fd && !sanitizerLogPathSet())
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
}

}  // namespace

std::string oneLine(const std::string& text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == '\n' || c == '\r') {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      if (!out.empty() && out.back() != ';') out += ';';
      space = true;
    } else if (c == ' ' || c == '\t') {
      space = true;
    } else {
      if (space && !out.empty()) out += ' ';
      space = false;
      out += c;
    }
  }
  while (!out.empty() && (out.back() == ';' || out.back() == ' ')) out.pop_back();
  return out;
}

CapturedStderr::CapturedStderr() {
  Redirection& r = redirection();
  std::lock_guard lock(r.mutex);
  if (r.users == 0) {
    sendSanitizerReportsTo(lastingStderr(r));
    char name[] = "/tmp/emulsa-stderr-XXXXXX";
    const int file = mkstemp(name);
    if (file < 0) return;
    unlink(name);
    std::fflush(stderr);
    const int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved < 0 || dup2(file, STDERR_FILENO) < 0) {
      if (saved >= 0) close(saved);
      close(file);
      return;
    }
    r.file = file;
    r.saved = saved;
  }
  ++r.users;
  active_ = true;
  start_ = lseek(r.file, 0, SEEK_END);
  if (start_ < 0) start_ = 0;
}

std::string CapturedStderr::take() {
  if (!active_) return {};
  active_ = false;
  Redirection& r = redirection();
  std::lock_guard lock(r.mutex);
  std::fflush(stderr);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while (text.size() < 65536 && (n = pread(r.file, buffer, sizeof buffer, off_t(start_) + off_t(text.size()))) > 0)
    text.append(buffer, size_t(n));
  if (--r.users == 0) {
    dup2(r.saved, STDERR_FILENO);
    close(r.saved);
    close(r.file);
    r.saved = r.file = -1;
  }
  return oneLine(text);
}

CapturedStderr::~CapturedStderr() { take(); }

std::FILE* hostMessages() {
  Redirection& r = redirection();
  std::lock_guard lock(r.mutex);
  if (!r.hostFile) {
    if (lastingStderr(r) >= 0) r.hostFile = fdopen(r.host, "w");
    if (!r.hostFile) return stderr;
    std::setvbuf(r.hostFile, nullptr, _IONBF, 0);
  }
  return r.hostFile;
}

}  // namespace emulsa::host
