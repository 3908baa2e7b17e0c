// Render progress for a person: per frame its time and, for sequences,
// frames done of total, the average rate and the time left. On a terminal
// one line is rewritten in place; otherwise each frame gets a plain line.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace emulsa::host {

class Progress {
 public:
  // total: frames to render; quiet: print nothing.
  Progress(size_t total, bool quiet, std::FILE* out, bool terminal);
  // Prints stderr's progress, updating in place when stderr is a terminal.
  static Progress forStderr(size_t total, bool quiet);
  ~Progress();

  // Call before each frame, then frameDone when it is written.
  void frameStarted();
  void frameDone(double frame, const std::string& input, const std::string& output);
  // Ends the updating line on a terminal (also done by the destructor).
  void finish();
  // A line of its own ("emulsa: " + text), printed even when quiet.
  void warn(const std::string& text);

  // Text of the report after `done` frames; exposed for tests.
  static std::string line(double frame, const std::string& input, const std::string& output, size_t done,
                          size_t total, double frameSeconds, double elapsedSeconds);

 private:
  using Clock = std::chrono::steady_clock;
  size_t total_;
  size_t done_ = 0;
  bool quiet_;
  std::FILE* out_;
  bool terminal_;
  bool lineOpen_ = false;
  Clock::time_point start_, frameStart_;
};

// Takes --quiet out of args; true if it was there.
bool takeQuietOption(std::vector<std::string>& args);

}  // namespace emulsa::host
