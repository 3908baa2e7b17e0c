#include "LibraryMessages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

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
    r.host = fcntl(realStderr(r), F_DUPFD_CLOEXEC, 3);
    if (r.host >= 0) r.hostFile = fdopen(r.host, "w");
    if (!r.hostFile) return stderr;
    std::setvbuf(r.hostFile, nullptr, _IONBF, 0);
  }
  return r.hostFile;
}

}  // namespace emulsa::host
