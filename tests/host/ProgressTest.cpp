// Progress reports: the text of a line, one updating line on a terminal,
// plain lines otherwise, nothing when quiet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "Progress.h"

using emulsa::host::Progress;

namespace {

std::string contents(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  for (int c; (c = std::fgetc(f)) != EOF;) s += char(c);
  return s;
}

TEST(Progress, LineNamesFrameTimeRateAndTimeLeft) {
  EXPECT_EQ(Progress::line(12, "in.0012.exr", "out.0012.exr", 3, 48, 0.5, 6.0),
            "emulsa: frame 12 (3/48) in.0012.exr -> out.0012.exr: 0.50 s; 0.5 frames/s, 1:30 left");
  EXPECT_EQ(Progress::line(7, "a", "b", 1, 2, 12.25, 4000.0), "emulsa: frame 7 (1/2) a -> b: 12.2 s; 0.00025 frames/s, 1:06:40 left");
  // A single frame: its time only.
  EXPECT_EQ(Progress::line(0, "in.png", "out.png", 1, 1, 1.5, 1.5), "emulsa: frame 0 in.png -> out.png: 1.50 s");
}

TEST(Progress, TerminalsGetOneUpdatingLineOtherOutputPlainLines) {
  const struct {
    bool terminal, quiet;
    size_t newlines;
    bool carriageReturns;
  } cases[] = {{true, false, 1, true}, {false, false, 3, false}, {true, true, 0, false}, {false, true, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.terminal ? "terminal" : "file") + (c.quiet ? ", quiet" : ""));
    std::FILE* f = std::tmpfile();
    ASSERT_TRUE(f);
    {
      Progress progress(3, c.quiet, f, c.terminal);
      for (int frame = 1; frame <= 3; ++frame) {
        progress.frameStarted();
        progress.frameDone(frame, "in", "out");
      }
    }
    const std::string text = contents(f);
    std::fclose(f);
    EXPECT_EQ(size_t(std::count(text.begin(), text.end(), '\n')), c.newlines) << text;
    EXPECT_EQ(text.find('\r') != std::string::npos, c.carriageReturns) << text;
    if (!c.quiet) {
      EXPECT_NE(text.find("frame 3 (3/3) in -> out"), std::string::npos) << text;
      EXPECT_EQ(text.back(), '\n');
    }
  }
}

TEST(Progress, WarningsEndTheUpdatingLineAndAreNeverQuiet) {
  for (bool quiet : {false, true}) {
    std::FILE* f = std::tmpfile();
    ASSERT_TRUE(f);
    {
      Progress progress(2, quiet, f, true);
      progress.frameDone(1, "in", "out");
      progress.warn("warning: clipped");
      progress.frameDone(2, "in", "out");
    }
    const std::string text = contents(f);
    std::fclose(f);
    if (quiet) EXPECT_EQ(text, "emulsa: warning: clipped\n");
    else EXPECT_NE(text.find("\033[K\nemulsa: warning: clipped\n\r"), std::string::npos) << text;
  }
}

}  // namespace
