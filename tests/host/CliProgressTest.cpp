// Progress of emulsa render as a log file sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "CliFixture.h"
#include "ImageFiles.h"

using namespace emulsa::host;
using namespace emulsa_test;

namespace {

TEST_F(CliTest, EveryRenderReportsItsFramesUnlessQuiet) {
  for (int f : {1, 2}) writeImage(path("in.000" + std::to_string(f) + ".exr"), sample());
  const std::string b = " --bundle '" + invert + "' ";
  std::string sequence = b;  // (built in steps: GCC 12 misreads literal + string)
  sequence.append(path("in.####.exr")).append(" ").append(path("out.####.exr"));
  std::string single = b;
  single.append(path("in.0001.exr")).append(" ").append(path("one.exr"));

  const CommandRun seq = emulsa("render" + sequence);
  ASSERT_EQ(seq.exitCode, 0) << seq.err;
  EXPECT_EQ(std::count(seq.err.begin(), seq.err.end(), '\n'), 2) << seq.err;
  EXPECT_NE(seq.err.find("emulsa: frame 1 (1/2) " + path("in.0001.exr") + " -> " + path("out.0001.exr") + ": "),
            std::string::npos)
      << seq.err;
  EXPECT_NE(seq.err.find(" frames/s, 0:00 left\n"), std::string::npos) << seq.err;
  EXPECT_EQ(seq.err.find('\r'), std::string::npos);  // not a terminal: plain lines

  const CommandRun one = emulsa("render" + single);
  ASSERT_EQ(one.exitCode, 0) << one.err;
  // A single file renders at the frame its name carries.
  EXPECT_EQ(one.err.rfind("emulsa: frame 1 " + path("in.0001.exr") + " -> " + path("one.exr") + ": ", 0), 0u)
      << one.err;
  EXPECT_EQ(std::count(one.err.begin(), one.err.end(), '\n'), 1) << one.err;

  const CommandRun quiet = emulsa("render --quiet" + sequence);
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
}

}  // namespace
