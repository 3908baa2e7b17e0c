/*
 * Provides the clamp-to-edge separable filter in CPU and device forms, plus the geometry helpers
 * the planar stages share. On the CPU, a plane is filtered in groups of rows. verticalPassRows
 * writes column sums for every column the horizontal taps reach into the scratch rows.
 * replicateScratchRowEdges copies the edge values into the scratch margins. horizontalPassRow then
 * reads those scratch rows into the caller's output, so each row's vertical pass must come before
 * its horizontal pass. Kernels that take the long-kernel path are handed to that routine instead.
 * The enqueue functions express the same filter, a blend and a table lookup as per-plane kernel
 * launches on a device queue.
 */
#include "stages/ProcessIMFilter.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "device/Queue.h"
#include "kernel/Blend.h"
#include "kernel/FlushSubnormals.h"
#include "kernel/OpenClSources.h"
#include "stages/LongKernelFilter.h"
#include "stages/SeparableFilterKernels.h"

// Subtracts the margins in 64 bits, and also reports an interior beyond INT32_MAX as empty, so
// callers can index with int. Example: width 100 with border 4 gives an interior width of 92.
PlaneExtent interiorExtent(const PlanarPixel& buffer) {
  for (int c = 0; c < 3; ++c) {
    if (buffer.planes[c] == nullptr) return {};
  }
  const uint64_t twoBorders = 2ull * buffer.border;
  const uint64_t twoRowBorders = 2ull * buffer.rowBorder;
  if (buffer.width <= twoBorders || buffer.height <= twoRowBorders) return {};
  const uint64_t w = buffer.width - twoBorders;
  const uint64_t h = buffer.height - twoRowBorders;
  if (w > INT32_MAX || h > INT32_MAX) return {};
  return {int(w), int(h)};
}

bool sameGeometry(const PlanarPixel& a, const PlanarPixel& b) {
  return a.width == b.width && a.height == b.height && a.border == b.border && a.rowBorder == b.rowBorder;
}

// Example: window x 150..250 with bounds.x1 = 100 and interior width 120 gives columns 50..120. A
// window lying left of the bounds clips to 0.
PlaneRange windowToPlaneRange(const OfxRectI& window, const OfxRectI& bounds, PlaneExtent extent) {
  // 64-bit differences: window and bounds may lie anywhere in int range.
  auto clip = [](int64_t v, int limit) { return int(std::clamp<int64_t>(v, 0, limit)); };
  PlaneRange r;
  r.x0 = clip(int64_t(window.x1) - bounds.x1, extent.width);
  r.x1 = clip(int64_t(window.x2) - bounds.x1, extent.width);
  r.y0 = clip(int64_t(window.y1) - bounds.y1, extent.height);
  r.y1 = clip(int64_t(window.y2) - bounds.y1, extent.height);
  return r;
}

// Examples: L = 5 gives 2, and L = 4 gives 1 (taps at offsets -1..2, one more after the centre
// than before). L = 1 gives 0, and L = 0 gives -1.
int filterRadius(int kernelLength) {
  // roundf(L * 0.5) rounds halves away from zero, so it equals (L + 1) / 2.
  return (kernelLength + 1) / 2 - 1;
}

// A negative length gives empty kernels. Longer kernels are truncated and shorter ones
// zero-padded; for example, 5 weights fitted to 7 become those five weights followed by two zeros.
KernelSet fitKernelSet(const KernelSet& kernels, int kernelLength) {
  KernelSet fitted;
  for (int c = 0; c < 3; ++c) {
    fitted[c].assign(size_t(std::max(kernelLength, 0)), 0.0f);
    const size_t n = std::min(fitted[c].size(), kernels[c].size());
    std::copy_n(kernels[c].begin(), n, fitted[c].begin());
  }
  return fitted;
}

