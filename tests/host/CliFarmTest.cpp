// Farm options of emulsa render: frame lists, chunks and resuming.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "CliFixture.h"
#include "ImageFiles.h"

namespace fs = std::filesystem;
using namespace emulsa::host;
using namespace emulsa_test;

namespace {

struct CliFarmTest : CliTest {
  // Bundle option spliced between other arguments, so it carries its own surrounding spaces and
  // quotes the path.
  std::string b = " --bundle '" + invert + "' ";

  // Zero-pads the frame to four digits, e.g. ("in", 7) gives in.0007.exr; a frame of five or more
  // digits is used as it stands, e.g. 12345 gives in.12345.exr.
  static std::string numbered(const std::string& stem, long frame) {
    std::string digits = std::to_string(frame);
    return stem + "." + std::string(4 - std::min<size_t>(4, digits.size()), '0') + digits + ".exr";
  }
  // Frames 1..count whose pixels differ from frame to frame, so that a frame
  // rendered from the wrong input shows.
  void writeInputs(int count) {
    for (int f = 1; f <= count; ++f) {
      RgbaImage image = sample();
      // Pixels are stored four floats each, so i + 1 is the second channel of every pixel; frame
      // 3, for example, gets 0.15 there.
      for (size_t i = 0; i < image.pixels.size(); i += 4) image.pixels[i + 1] = 0.05f * float(f);
      writeImage(path(numbered("in", f)), image);
    }
  }
  // Scans frames -10 to 30 in ascending order, so the result is sorted whatever order frames were
  // rendered in; files outside that window are not seen.
  std::vector<long> framesWritten(const std::string& stem) {
    std::vector<long> frames;
    for (long f = -10; f <= 30; ++f)
      if (fs::exists(path(numbered(stem, f)))) frames.push_back(f);
    return frames;
  }
};

TEST_F(CliFarmTest, ChunksTogetherRenderEveryFrameOnceAsOneRenderDoes) {
  writeInputs(7);
  const CommandRun whole = emulsa("render" + b + path("in.####.exr") + " " + path("whole.####.exr"));
  ASSERT_EQ(whole.exitCode, 0) << whole.err;

  // Seven frames in three chunks split as 3, 2, 2. The chunks all write into the same part
  // sequence, so the frames found accumulate from run to run.
  const std::vector<std::vector<long>> expected = {{1, 2, 3}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 6, 7}};
  for (int k = 1; k <= 3; ++k) {
    const CommandRun part = emulsa("render --chunk " + std::to_string(k) + "/3" + b + path("in.####.exr") + " " +
                                   path("part.####.exr"));
    ASSERT_EQ(part.exitCode, 0) << part.err;
    EXPECT_EQ(framesWritten("part"), expected[size_t(k - 1)]) << "after chunk " << k;
    // The first chunk reports 3 frames and each later one reports 2, matching the split above.
    EXPECT_NE(part.err.find("chunk " + std::to_string(k) + "/3: " + (k == 1 ? "3" : "2") + " frames"),
              std::string::npos)
        << part.err;
  }
  // Byte-for-byte equality with the single render shows each chunk read the right input frame.
  for (long f = 1; f <= 7; ++f)
    EXPECT_EQ(slurp(path(numbered("part", f))), slurp(path(numbered("whole", f)))) << "frame " << f;

  // A stepped list is split after stepping: frames 1, 3, 5, 7 in two parts.
  const CommandRun stepped = emulsa("render --frames 1-7x2 --chunk 2/2" + b + path("in.####.exr") + " " +
                                    path("step.####.exr"));
  // 1-7x2 gives frames 1, 3, 5, 7; split in two, chunk 2 holds 5 and 7.
  ASSERT_EQ(stepped.exitCode, 0) << stepped.err;
  EXPECT_EQ(framesWritten("step"), (std::vector<long>{5, 7}));
  EXPECT_EQ(slurp(path(numbered("step", 5))), slurp(path(numbered("whole", 5))));

  const CommandRun list = emulsa("render --frames 6,2-3" + b + path("in.####.exr") + " " + path("list.####.exr"));
  ASSERT_EQ(list.exitCode, 0) << list.err;
  // Frame 6 is listed first, but the scan returns written frames in ascending order.
  EXPECT_EQ(framesWritten("list"), (std::vector<long>{2, 3, 6}));
}

// Files carry no time of writing: the same frame written a second later by
// another process is the same file.
TEST_F(CliFarmTest, RunsAtDifferentTimesWriteIdenticalFiles) {
  writeImage(path("in.exr"), sample());
  // Each format is rendered to its own file in each folder, and the two folders are compared.
  const std::vector<std::string> formats = {"exr", "tif", "png", "dpx"};
  // Each run in a folder of its own, as on another machine.
  const auto renderAll = [&](const std::string& folder) {
    fs::create_directories(path(folder));
    for (const std::string& ext : formats) {
      const CommandRun r = emulsa("render" + b + path("in.exr") + " " + path(folder + "/frame." + ext));
      ASSERT_EQ(r.exitCode, 0) << r.err;
    }
  };
  renderAll("first");
  // Wait for the clock's second to change, as between two tasks of a farm.
  for (const std::time_t start = std::time(nullptr); std::time(nullptr) == start;)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The second run begins in a later clock second, so any time of writing stored in a file would
  // make the bytes differ.
  renderAll("second");
  for (const std::string& ext : formats)
    EXPECT_EQ(slurp(path("first/frame." + ext)), slurp(path("second/frame." + ext))) << ext;
}

