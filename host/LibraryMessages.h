// Image libraries print their own errors and warnings to stderr, often over
// several lines; the command-line host reports every problem as one line.
#pragma once

#include <string>

namespace emulsa::host {

// Folds a message onto one line: line breaks become "; ", runs of spaces
// shrink, and the ends are trimmed.
std::string oneLine(const std::string& text);

// While alive, whatever is written to the process's stderr (file
// descriptor 2) goes to a private temporary file instead; take() restores
// stderr and returns what was written, folded onto one line. Only one may be
// alive at a time; the command-line host makes its library calls from one
// thread.
class CapturedStderr {
 public:
  CapturedStderr();
  ~CapturedStderr();
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;

  std::string take();

 private:
  int saved_ = -1;
  int file_ = -1;
};

}  // namespace emulsa::host