namespace {

// Interior row y lies rowBorder rows into the scratch. The pointer is at the row's left margin, so
// callers add g.border to reach interior column 0.
float* scratchRow(const FilterPlane& plane, const PlanarPixel& g, int y) {
  return plane.scratch + (size_t(y) + g.rowBorder) * g.width;
}

// Offsets of the first and last tap the passes use, relative to the centre
// pixel; an empty span has hi = lo - 1.
struct TapSpan {
  int lo, hi;
  int length() const { return hi - lo + 1; }
};
// Skips are clamped so that lead + trail never exceeds L, which keeps the length at L - lead -
// trail >= 0. Example: L = 7 (r = 3) with one leading and two trailing skips gives lo = -2, hi = 1
// and length 4.
TapSpan tapSpan(const FilterPlane& plane) {
  const int L = std::max(plane.kernelLength, 0);
  const int r = filterRadius(L);
  const int lead = std::clamp(plane.leadingSkipped, 0, L);
  const int trail = std::clamp(plane.trailingSkipped, 0, L - lead);
  return {-r + lead, L - 1 - r - trail};
}
// Offset to match tapSpan's lo, so weight t multiplies the sample at offset lo + t.
const float* usedWeights(const FilterPlane& plane) {
  return plane.weights + std::clamp(plane.leadingSkipped, 0, std::max(plane.kernelLength, 0));
}

}  // namespace

// Counts zeros from the front, then from the back without crossing the front run, so an all-zero
// kernel gives lead = L and trail = 0. -0.0f compares equal to 0.0f and is skipped too. A null
// weight pointer returns the plane with its skips as they were.
FilterPlane withoutZeroTaps(const FilterPlane& plane) {
  FilterPlane used = plane;
  const int L = std::max(plane.kernelLength, 0);
  if (plane.weights == nullptr) return used;
  int lead = 0;
  while (lead < L && plane.weights[lead] == 0.0f) ++lead;
  int trail = 0;
  while (trail < L - lead && plane.weights[L - 1 - trail] == 0.0f) ++trail;
  used.leadingSkipped = lead;
  used.trailingSkipped = trail;
  return used;
}

// The source and scratch row pointers both start at interior column c0, so verticalTaps works on
// c1 - c0 columns without knowing the margins.
void verticalPassRows(const FilterPlane& plane, const PlanarPixel& g, int y0, int y1, int c0, int c1) {
  const PlaneExtent e = interiorExtent(g);
  if (y1 <= y0 || c1 <= c0 || e.empty()) return;
  const TapSpan span = tapSpan(plane);
  const int L = span.length();
  const int rows = y1 - y0;
  // Source rows y0 + lo .. y1 - 1 + hi, clamped to the image.
  std::vector<const float*> sources(size_t(rows) + size_t(L) + 1);
  for (size_t s = 0; s < sources.size(); ++s) {
    // Clamping the row index repeats the edge rows. Example: y0 = 0 with lo = -2 makes the first
    // two entries point at interior row 0 again.
    const int row = int(std::clamp<int64_t>(int64_t(y0) + span.lo + int64_t(s), 0, e.height - 1));
    sources[s] = plane.source + (size_t(row) + g.rowBorder) * g.width + g.border + c0;
  }
  std::vector<float*> outs(static_cast<size_t>(rows));
  for (int j = 0; j < rows; ++j) outs[size_t(j)] = scratchRow(plane, g, y0 + j) + g.border + c0;
  const FlushSubnormals flush;
  verticalTaps(sources.data(), rows, usedWeights(plane), L, outs.data(), c1 - c0);
}

void verticalPassRow(const FilterPlane& plane, const PlanarPixel& g, int y, int c0, int c1) {
  verticalPassRows(plane, g, y, y + 1, c0, c1);
}

// Only the call whose column range covers column 0 writes the left margin, and only the one
// covering the last column writes the right margin. Example: border 4 makes row[0..3] equal
// row[4].
void replicateScratchRowEdges(const FilterPlane& plane, const PlanarPixel& g, int y, int c0, int c1) {
  const PlaneExtent e = interiorExtent(g);
  float* row = scratchRow(plane, g, y);
  const size_t b = g.border;
  if (c0 <= 0 && c1 > 0) std::fill(row, row + b, row[b]);
  if (c0 < e.width && c1 >= e.width) {
    float* last = row + b + size_t(e.width) - 1;
    std::fill(last + 1, last + 1 + b, *last);
  }
}

