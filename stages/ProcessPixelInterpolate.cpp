/*
 * Resamples the source into the destination with separable Lanczos taps, columns first and then
 * rows. The sample positions are shifted and scaled by a film-weave offset chosen by frame number.
 * geometry takes the frame's entry from the weave tables and passes it, with the intensity and
 * amplitudes, to weaveGeometry. On a device queue, the taps of every column and row are tabulated
 * on the host and uploaded, and two kernels per plane resample columns into a temporary plane and
 * rows into the destination. On the CPU, preProcess first builds the source border, and each band
 * caches column-resampled source rows in a small ring while it walks the output rows.
 */
#include "stages/ProcessPixelInterpolate.h"

#include "kernel/OpenClSources.h"

#include <algorithm>
#include <vector>

#include "model/FilmWeavePattern.h"
#include "stages/WeaveKernels.h"

ProcessPixelInterpolate::ProcessPixelInterpolate(OFX::ImageEffect& effect, const PlanarPixel& source,
                                                 PlanarPixel& destination, unsigned long frame, float amplitudeX,
                                                 float amplitudeY, OfxRectI bounds)
    : GpuStage(effect, "ProcessPixelInterpolate"),
      m_Source(source),
      m_Destination(destination),
      m_Frame(frame),
      m_AmplitudeX(amplitudeX),
      m_AmplitudeY(amplitudeY),
      m_Bounds(bounds) {}

ProcessPixelInterpolate::~ProcessPixelInterpolate() = default;

void ProcessPixelInterpolate::preProcess() {
  // Only the host path needs the margins: its positions are offset by the source border, and
  // device buffers have no margins.
  if (runsOnHost()) makeBorder(m_Source);
}

device::Status ProcessPixelInterpolate::enqueueOn(device::Queue& queue) {
  if (m_Destination.width == 0 || m_Destination.height == 0 || m_Destination.width > INT32_MAX ||
      m_Destination.height > INT32_MAX || !hasPlanes(m_Source) || !hasPlanes(m_Destination))
    return device::Status::Failed;
  const int width = int(m_Destination.width), height = int(m_Destination.height);
  // The device path sizes the weave with the full destination, which has no margins there.
  const WeaveGeometry g = geometry(width, height);
  // The CPU routine's positions, less the whole columns of its margin: the
  // same float, so the same taps and weights.
  std::vector<float> columns(m_Destination.width), rows(m_Destination.height);
  for (int x = 0; x < width; ++x)
    columns[size_t(x)] =
        weaveSourcePosition(x, width, g.scale, g.dx, m_PositionOrigin) - float(m_PositionOrigin);
  for (int y = 0; y < height; ++y) rows[size_t(y)] = weaveSourcePosition(y, height, g.scale, g.dy, 0);
  // Their taps, tap by tap, each axis's weight sums after its seven weights
  // (the layout weaveColumns and weaveRows read).
  auto tapTables = [](const std::vector<float>& positions, int n, std::vector<float>& weights,
                      std::vector<int32_t>& indices) {
    const size_t count = positions.size();
    weights.assign(size_t(LANCZOS_TAPS + 1) * count, 0.0f);
    indices.assign(size_t(LANCZOS_TAPS) * count, 0);
    for (size_t p = 0; p < count; ++p) {
      const LanczosTaps taps = lanczosTaps(positions[p], n);
      float sum = 0.0f;
      for (int i = 0; i < LANCZOS_TAPS; ++i) {
        weights[size_t(i) * count + p] = taps.weight[i];
        indices[size_t(i) * count + p] = taps.index[i];
        // Adds in ascending tap order, giving the same sums as the per-position weights.
        sum = sum + taps.weight[i];
      }
      weights[size_t(LANCZOS_TAPS) * count + p] = sum;
    }
  };
  std::vector<float> columnWeights, rowWeights;
  std::vector<int32_t> columnIndices, rowIndices;
  tapTables(columns, width, columnWeights, columnIndices);
  tapTables(rows, height, rowWeights, rowIndices);
  device::Buffer columnWeight(queue, columnWeights.size() * sizeof(float), columnWeights.data());
  device::Buffer columnIndex(queue, columnIndices.size() * sizeof(int32_t), columnIndices.data());
  device::Buffer rowWeight(queue, rowWeights.size() * sizeof(float), rowWeights.data());
  device::Buffer rowIndex(queue, rowIndices.size() * sizeof(int32_t), rowIndices.data());
  // The column-resampled rows of one plane at a time: the queue runs in order.
  device::Buffer resampled(queue, m_Destination.planeBytes(), nullptr);
  // Any failed allocation returns OutOfMemory before anything is enqueued.
  if (!columnWeight || !columnIndex || !rowWeight || !rowIndex || !resampled) return device::Status::OutOfMemory;
  const device::Launch launch = device::pixels(m_Destination.width, m_Destination.height);
  for (int c = 0; c < 3; ++c) {
    device::Status s = queue.enqueue(
        {kOpenClSource_ProcessPixelInterpolate, "weaveColumns"}, launch,
        {device::arg(resampled.handle()), device::arg(m_Source.planes[c]), device::arg(width), device::arg(height),
         device::arg(columnWeight.handle()), device::arg(columnIndex.handle())});
    if (s != device::Status::Ok) return s;
    // Reads the column-resampled plane; it also receives the source plane and both sets of tap
    // tables.
    s = queue.enqueue({kOpenClSource_ProcessPixelInterpolate, "weaveRows"}, launch,
                      {device::arg(m_Destination.planes[c]), device::arg(resampled.handle()),
                       device::arg(m_Source.planes[c]), device::arg(width), device::arg(height),
                       device::arg(columnWeight.handle()), device::arg(columnIndex.handle()),
                       device::arg(rowWeight.handle()), device::arg(rowIndex.handle())});
    if (s != device::Status::Ok) return s;
  }
  return device::Status::Ok;
}

