// Image libraries print their own errors and warnings to stderr, often over
// several lines; the command-line host reports every problem as one line.
#pragma once

#include <cstdio>
#include <string>

namespace emulsa::host {

// Folds a message onto one line: line breaks become "; ", runs of spaces
// shrink, and the ends are trimmed.
std::string oneLine(const std::string& text);

// While alive, whatever is written to the process's stderr (file
// descriptor 2) goes to a private temporary file instead; take() returns
// what was written while it was alive, folded onto one line. Captures may
// overlap on several threads (a frame read while another is written): they
// share one redirection, the last to end restores stderr, and each takes
// what was written during its own life, which may include the other's
// messages.
class CapturedStderr {
 public:
  CapturedStderr();
  ~CapturedStderr();
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;

  std::string take();

 private:
  bool active_ = false;
  long start_ = 0;  // where this capture's messages begin in the shared file
};

// The host's own messages (progress, warnings, the plug-in's messages): the
// process's stderr as it was before any capture, so that they are not
// swallowed by a capture running on another thread. Unbuffered, as stderr.
std::FILE* hostMessages();

}  // namespace emulsa::host