// Splits the columns into three runs. Near each edge, a tap could fall past the margins, so every
// tap clamps its column into the image. In between, horizontalTaps reads straight across the
// margins, which replicateScratchRowEdges filled with the same edge values, so both runs extend
// the edge alike.
void horizontalPassRow(const FilterPlane& plane, const PlanarPixel& g, int y, int x0, int x1, float* out) {
  const PlaneExtent e = interiorExtent(g);
  const float* row = scratchRow(plane, g, y) + g.border;  // interior column 0
  const float* w = usedWeights(plane);
  const TapSpan span = tapSpan(plane);
  const int L = span.length();
  const int64_t b = g.border;
  // Columns whose taps all fall inside the row including its margins.
  const int fastBegin = int(std::clamp<int64_t>(-b - span.lo, x0, std::max(x0, x1)));
  const int fastEnd = int(std::clamp<int64_t>(e.width + b - span.hi, fastBegin, std::max(fastBegin, x1)));

  auto clampedTaps = [&](int x) {
    float sum = 0.0f;
    for (int t = 0; t < L; ++t) {
      // Each tap clamps its own column, so a tap past either edge reads the vertically filtered
      // edge value.
      const int sx = std::clamp(x + span.lo + t, 0, e.width - 1);
      const float product = w[t] * row[sx];
      sum = sum + product;
    }
    return sum;
  };

  const FlushSubnormals flush;
  for (int x = x0; x < fastBegin; ++x) out[x - x0] = clampedTaps(x);
  if (fastEnd > fastBegin) horizontalTaps(row + fastBegin + span.lo, w, L, out + (fastBegin - x0), fastEnd - fastBegin);
  for (int x = fastEnd; x < x1; ++x) out[x - x0] = clampedTaps(x);
}

namespace {

// Columns the horizontal taps of [x0, x1) reach, clipped to the image.
void reachedColumns(const FilterPlane& plane, int width, int x0, int x1, int& c0, int& c1) {
  const TapSpan span = tapSpan(plane);
  // min(lo, 0) and max(hi, 0) keep [x0, x1) itself inside the range. Example: x0 = 10, x1 = 20, lo
  // = -2 and hi = 3 give columns [8, 23), clipped to the width.
  c0 = std::clamp(x0 + std::min(span.lo, 0), 0, width);
  c1 = std::clamp(x1 + std::max(span.hi, 0), c0, width);
}

// Rows whose vertical pass runs together, sharing the source rows they read
// while those are in cache.
constexpr int kRowGroup = 32;

}  // namespace

// Runs the vertical pass of this single row and does not check the long-kernel path.
void filterRow(const FilterPlane& plane, const PlanarPixel& g, int y, int x0, int x1, float* out) {
  const PlaneExtent e = interiorExtent(g);
  if (x1 <= x0 || e.empty()) return;
  int c0 = 0, c1 = 0;
  reachedColumns(plane, e.width, x0, x1, c0, c1);
  verticalPassRow(plane, g, y, c0, c1);
  replicateScratchRowEdges(plane, g, y, c0, c1);
  horizontalPassRow(plane, g, y, x0, x1, out);
}

