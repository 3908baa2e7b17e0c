/*
 * Tests the sequence-path helpers. They parse a path holding a frame pattern, either hashes or a
 * printf-style %d, and build one frame's name from it. They also list the frames present on disk,
 * read a frame number out of a single file name, and find and apply the zero padding the files
 * use. The disk tests each make a folder under the system temporary directory, named with the
 * process id from unistd.h so concurrent runs do not collide. Each test removes the folder both
 * before and after.
 */
#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Sequence.h"

using namespace emulsa::host;
namespace fs = std::filesystem;

namespace {

TEST(Sequence, PatternsAndFrameNames) {
  const struct {
    const char* path;
    long frame;
    const char* expected;  // nullptr: not a sequence
  } cases[] = {
      {"out/frame.####.exr", 7, "out/frame.0007.exr"},
      {"frame.%04d.exr", 12, "frame.0012.exr"},
      {"frame.%d.png", 12, "frame.12.png"},
      {"a#.tif", 123, "a123.tif"},
      {"f.##.dpx", -3, "f.-03.dpx"},
      {"dir#1/plain.exr", 1, nullptr},  // a '#' in a folder name is not a pattern
      {"plain.exr", 1, nullptr},
  };
  for (const auto& c : cases) {
    const auto pattern = parseSequence(c.path);
    ASSERT_EQ(pattern.has_value(), c.expected != nullptr) << c.path;
    // framePath is tried only when parsing succeeded. The assertion above already fails the test
    // if a sequence was expected but not found.
    if (pattern) {
      EXPECT_EQ(framePath(*pattern, c.frame), c.expected) << c.path;
    }
  }
}

TEST(Sequence, FramesFoundOnDiskMatchThePatternOnly) {
  const fs::path dir = fs::temp_directory_path() / ("emulsa_host_sequence_test_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Only names whose frame part is exactly four digits and whose stem and extension match are
  // listed. The five-digit and two-digit frames, the .png, the other stem and the one with an x
  // are all dropped. The result is sorted as 1, 3, 10 although the files were written out of
  // order.
  for (const char* name : {"shot.0003.exr", "shot.0001.exr", "shot.0010.exr", "shot.00002.exr", "shot.12.exr",
                           "shot.0004.png", "other.0005.exr", "shot.00x6.exr"})
    std::ofstream(dir / name) << "x";
  const auto pattern = parseSequence((dir / "shot.####.exr").string());
  ASSERT_TRUE(pattern);
  EXPECT_EQ(framesOnDisk(*pattern), (std::vector<long>{1, 3, 10}));
  fs::remove_all(dir);
}

TEST(Sequence, ASingleFileNameCarriesAFrameNumberOnlyWhereSetApart) {
  const struct {
    const char* path;
    long frame;  // -1: none
  } cases[] = {
      {"shot.0001.dpx", 1},       {"dir.7/shot_0012.exr", 12}, {"a.b.000000000.exr", 0}, {"shot.1234567890.exr", -1},
      {"shot0001.dpx", -1},       {"v2.exr", -1},              {"shot.0001", -1},        {".0001.exr", -1},
      {"dir.0001/plain.exr", -1}, {"shot.-001.exr", -1},       {"_7.exr", -1},
  };
  for (const auto& c : cases) {
    const auto frame = frameNumberInName(c.path);
    EXPECT_EQ(frame.value_or(-1), c.frame) << c.path;
  }
}

TEST(Sequence, PaddingOnDiskNamesThePatternThatFindsTheFiles) {
  const fs::path dir = fs::temp_directory_path() / ("emulsa_host_padding_test_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* name : {"shot.0001.exr", "shot.0002.exr", "shot.17.exr", "shot.0003.png", "shot.x001.exr"})
    std::ofstream(dir / name) << "x";
  // Neither pattern carries padding of its own. paddingOnDisk reads it from the digits of the
  // matching files, ignoring the .png and the name with an x.
  const std::string hashes = (dir / "shot.#.exr").string(), printf = (dir / "shot.%d.exr").string();
  EXPECT_EQ(paddingOnDisk(*parseSequence(hashes)), 4);  // most of them have 4 digits
  // No file matches this stem, so no padding is found and the result is 0.
  EXPECT_EQ(paddingOnDisk(*parseSequence((dir / "none.#.exr").string())), 0);
  // withPadding rewrites each pattern in its own style, hashes as hashes and %d as %04d. A path
  // without a pattern comes back unchanged.
  EXPECT_EQ(withPadding(hashes, 4), (dir / "shot.####.exr").string());
  EXPECT_EQ(withPadding(printf, 4), (dir / "shot.%04d.exr").string());
  EXPECT_EQ(withPadding((dir / "plain.exr").string(), 4), (dir / "plain.exr").string());
  fs::remove_all(dir);
}

}  // namespace
