/*
 * Parses frame lists and chunk specifications from text, picks one chunk's frames, and tests
 * whether an output file exists. parseFrameList splits the text at commas and reads each item with
 * parseRange. It keeps a running frame count and enforces the cap before any frame is expanded,
 * then expands the ranges, sorts them and drops duplicates. framesOfChunk cuts such a sorted list
 * into contiguous parts, and parseChunk reads the K/N text that names one part.
 */
#include "FrameList.h"

#include <sys/stat.h>

#include <algorithm>
#include <regex>

namespace emulsa::host {
namespace {

const char kListForm[] = "expected N, A-B or A-BxS with A <= B and S >= 1, separated by commas";

// Every comma ends an item, so empty items survive: "1,,2" gives "1", "", "2", and an empty text
// gives one empty item, which parseRange then rejects.
std::vector<std::string> splitAtCommas(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  for (size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
    items.push_back(text.substr(start, comma - start));
  items.push_back(text.substr(start));
  return items;
}

struct Range {
  long first, last, step;
  // The number of frames the range expands to, e.g. 1-10x3 gives (10-1)/3+1 = 4 (1, 4, 7, 10); for
  // 1-9x3 the last frame, 7, stops short of B.
  long size() const { return (last - first) / step + 1; }
};

Range parseRange(const std::string& item) {
  // Nine digits at most, so that no arithmetic below can overflow.
  static const std::regex form("(-?[0-9]{1,9})(?:-(-?[0-9]{1,9})(?:x([0-9]{1,9}))?)?");
  std::smatch m;
  const auto bad = [&] {
    return FrameListError("bad frame range '" + item + "' (" + kListForm + ")");
  };
  if (!std::regex_match(item, m, form)) throw bad();
  // A lone frame gets last = first and step 1; the regex admits a step only after a B.
  Range r{std::stol(m[1].str()), 0, 1};
  r.last = m[2].matched ? std::stol(m[2].str()) : r.first;
  if (m[3].matched) r.step = std::stol(m[3].str());
  // A step of 0 passes the regex ("1-5x0") and is refused here, which also keeps size() from
  // dividing by zero.
  if (r.last < r.first || r.step < 1) throw bad();
  return r;
}

}  // namespace

std::vector<long> parseFrameList(const std::string& text) {
  std::vector<Range> ranges;
  long total = 0;
  for (const std::string& item : splitAtCommas(text)) {
    ranges.push_back(parseRange(item));
    // Checked after each item, before anything is expanded, so "0-999999999" fails without
    // allocating; duplicates across items count toward the cap.
    total += ranges.back().size();
    if (total > kMaxFramesInList)
      throw FrameListError("frame list too long (more than " + std::to_string(kMaxFramesInList) + " frames)");
  }
  std::vector<long> frames;
  frames.reserve(size_t(total));
  for (const Range& r : ranges)
    for (long f = r.first; f <= r.last; f += r.step) frames.push_back(f);
  // Overlapping items such as 1-5,3-8 yield 3, 4 and 5 twice until sort and unique run.
  std::sort(frames.begin(), frames.end());
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  return frames;
}

Chunk parseChunk(const std::string& text) {
  static const std::regex form("([0-9]{1,9})/([0-9]{1,9})");
  std::smatch m;
  if (std::regex_match(text, m, form)) {
    const Chunk c{std::stol(m[1].str()), std::stol(m[2].str())};
    if (c.index >= 1 && c.index <= c.count) return c;
  }
  throw FrameListError("bad chunk '" + text + "' (expected K/N with 1 <= K <= N, the K-th of N parts)");
}

std::vector<long> framesOfChunk(const std::vector<long>& frames, Chunk chunk) {
  // Checked again here because a Chunk can be built directly, without parseChunk.
  if (chunk.count < 1 || chunk.index < 1 || chunk.index > chunk.count)
    throw FrameListError("chunk " + std::to_string(chunk.index) + "/" + std::to_string(chunk.count) +
                         " does not exist");
  // The first n mod N parts hold one frame more than the others.
  const long n = long(frames.size());
  const long base = n / chunk.count, larger = n % chunk.count;
  const long before = chunk.index - 1;
  // With 10 frames in 3 parts, base is 3 and larger is 1: part 1 is [0,4), part 2 begins at 1*3+1
  // = 4 and ends at 7, and part 3 is [7,10).
  const long begin = before * base + std::min(before, larger);
  const long end = begin + base + (chunk.index <= larger ? 1 : 0);
  return {frames.begin() + begin, frames.begin() + end};
}

bool outputComplete(const std::string& path) {
  struct stat st {};
  // A missing path, a directory or a zero-length file all count as not complete.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

}  // namespace emulsa::host