void separableFilterRowsEach(const FilterPlane& plane, const PlanarPixel& g, const PlaneRange& range,
                             const std::function<float*(int y)>& target, const std::function<void(int y)>& finished) {
  // The long-kernel routine receives the same callbacks, so callers see the same target/finished
  // contract.
  if (takesLongKernelPath(plane)) return longKernelFilterRowsEach(plane, g, range, target, finished);
  const PlaneExtent e = interiorExtent(g);
  if (range.empty() || e.empty()) return;
  int c0 = 0, c1 = 0;
  reachedColumns(plane, e.width, range.x0, range.x1, c0, c1);
  // Each group's vertical passes all land in the scratch before any of its horizontal passes. Each
  // row's output goes to target(y), followed by finished(y), so a caller can reuse one buffer for
  // every row. Example: rows 0..70 run as groups 0..32, 32..64 and 64..70.
  for (int y0 = range.y0; y0 < range.y1; y0 += kRowGroup) {
    const int y1 = std::min(y0 + kRowGroup, range.y1);
    verticalPassRows(plane, g, y0, y1, c0, c1);
    for (int y = y0; y < y1; ++y) {
      replicateScratchRowEdges(plane, g, y, c0, c1);
      horizontalPassRow(plane, g, y, range.x0, range.x1, target(y));
      if (finished) finished(y);
    }
  }
}

void separableFilterRows(const FilterPlane& plane, float* output, const PlanarPixel& g, const PlaneRange& range) {
  // Output rows are addressed through the geometry's index, so output is laid out with the same
  // margins as the source.
  separableFilterRowsEach(plane, g, range, [&](int y) { return output + g.index(range.x0, y); }, {});
}

void blendPlaneRows(float* output, const float* source, const PlanarPixel& g, const PlaneRange& range, float mix) {
  for (int y = range.y0; y < range.y1; ++y) {
    const size_t rowStart = g.index(range.x0, y);
    float* out = output + rowStart;
    const float* src = source + rowStart;
    const int n = range.x1 - range.x0;
    // Source and output share the same offset, so both must have the geometry of g.
    for (int i = 0; i < n; ++i) out[i] = blendPixel(out[i], src[i], mix);
  }
}

namespace {
// True when every kernel holds at least kernelLength weights, so the weight buffers below never
// read past a vector. A negative length fails.
bool kernelsHold(const KernelSet& kernels, int kernelLength) {
  return kernelLength >= 0 && std::all_of(kernels.begin(), kernels.end(), [&](const std::vector<float>& k) {
           return k.size() >= size_t(kernelLength);
         });
}
}  // namespace