TEST_F(CliFarmTest, ChunkWithoutFramesSucceedsAndWritesNothing) {
  writeInputs(3);
  // Three frames cannot fill five chunks, so chunk 5 gets none; that is still a success.
  const CommandRun r = emulsa("render --chunk 5/5" + b + path("in.####.exr") + " " + path("out.####.exr"));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("chunk 5/5: no frames"), std::string::npos) << r.err;
  EXPECT_TRUE(framesWritten("out").empty());
}

TEST_F(CliFarmTest, SkipExistingRendersOnlyFramesWithoutACompleteOutput) {
  writeInputs(4);
  ASSERT_EQ(emulsa("render" + b + path("in.####.exr") + " " + path("out.####.exr")).exitCode, 0);
  const std::string frame3 = slurp(path(numbered("out", 3)));
  // A non-empty file counts as complete even though it is not an image.
  std::ofstream(path(numbered("out", 2))) << "kept as it is";  // complete: left alone
  fs::remove(path(numbered("out", 3)));                         // missing: rendered
  std::ofstream(path(numbered("out", 4)), std::ios::trunc);     // empty: rendered again
  // Output 1 exists, so frame 1 is skipped; its input is never opened and need not exist.
  fs::remove(path(numbered("in", 1)));  // a finished frame needs no input

  const CommandRun r = emulsa("render --skip-existing" + b + path("in.####.exr") + " " + path("out.####.exr") +
                              " --frames 1-4");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Frames 1 and 2 have non-empty outputs; frame 3 is missing and frame 4 is empty, so those two
  // are rendered.
  EXPECT_NE(r.err.find("4 frames, 2 already complete, 2 to render"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(path(numbered("out", 2))), "kept as it is");
  EXPECT_EQ(slurp(path(numbered("out", 3))), frame3);
  EXPECT_GT(fs::file_size(path(numbered("out", 4))), 0u);

  // Nothing left to do: no frame is read or written.
  fs::remove(path(numbered("in", 3)));
  // Chunk 2/2 of frames 1-4 covers 3 and 4, both now complete; input 3 was removed to show that no
  // frame is read.
  const CommandRun again = emulsa("render --skip-existing --frames 1-4 --chunk 2/2" + b + path("in.####.exr") + " " +
                                  path("out.####.exr"));
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.err.find("chunk 2/2: 2 frames (3 to 4), 2 already complete, 0 to render"), std::string::npos)
      << again.err;

  writeImage(path("still.exr"), sample());
  std::ofstream(path("done.exr")) << "kept";
  // A single still with an existing output is skipped the same way as a frame of a sequence.
  const CommandRun still = emulsa("render --skip-existing" + b + path("still.exr") + " " + path("done.exr"));
  ASSERT_EQ(still.exitCode, 0) << still.err;
  EXPECT_EQ(slurp(path("done.exr")), "kept");
}

TEST_F(CliFarmTest, BadFrameListsAndChunksGiveOneErrorLine) {
  writeInputs(2);
  writeImage(path("still.exr"), sample());
  // Each case names its options, the input file and a fragment of the expected error.
  const struct {
    std::string options;
    std::string input;
    const char* mentions;
  } cases[] = {
      {"--frames 1-10x0", "in.####.exr", "bad frame range '1-10x0'"},
      {"--frames 1,,2", "in.####.exr", "bad frame range ''"},
      {"--frames 0-999999999", "in.####.exr", "too long"},
      {"--chunk 0/4", "in.####.exr", "bad chunk '0/4'"},
      {"--chunk 5/4", "in.####.exr", "bad chunk '5/4'"},
      {"--chunk 2", "in.####.exr", "bad chunk '2'"},
      {"--chunk 1/2", "still.exr", "--chunk needs a numbered INPUT sequence"},
      {"--chunk 2/2 --frames 1-3", "in.####.exr", "input frame not found"},
  };
  // Every bad case must exit with status 2 and write exactly one line to stderr. For example, in
  // the last case frames 1-3 split into chunks of 2 and 1, so chunk 2 is frame 3, and no input
  // exists for it.
  for (const auto& c : cases) {
    const CommandRun r = emulsa("render " + c.options + b + path(c.input) + " " + path("out.####.exr"));
    EXPECT_EQ(r.exitCode, 2) << c.options;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << c.options << "\nstderr: " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.options << "\nstderr: " << r.err;
  }
  // No case may leave an output frame behind.
  EXPECT_TRUE(framesWritten("out").empty());
}

}  // namespace
