/*
 * Reports per-frame render progress. frameStarted marks a frame's start, and frameDone counts the
 * frame and prints its time; when there are several frames, it also prints the rate and time left.
 * On a terminal the line is rewritten in place and closed with a newline by finish, which warn and
 * the destructor also call. Otherwise each frame gets its own line.
 */
#include "Progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "LibraryMessages.h"

namespace emulsa::host {
namespace {

std::string seconds(double s) {
  char text[32];
  // For example, 3.456 prints as "3.46 s" and 12.34 as "12.3 s".
  std::snprintf(text, sizeof text, s < 10 ? "%.2f s" : "%.1f s", s);
  return text;
}

// Time left as h:mm:ss or m:ss.
std::string clock(double s) {
  const long total = std::lround(std::max(0.0, s));
  char text[32];
  // For example, 3725 seconds gives "1:02:05" and 125 gives "2:05".
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

// Frame numbers (times) as written: whole numbers in full (frame 1000000,
// not 1e+06), others with the digits they need.
std::string number(double v) {
  char text[40];
  // The 1e15 bound keeps the value within the range of long long.
  if (v == std::trunc(v) && std::fabs(v) < 1e15)
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
  else
    std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

}  // namespace

Progress::Progress(size_t total, bool quiet, std::FILE* out, bool terminal)
    : total_(total), quiet_(quiet), out_(out), terminal_(terminal), start_(Clock::now()), frameStart_(start_) {}

Progress Progress::forStderr(size_t total, bool quiet) {
  return Progress(total, quiet, hostMessages(), isatty(STDERR_FILENO) == 1);
}

Progress::~Progress() { finish(); }

void Progress::frameStarted() { frameStart_ = Clock::now(); }

std::string Progress::line(double frame, const std::string& input, const std::string& output, size_t done,
                           size_t total, double frameSeconds, double elapsedSeconds) {
  std::string text = "emulsa: frame " + number(frame);
  if (total > 1) text += " (" + std::to_string(done) + "/" + std::to_string(total) + ")";
  text += " " + input + " -> " + output + ": " + seconds(frameSeconds);
  // For example, 3 of 10 frames after 6 s gives a rate of 0.5 frames/s. The 7 frames left take 14
  // s, shown as "0:14 left".
  if (total > 1 && elapsedSeconds > 0.0) {
    const double rate = double(done) / elapsedSeconds;
    char perSecond[32];
    std::snprintf(perSecond, sizeof perSecond, "%.3g", rate);
    text += "; " + std::string(perSecond) + " frames/s, " + clock(double(total - done) / rate) + " left";
  }
  return text;
}

void Progress::frameDone(double frame, const std::string& input, const std::string& output) {
  // This is counted before the quiet check, so done_ matches the frames finished either way.
  ++done_;
  if (quiet_) return;
  const Clock::time_point now = Clock::now();
  const double frameSeconds = std::chrono::duration<double>(now - frameStart_).count();
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  const std::string text = line(frame, input, output, done_, total_, frameSeconds, elapsed);
  if (terminal_) {
    // Back to the line's start, the new text, then clear what is left of the old.
    std::fprintf(out_, "\r%s\033[K", text.c_str());
    lineOpen_ = true;
    // After the last frame the line is closed at once.
    if (done_ >= total_) finish();
  } else {
    std::fprintf(out_, "%s\n", text.c_str());
  }
  std::fflush(out_);
}

void Progress::finish() {
  if (lineOpen_) {
    std::fputc('\n', out_);
    std::fflush(out_);
  }
  lineOpen_ = false;
}

void Progress::warn(const std::string& text) {
  // An open progress line is closed first, so the warning starts on its own line.
  finish();
  std::fprintf(out_, "emulsa: %s\n", text.c_str());
  std::fflush(out_);
}

bool takeQuietOption(std::vector<std::string>& args) {
  const auto it = std::find(args.begin(), args.end(), "--quiet");
  if (it == args.end()) return false;
  // Every copy of the option is removed.
  args.erase(std::remove(args.begin(), args.end(), "--quiet"), args.end());
  return true;
}

}  // namespace emulsa::host
