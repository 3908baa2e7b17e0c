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

}  // namespace emulsa::host