device::Status enqueueSeparableFilter(device::Queue& queue, const PlanarPixel& source, PlanarPixel& scratch,
                                      PlanarPixel& output, const KernelSet& kernels, int kernelLength) {
  if (!hasPlanes(source) || !hasPlanes(scratch) || !hasPlanes(output) || !kernelsHold(kernels, kernelLength))
    return device::Status::Failed;
  const uint32_t w = output.width, h = output.height;
  const int width = int(w), height = int(h);
  // The taps each plane uses: dropping t zeros from both ends leaves the
  // centre where it was ((L + 1) / 2 - 1 - t is the shorter kernel's radius).
  int lengths[3], firsts[3];
  // Only the smaller end run is dropped, from both ends, because the device kernels receive a
  // length but no offset and find the centre from the radius. Example: L = 9 with two leading
  // zeros and one trailing gives t = 1 and length 7. Offset 4 of the full kernel becomes offset 3
  // = (7 + 1) / 2 - 1.
  for (int c = 0; c < 3; ++c) {
    const FilterPlane used = withoutZeroTaps({nullptr, nullptr, kernels[c].data(), kernelLength});
    const int t = std::min(used.leadingSkipped, used.trailingSkipped);
    firsts[c] = t;
    lengths[c] = kernelLength - 2 * t;
  }
  // One weight buffer per plane, filled when it is made: the caller's
  // vectors may go as soon as the sequence is enqueued.
  const float noTaps = 0.0f;
  std::unique_ptr<device::Buffer> weights[3];
  for (int c = 0; c < 3; ++c) {
    // A zero length (only when kernelLength is 0) still gets a one-float buffer, filled from
    // noTaps.
    const size_t bytes = sizeof(float) * size_t(std::max(lengths[c], 1));
    weights[c] = std::make_unique<device::Buffer>(queue, bytes, lengths[c] > 0 ? kernels[c].data() + firsts[c] : &noTaps);
    if (!*weights[c]) return device::Status::OutOfMemory;
  }
  // Pixel-run queues pass each plane twice: row runs into the scratch, then column runs into the
  // output.
  if (queue.pixelRuns()) {
    const device::Launch runs = device::runs(w, h);
    for (int c = 0; c < 3; ++c) {
      device::Status s = queue.enqueue({kOpenClSource_ProcessIMFilter, "imfilterRowRuns"}, runs,
                                       {device::arg(scratch.planes[c]), device::arg(source.planes[c]),
                                        device::arg(weights[c]->handle()), device::arg(width), device::arg(height),
                                        device::arg(lengths[c])});
      if (s != device::Status::Ok) return s;
      s = queue.enqueue({kOpenClSource_ProcessIMFilter, "imfilterColumnRuns"}, runs,
                        {device::arg(output.planes[c]), device::arg(scratch.planes[c]),
                         device::arg(weights[c]->handle()), device::arg(width), device::arg(height),
                         device::arg(lengths[c])});
      if (s != device::Status::Ok) return s;
    }
    return device::Status::Ok;
  }
  const uint32_t edge = queue.tileEdge();
  // A tile edge of 32 selects the 32-wide kernel, and any other edge the 16-wide one.
  const device::Kernel kernel = {kOpenClSource_ProcessIMFilter, edge == 32 ? "imfilter32" : "imfilter16"};
  for (int c = 0; c < 3; ++c) {
    device::Status s = queue.enqueue(kernel, device::tiles(w, h, edge),
                                     {device::arg(scratch.planes[c]), device::arg(source.planes[c]),
                                      device::arg(weights[c]->handle()), device::arg(width), device::arg(height),
                                      device::arg(lengths[c])});
    if (s != device::Status::Ok) return s;
    // Width and height are swapped, so the same row kernel walks the transposed scratch and
    // filters the source's columns.
    s = queue.enqueue(kernel, device::tiles(h, w, edge),
                      {device::arg(output.planes[c]), device::arg(scratch.planes[c]), device::arg(weights[c]->handle()),
                       device::arg(height), device::arg(width), device::arg(lengths[c])});
    if (s != device::Status::Ok) return s;
  }
  return device::Status::Ok;
}

device::Status enqueueBlend(device::Queue& queue, const PlanarPixel& source, PlanarPixel& output, float mix) {
  // At mix 1 the formula leaves the output as it was, so nothing is enqueued, and even missing
  // planes return Ok.
  if (mix == 1.0f) return device::Status::Ok;
  if (!hasPlanes(source) || !hasPlanes(output)) return device::Status::Failed;
  const int width = int(output.width), height = int(output.height);
  for (int c = 0; c < 3; ++c) {
    const device::Status s = queue.enqueue(
        {kOpenClSource_ProcessRGBAFilter, "Blend"}, device::pixels(output.width, output.height),
        {device::arg(output.planes[c]), device::arg(source.planes[c]), device::arg(width), device::arg(height),
         device::arg(mix)});
    if (s != device::Status::Ok) return s;
  }
  return device::Status::Ok;
}

device::Status enqueueLookup(device::Queue& queue, PlanarPixel& planes, const float* table, size_t entries,
                             bool interpolating) {
  // The table is checked before any device buffer is made; entries counts floats.
  if (!hasPlanes(planes) || table == nullptr) return device::Status::Failed;
  device::Buffer lut(queue, entries * sizeof(float), table);
  if (!lut) return device::Status::OutOfMemory;
  const int width = int(planes.width), height = int(planes.height);
  // Both lookup kernels receive the plane, the table and the size, but not the entry count.
  const device::Kernel kernel = {kOpenClSource_ProcessRGBAFilterSharpen, interpolating ? "ApplyInvLUT" : "ApplyLUT"};
  for (int c = 0; c < 3; ++c) {
    const device::Status s =
        queue.enqueue(kernel, device::pixels(planes.width, planes.height),
                      {device::arg(planes.planes[c]), device::arg(lut.handle()), device::arg(width), device::arg(height)});
    if (s != device::Status::Ok) return s;
  }
  return device::Status::Ok;
}
