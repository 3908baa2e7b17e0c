// Frame lists, chunks of a list and the completed-output check.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <numeric>

#include "FrameList.h"

using namespace emulsa::host;
namespace fs = std::filesystem;

namespace {

using Frames = std::vector<long>;

// Items are single frames, inclusive ranges, or ranges with a step after x counted from the start.
// The result is sorted with each frame once, so 1-10x4 gives 1, 5, 9 and stops before 13.
TEST(FrameList, ListsStepsAndRanges) {
  const struct {
    const char* text;
    Frames frames;
  } cases[] = {
      {"5", {5}},
      {"1-4", {1, 2, 3, 4}},
      {"1-10x4", {1, 5, 9}},
      {"1-9x4", {1, 5, 9}},
      {"1,5,9-12", {1, 5, 9, 10, 11, 12}},
      {"9-12,1,5", {1, 5, 9, 10, 11, 12}},  // increasing order
      {"1-6x2,3-4", {1, 3, 4, 5}},          // each frame once
      {"-3--1", {-3, -2, -1}},
      {"-2-1x2", {-2, 0}},
      {"7-7x100", {7}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseFrameList(c.text), c.frames) << c.text;
  }
}

// Each refusal throws FrameListError whose text quotes the item at fault; an empty list, or an
// empty item between or after commas, is quoted as ''.
TEST(FrameList, MalformedListsAreRefusedNamingTheItem) {
  const struct {
    const char* text;
    const char* mentions;
  } cases[] = {
      {"", "''"},           {"10-1", "'10-1'"},       {"1-10x0", "'1-10x0'"},   {"1-10x-2", "'1-10x-2'"},
      {"a-b", "'a-b'"},     {"1-", "'1-'"},           {"1,,3", "''"},           {"1,2,", "''"},
      {"5x2", "'5x2'"},     {"1 - 3", "'1 - 3'"},     {"99999999999", "'99"},   {"1-3,7-2", "'7-2'"},
      {"0-999999999", "too long"}, {"1-600000,1-600000", "too long"},
  };
  // The two 1-600000 ranges hold only 600000 distinct frames between them, yet that list is still
  // refused as too long.
  for (const auto& c : cases) {
    try {
      parseFrameList(c.text);
      ADD_FAILURE() << "accepted '" << c.text << "'";
    } catch (const FrameListError& e) {
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << c.text << ": " << e.what();
    }
  }
}

// Parts differ in size by at most one, larger parts first: 10 frames in 4 parts give 3, 3, 2, 2.
// With more parts than frames the last parts are empty, and joined in order the parts give back
// the list.
TEST(FrameList, ChunksAreEqualConsecutivePartsThatCoverTheListOnce) {
  const struct {
    long frameCount, parts;
    std::vector<size_t> sizes;
  } cases[] = {
      {24, 4, {6, 6, 6, 6}}, {10, 4, {3, 3, 2, 2}}, {3, 5, {1, 1, 1, 0, 0}}, {0, 2, {0, 0}}, {7, 1, {7}},
  };
  for (const auto& c : cases) {
    Frames frames(size_t(c.frameCount));
    std::iota(frames.begin(), frames.end(), 101);  // any increasing list
    Frames joined;
    for (long k = 1; k <= c.parts; ++k) {
      const Frames part = framesOfChunk(frames, {k, c.parts});
      EXPECT_EQ(part.size(), c.sizes[size_t(k - 1)]) << c.frameCount << " frames, part " << k << "/" << c.parts;
      joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_EQ(joined, frames) << c.frameCount << " frames in " << c.parts << " parts";
  }
  // 1-100x4 has 25 frames, 1 to 97; part 2 of 5 is its sixth to tenth frames, 21 to 37.
  EXPECT_EQ(framesOfChunk(parseFrameList("1-100x4"), {2, 5}), (Frames{21, 25, 29, 33, 37}));
  // A part index above the count, or a count of 0, is refused.
  EXPECT_THROW(framesOfChunk({1, 2}, {3, 2}), FrameListError);
  EXPECT_THROW(framesOfChunk({1, 2}, {1, 0}), FrameListError);
}

// A chunk is index/count with index from 1 to count; each malformed text must appear quoted in the
// error.
TEST(FrameList, ChunkSpecifications) {
  EXPECT_EQ(parseChunk("3/4").index, 3);
  EXPECT_EQ(parseChunk("3/4").count, 4);
  EXPECT_EQ(parseChunk("1/1").count, 1);
  for (const char* bad : {"0/4", "5/4", "1/0", "4", "1/", "/4", "-1/4", "1/4/2", "a/b", "1 /4", "9999999999/9999999999"}) {
    try {
      parseChunk(bad);
      ADD_FAILURE() << "accepted '" << bad << "'";
    } catch (const FrameListError& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("'") + bad + "'"), std::string::npos) << e.what();
    }
  }
}

// Only a regular file with contents counts, and a link counts through its target. A dangling link,
// an empty file, a directory or no file at all does not.
TEST(FrameList, OnlyNonEmptyRegularFilesCountAsCompleteOutputs) {
  // The process id keeps concurrent runs apart, and remove_all first clears whatever an
  // interrupted run left.
  const fs::path dir = fs::temp_directory_path() / ("emulsa_framelist_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "folder.exr");
  std::ofstream(dir / "done.exr") << "pixels";
  std::ofstream(dir / "empty.exr");
  fs::create_symlink(dir / "done.exr", dir / "link.exr");
  fs::create_symlink(dir / "missing.exr", dir / "dangling.exr");
  const struct {
    const char* name;
    bool complete;
  } cases[] = {{"done.exr", true},    {"link.exr", true},      {"empty.exr", false},
               {"missing.exr", false}, {"folder.exr", false}, {"dangling.exr", false}};
  for (const auto& c : cases) EXPECT_EQ(outputComplete((dir / c.name).string()), c.complete) << c.name;
  fs::remove_all(dir);
}

}  // namespace
