// Host planar buffers, the buffer collection and the margin helpers.
#include "device/PlanarPixel.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>

namespace {

// Interior size plus a margin on both sides, rejected when it does not fit
// the 32-bit geometry fields.
uint32_t paddedExtent(uint32_t interior, uint32_t border) {
  uint64_t extent = uint64_t(interior) + 2 * uint64_t(border);
  if (extent > std::numeric_limits<uint32_t>::max()) throw std::length_error("PlanarPixelCPU: plane too large");
  return uint32_t(extent);
}

size_t planeByteCount(uint32_t height, uint32_t width) {
  constexpr size_t kMax = size_t(std::numeric_limits<ptrdiff_t>::max());
  size_t elements = size_t(height) * size_t(width);  // cannot overflow: both below 2^32
  if (elements > kMax / sizeof(float)) throw std::length_error("PlanarPixelCPU: plane too large");
  return elements * sizeof(float);
}

// True when the plane has at least one interior row and one interior column,
// the only case in which its margins can be derived from the image.
bool hasInterior(const PlanarPixel& p) {
  return uint64_t(p.height) > 2 * uint64_t(p.rowBorder) && uint64_t(p.width) > 2 * uint64_t(p.border);
}

// Broadcasts the first and last interior pixels of `srcRow` into the left
// and right margins of `dstRow`.
void fillRowMargins(float* dstRow, const float* srcRow, size_t width, size_t border) {
  std::fill_n(dstRow, border, srcRow[border]);
  std::fill_n(dstRow + (width - border), border, srcRow[width - border - 1]);
}

}  // namespace

PlanarPixelCPU::PlanarPixelCPU(OFX::ImageEffect* effect, uint32_t imageWidth, uint32_t imageHeight,
                               uint32_t borderSize, uint32_t rowBorderSize) {
  border = borderSize;
  rowBorder = rowBorderSize;
  height = paddedExtent(imageHeight, rowBorderSize);
  width = paddedExtent(imageWidth, borderSize);
  const size_t bytes = planeByteCount(height, width);

  int locked = 0;
  try {
    for (int c = 0; c < 3; ++c) {
      memory_[c] = std::make_unique<OFX::ImageMemory>(bytes, effect);
      planes[c] = memory_[c]->lock();
      ++locked;
    }
  } catch (...) {
    // The destructor does not run for a half-built buffer: release the
    // blocks already locked; the members free them in reverse order.
    for (int c = 0; c < locked; ++c) memory_[c]->unlock();
    throw;
  }
}

PlanarPixelCPU::~PlanarPixelCPU() {
  for (auto& block : memory_)
    if (block) block->unlock();
  memory_[2].reset();
  memory_[1].reset();
  memory_[0].reset();
}

PlanarPixelCollection::~PlanarPixelCollection() {
  scratch.reset();
  workB.reset();
  workA.reset();
  srcPlanes.reset();
}

void makeBorder(PlanarPixel& buffer) {
  if ((buffer.border == 0 && buffer.rowBorder == 0) || !hasInterior(buffer)) return;
  const size_t b = buffer.border, rb = buffer.rowBorder, w = buffer.width, h = buffer.height;

  for (int c = 0; c < 3; ++c) {
    float* plane = buffer.plane(c);
    if (!plane) continue;
    if (b > 0)
      for (size_t r = rb; r < h - rb; ++r) fillRowMargins(plane + r * w, plane + r * w, w, b);
    // Whole rows, margins included, so the corner blocks take the corner pixels.
    const float* firstRow = plane + rb * w;
    const float* lastRow = plane + (h - rb - 1) * w;
    for (size_t r = 0; r < rb; ++r) std::copy_n(firstRow, w, plane + r * w);
    for (size_t r = h - rb; r < h; ++r) std::copy_n(lastRow, w, plane + r * w);
  }
}

void copyHBorder(PlanarPixel& dst, const PlanarPixel& src) {
  if (dst.border == 0 || !hasInterior(dst)) return;
  // A source of another shape has no matching rows to take the edges from.
  if (src.height != dst.height || src.width != dst.width || src.border != dst.border ||
      src.rowBorder != dst.rowBorder)
    return;
  const size_t b = dst.border, rb = dst.rowBorder, w = dst.width, h = dst.height;

  for (int c = 0; c < 3; ++c) {
    float* out = dst.plane(c);
    const float* in = src.plane(c);
    if (!out || !in) continue;
    for (size_t r = rb; r < h - rb; ++r) fillRowMargins(out + r * w, in + r * w, w, b);
  }
}
