#include "LibraryMessages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace emulsa::host {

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
  char name[] = "/tmp/emulsa-stderr-XXXXXX";
  file_ = mkstemp(name);
  if (file_ < 0) return;
  unlink(name);
  std::fflush(stderr);
  saved_ = dup(STDERR_FILENO);
  if (saved_ < 0 || dup2(file_, STDERR_FILENO) < 0) {
    if (saved_ >= 0) close(saved_);
    saved_ = -1;
  }
}

std::string CapturedStderr::take() {
  if (saved_ < 0) {
    if (file_ >= 0) close(file_), file_ = -1;
    return {};
  }
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
  saved_ = -1;
  std::string text;
  if (lseek(file_, 0, SEEK_SET) == 0) {
    char buffer[4096];
    ssize_t n;
    while (text.size() < 65536 && (n = read(file_, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
  }
  close(file_);
  file_ = -1;
  return oneLine(text);
}

CapturedStderr::~CapturedStderr() { take(); }

}  // namespace emulsa::host
