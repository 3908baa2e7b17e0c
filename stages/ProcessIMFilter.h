// The separable filter shared by the detail, halation and grain stages: each
// plane is convolved with its own one-dimensional kernel along the columns and
// then along the rows, the image edge extended by repeating the edge pixel
// (clamp-to-edge in both directions), plus the window/geometry helpers of the
// planar CPU stages.
#pragma once

#include <cstddef>
#include <functional>

#include "kernel/KernelSet.h"
#include "device/PlanarPixel.h"

// Image (interior) size of a planar buffer; 0 x 0 when the geometry cannot
// hold an image (null plane, width below 2 * border + 1 or height below
// 2 * rowBorder + 1).
struct PlaneExtent {
  int width = 0;
  int height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
};
PlaneExtent interiorExtent(const PlanarPixel& buffer);

// Same height, width and margins.
bool sameGeometry(const PlanarPixel& a, const PlanarPixel& b);

// A window in interior coordinates: columns [x0, x1), rows [y0, y1).
struct PlaneRange {
  int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};
// The render-window band made relative to `bounds` (the image rectangle whose
// (x1, y1) is each buffer's first interior pixel) and clipped to the interior.
PlaneRange windowToPlaneRange(const OfxRectI& window, const OfxRectI& bounds, PlaneExtent extent);

// Radius of an L-tap kernel, roundf(L * 0.5) - 1: (L - 1) / 2 for odd L,
// L / 2 - 1 for even L, -1 (no taps) for L = 0.
int filterRadius(int kernelLength);

// Copies of the three kernels resized to exactly `kernelLength` weights; a
// kernel shorter than that is padded with zero weights, so no tap ever reads
// past the end of a vector.
KernelSet fitKernelSet(const KernelSet& kernels, int kernelLength);

// One plane of a buffer and the kernel that filters it.
struct FilterPlane {
  const float* source = nullptr;  // read only
  float* scratch = nullptr;       // vertical result; rows of the band only
  const float* weights = nullptr;
  int kernelLength = 0;
  // Taps at either end of the kernel that the passes leave out (see
  // withoutZeroTaps); the kernel keeps its centre and radius.
  int leadingSkipped = 0;
  int trailingSkipped = 0;
};

// The plane with the runs of zero weights at both ends of its kernel left
// out. A zero weight adds +0 or -0 to a sum that starts at +0, which leaves
// every sum of finite values bit for bit as it was: use it where the source
// is finite (the pipeline's planes always are). Narrow Gaussians of long
// kernels, such as the detail blur on frames below the reference width, are
// mostly such taps.
FilterPlane withoutZeroTaps(const FilterPlane& plane);

// Vertical pass for interior row y over interior columns [c0, c1) into the
// scratch row. Rows beyond the image repeat the first / last image row (the row
// index is clamped, so the source margins are never read).
void verticalPassRow(const FilterPlane& plane, const PlanarPixel& geometry, int y, int c0, int c1);
// The same for rows [y0, y1), computed together.
void verticalPassRows(const FilterPlane& plane, const PlanarPixel& geometry, int y0, int y1, int c0, int c1);

// Fills the scratch row's left margin with its first interior value when
// column 0 lies in [c0, c1), and the right margin with its last interior value
// when the last column does (the vertically filtered edge pixels).
void replicateScratchRowEdges(const FilterPlane& plane, const PlanarPixel& geometry, int y, int c0, int c1);

// Horizontal pass of scratch row y for interior columns [x0, x1); out[x - x0]
// receives the result. Taps beyond the image edge read the vertically filtered
// edge value. `out` must not alias the scratch.
void horizontalPassRow(const FilterPlane& plane, const PlanarPixel& geometry, int y, int x0, int x1, float* out);

// Vertical pass over the columns row y's horizontal taps reach, edge
// replication, then the horizontal pass of [x0, x1) into out[0 .. x1 - x0).
void filterRow(const FilterPlane& plane, const PlanarPixel& geometry, int y, int x0, int x1, float* out);

// The whole filter for the rows and columns of `range` of one plane: output
// element (x, y) = clamp-to-edge separable convolution of the source, columns
// first. Sums start at 0 and add the products in ascending tap order. Source,
// scratch and output share `geometry`; scratch must be a buffer of its own, and
// output must differ from the source when bands run concurrently (a band reads
// up to r source rows of its neighbours).
void separableFilterRows(const FilterPlane& plane, float* output, const PlanarPixel& geometry, const PlaneRange& range);

// The same filter with each row's result written to target(y) (x1 - x0
// floats, not aliasing the scratch), after which finished(y), if set, runs
// while the row is still in cache.
void separableFilterRowsEach(const FilterPlane& plane, const PlanarPixel& geometry, const PlaneRange& range,
                             const std::function<float*(int y)>& target, const std::function<void(int y)>& finished);

// Pixel-wise blend over a range of one plane: out = out * mix + src * (1 - mix).
// Mix 0 copies the source, so an output that was never written (or holds
// non-finite values) cannot leak into the result.
void blendPlaneRows(float* output, const float* source, const PlanarPixel& geometry, const PlaneRange& range,
                    float mix);

// The GPU sequences of the separable filter and of what the filter stages
// build on it, on any back-end. Device buffers have no margins.
namespace device {
class Queue;
enum class Status;
}  // namespace device

// Rows of each source plane into the transposed scratch, then the scratch's
// rows (the source's columns) back into the output; on a queue that runs
// pixel runs, rows into the scratch and its columns into the output, the
// same sums. Zero taps at both ends of a plane's weights (as many as both
// ends have) are left out, as the CPU routine leaves them out: exact for the
// finite values the planes carry.
device::Status enqueueSeparableFilter(device::Queue& queue, const PlanarPixel& source, PlanarPixel& scratch,
                                      PlanarPixel& output, const KernelSet& kernels, int kernelLength);
// output = output * mix + source * (1 - mix) on every plane; nothing at mix 1.
device::Status enqueueBlend(device::Queue& queue, const PlanarPixel& source, PlanarPixel& output, float mix);
// A one-dimensional table lookup of every sample, in place: truncating in a
// log-domain table, interpolating in a linear-domain one.
device::Status enqueueLookup(device::Queue& queue, PlanarPixel& planes, const float* table, size_t entries,
                             bool interpolating);