WeaveGeometry ProcessPixelInterpolate::geometry(int w, int h) const {
  // The frame number modulo kFilmWeaveLength picks the table entry, so the weave repeats every
  // kFilmWeaveLength frames. The unsigned modulo keeps the index non-negative for any frame.
  const int i = int(m_Frame % uint64_t(kFilmWeaveLength));
  return weaveGeometry(kFilmWeaveX[i], kFilmWeaveY[i], m_Intensity, m_AmplitudeX, m_AmplitudeY, w, h);
}

namespace {

// 64-bit arithmetic, so 2 * border cannot overflow; margins that take the whole size give 0.
// Example: 1928 with border 4 gives 1920.
int64_t interiorSize(uint32_t size, uint32_t border) {
  return size > 2 * int64_t(border) ? int64_t(size) - 2 * int64_t(border) : 0;
}

}  // namespace

void ProcessPixelInterpolate::multiThreadProcessImages(OfxRectI window) {
  if (!hasPlanes(m_Source) || !hasPlanes(m_Destination) || m_Source.width == 0 || m_Source.height == 0) return;
  const int64_t w = interiorSize(m_Destination.width, m_Destination.border);
  const int64_t h = interiorSize(m_Destination.height, m_Destination.rowBorder);
  if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX) return;

  // The band relative to the bounds, limited to the destination's image.
  auto clip = [](int64_t v, int64_t hi) { return int(std::clamp<int64_t>(v, 0, hi)); };
  // The band is made relative to the bounds and clipped to the destination interior, as
  // windowToPlaneRange does for the filter stages.
  const int x0 = clip(int64_t(window.x1) - m_Bounds.x1, w), x1 = clip(int64_t(window.x2) - m_Bounds.x1, w);
  const int y0 = clip(int64_t(window.y1) - m_Bounds.y1, h), y1 = clip(int64_t(window.y2) - m_Bounds.y1, h);
  if (x1 <= x0 || y1 <= y0) return;

  const WeaveGeometry g = geometry(int(w), int(h));
  // Tap indices span the full source width and height, margins included, because the positions
  // carry the source border.
  const int srcW = int(std::min<uint32_t>(m_Source.width, INT32_MAX));
  const int srcH = int(std::min<uint32_t>(m_Source.height, INT32_MAX));

  // Positions depend on the column alone or the row alone, so the taps of
  // each are computed once per band; the weights are the same values the
  // per-tap evaluation gives.
  std::vector<LanczosTaps> columns(size_t(x1 - x0));
  for (int x = x0; x < x1; ++x)
    columns[size_t(x - x0)] = lanczosTaps(weaveSourcePosition(x, int(w), g.scale, g.dx, m_Source.border), srcW);

  const WeaveColumnTaps columnTaps(columns);
  // Passed to weaveColumns as the number of elements left after a row's start, which bounds its
  // reads within the plane.
  const size_t planeElements = size_t(m_Source.width) * m_Source.height;
  const int n = x1 - x0;

  // Column-resampled source rows, eight at a time in a ring: an output row
  // reads seven consecutive source rows (fewer at the edges), and the next
  // output row's rows start at most one row further down, so each source
  // row is resampled once per band.
  constexpr int kRing = 8;
  // Slot s of channel c starts at (s * 3 + c) * n floats.
  std::vector<float> ring(size_t(kRing) * 3 * size_t(n));
  // Which source row each slot holds; -1 marks an empty slot.
  int ringRow[kRing];
  std::fill(ringRow, ringRow + kRing, -1);
  auto resampledRow = [&](int r, const float* (&rows)[3]) {
    // Example: rows 3 and 11 share slot 3, so asking for row 11 replaces row 3. Seven consecutive
    // rows never share a slot, so one output row's rows never evict each other.
    const int slot = r % kRing;
    float* const out[3] = {ring.data() + (size_t(slot) * 3 + 0) * size_t(n),
                           ring.data() + (size_t(slot) * 3 + 1) * size_t(n),
                           ring.data() + (size_t(slot) * 3 + 2) * size_t(n)};
    if (ringRow[slot] != r) {
      const size_t rowStart = size_t(r) * m_Source.width;
      const float* const source[3] = {m_Source.plane(0) + rowStart, m_Source.plane(1) + rowStart,
                                      m_Source.plane(2) + rowStart};
      weaveColumns(source, planeElements - rowStart, columnTaps, out);
      ringRow[slot] = r;
    }
    for (int c = 0; c < 3; ++c) rows[c] = out[c];
  };

  for (int y = y0; y < y1; ++y) {
    const LanczosTaps rowTaps = lanczosTaps(weaveSourcePosition(y, int(h), g.scale, g.dy, m_Source.rowBorder), srcH);
    const float* rows[LANCZOS_TAPS][3];
    const float* const* resampled[LANCZOS_TAPS];
    for (int j = 0; j < LANCZOS_TAPS; ++j) {
      // Where edge clamping repeats a row index, later taps find that row already in its slot.
      resampledRow(rowTaps.index[j], rows[j]);
      resampled[j] = rows[j];
    }
    // The middle tap's raw source row, handed to weaveRows together with the resampled rows.
    const size_t centreStart = size_t(rowTaps.index[LANCZOS_TAPS / 2]) * m_Source.width;
    const float* const centreRow[3] = {m_Source.plane(0) + centreStart, m_Source.plane(1) + centreStart,
                                       m_Source.plane(2) + centreStart};
    // The destination is indexed through its own geometry, which may differ from the source's.
    const size_t rowStart = m_Destination.index(x0, y);
    float* const out[3] = {m_Destination.plane(0) + rowStart, m_Destination.plane(1) + rowStart,
                           m_Destination.plane(2) + rowStart};
    weaveRows(resampled, rowTaps, columnTaps, centreRow, out);
  }
}
