// Numbered image sequences: "frame.####.exr" or "frame.%04d.exr" name a
// frame per number, padded to the given width.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace emulsa::host {

struct SequencePattern {
  std::string prefix;
  std::string suffix;
  int width = 1;  // minimum digits
};

// The pattern in path, or nothing when path names a single file.
std::optional<SequencePattern> parseSequence(const std::string& path);
std::string framePath(const SequencePattern& pattern, long frame);
// Frame numbers of the existing files that match, in increasing order.
std::vector<long> framesOnDisk(const SequencePattern& pattern);
// The frame number a single file's name carries: the digits just before
// its extension, after a '.' or '_' (shot.0001.dpx, shot_0012.exr: 1, 12);
// nothing for a name without one, and for more than 9 digits.
std::optional<long> frameNumberInName(const std::string& path);
// For a pattern that finds no frames: the digit count of files that would
// match with another padding (shot.0001.dpx for shot.#.dpx gives 4), the
// count most of them have; 0 when there are none.
int paddingOnDisk(const SequencePattern& pattern);
// path (a pattern given as "#" runs or as %0Nd) with its frame number
// written as width digits in the same style.
std::string withPadding(const std::string& path, int width);

}  // namespace emulsa::host
