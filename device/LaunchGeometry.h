// Launch geometry shared by every back-end: groups (CUDA's blocks, OpenCL's
// work-groups) of items over an extent. Items past the extent exist in the
// last groups; every kernel tests its coordinates.
#pragma once

#include <cstdint>

namespace device {

struct Launch {
  uint64_t groupsX = 1, groupsY = 1;
  uint32_t groupX = 1, groupY = 1;
  uint64_t itemsX() const { return groupsX * groupX; }
  uint64_t itemsY() const { return groupsY * groupY; }
};

constexpr uint64_t ceilDiv(uint64_t n, uint32_t d) { return (n + d - 1) / d; }

// Per-pixel kernels run in rows of 64 items.
inline constexpr uint32_t kRowGroup = 64;

// One item per pixel of a width x height extent.
constexpr Launch pixels(uint32_t width, uint32_t height) {
  return {ceilDiv(width, kRowGroup), height, kRowGroup, 1};
}

// Pixels each item of a pixel-run kernel computes (FILTER_RUN in the kernel
// sources), and the run-items of a group: rows of 16 runs.
inline constexpr uint32_t kPixelRun = 8;
inline constexpr uint32_t kRunGroup = 16;

// One item per run of kPixelRun consecutive pixels of a row (the last run
// of a row may be short) over a width x height extent.
constexpr Launch runs(uint32_t width, uint32_t height) {
  return {ceilDiv(ceilDiv(width, kPixelRun), kRunGroup), height, kRunGroup, 1};
}

// Square groups of edge x edge items over a width x height extent.
constexpr Launch tiles(uint32_t width, uint32_t height, uint32_t edge) {
  return {ceilDiv(width, edge), ceilDiv(height, edge), edge, edge};
}

}  // namespace device
