/*
 * Generates a frame's grain. For each pixel and channel, a noise value seeded from frame, channel
 * and row hashes scales an amplitude read from that channel's curve of domain points, slopes and
 * intercepts at the source value. The three channels are then mixed by the mean correlations. The
 * constructor stores each channel's usable point count, its interleaved (slope, intercept) pairs
 * and whether the domain is sorted. The host path uses these with a NearestPointGrid, while
 * enqueueOn uploads seven tables for the OpenCL kernel. Both planar buffers have interiors that
 * start at the bounds origin.
 */
#include "stages/ProcessDrivingNoise.h"

#include "kernel/OpenClSources.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "stages/GrainAmplitudeKernels.h"
#include "stages/ProcessDrivingNoiseGenerator.h"

ProcessDrivingNoise::ProcessDrivingNoise(OFX::ImageEffect& effect, const std::vector<float>& domain,
                                         const std::array<std::vector<float>, 3>& slopes,
                                         const std::array<std::vector<float>, 3>& intercepts,
                                         const std::array<float, 3>& meanIntraCorrelation,
                                         const PlanarPixel& source, PlanarPixel& output, unsigned long frame,
                                         OfxRectI bounds)
    : GpuStage(effect, "ProcessDrivingNoise"),
      m_Domain(domain),
      m_Slopes(slopes),
      m_Intercepts(intercepts),
      m_MeanIntraCorrelation(meanIntraCorrelation),
      m_Source(source),
      m_Output(output),
      m_Frame(frame),
      m_Bounds(bounds) {
  for (int c = 0; c < 3; ++c) {
    // Each channel uses only the points that domain, slopes and intercepts all have. Example:
    // sizes 10, 8 and 9 give 8 points. The count is capped at INT32_MAX to fit an int.
    size_t n = std::min({m_Domain.size(), m_Slopes[c].size(), m_Intercepts[c].size()});
    m_CurvePoints[c] = int(std::min<size_t>(n, INT32_MAX));
    // Pair i sits at elements 2i (slope) and 2i + 1 (intercept).
    m_Lines[c].resize(2 * size_t(m_CurvePoints[c]));
    for (size_t i = 0; i < size_t(m_CurvePoints[c]); ++i) {
      m_Lines[c][2 * i] = m_Slopes[c][i];
      m_Lines[c][2 * i + 1] = m_Intercepts[c][i];
    }
  }
  // This checks the whole domain, whereas enqueueOn checks only the prefix that its shared point
  // count covers.
  m_DomainSorted = std::is_sorted(m_Domain.begin(), m_Domain.end());
}

ProcessDrivingNoise::~ProcessDrivingNoise() = default;

device::Status ProcessDrivingNoise::enqueueOn(device::Queue& queue) {
  if (!hasPlanes(m_Source) || !hasPlanes(m_Output)) return device::Status::Failed;
  // Points that every curve has; with none the grain keeps its floor amplitude.
  size_t points = m_Domain.size();
  // The device path uses one count for all channels. Example: slope sizes 8, 8 and 6 give 6 points
  // everywhere, while the host path keeps 8, 8 and 6.
  for (int c = 0; c < 3; ++c) points = std::min({points, m_Slopes[c].size(), m_Intercepts[c].size()});
  const float placeholder = 0.0f;
  auto table = [&](const std::vector<float>& v) {
    // With no points, each buffer holds the single float copied from placeholder, so no zero-size
    // buffer is requested and an empty vector's data() is never read.
    return std::make_unique<device::Buffer>(queue, sizeof(float) * std::max<size_t>(points, 1),
                                            points > 0 ? v.data() : &placeholder);
  };
  // t[0] is the domain, t[1..3] the red, green and blue slopes, and t[4..6] the intercepts. This
  // order must match the kernel arguments below.
  std::unique_ptr<device::Buffer> t[7];
  t[0] = table(m_Domain);
  for (int c = 0; c < 3; ++c) {
    t[1 + c] = table(m_Slopes[c]);
    t[4 + c] = table(m_Intercepts[c]);
  }
  for (const auto& b : t)
    if (!*b) return device::Status::OutOfMemory;
  const int width = int(m_Output.width), height = int(m_Output.height);
  const int domainSize = int(std::min<size_t>(points, INT32_MAX));
  const std::array<float, 3> mean = m_MeanIntraCorrelation;
  // The device path truncates the frame to 32 bits exactly as the host path does, so both seed
  // from the same value.
  const uint32_t frame = uint32_t(m_Frame);
  const int domainSorted = std::is_sorted(m_Domain.begin(), m_Domain.begin() + ptrdiff_t(points)) ? 1 : 0;
  return queue.enqueue(
      {kOpenClSource_ProcessDrivingNoise, "ProcessDrivingNoise"}, device::pixels(m_Output.width, m_Output.height),
      {device::arg(m_Output.planes[0]), device::arg(m_Output.planes[1]), device::arg(m_Output.planes[2]),
       device::arg(m_Source.planes[0]), device::arg(m_Source.planes[1]), device::arg(m_Source.planes[2]),
       device::arg(t[0]->handle()), device::arg(t[1]->handle()), device::arg(t[2]->handle()),
       device::arg(t[3]->handle()), device::arg(t[4]->handle()), device::arg(t[5]->handle()),
       device::arg(t[6]->handle()), device::arg(width), device::arg(height), device::arg(domainSize), device::arg(mean),
       device::arg(frame), device::arg(domainSorted)});
}

namespace {

// Image pixels [x0, x1) x [y0, y1), counted from the bounds origin.
struct PixelRange {
  int x0, x1, y0, y1;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

int64_t interiorSize(uint32_t size, uint32_t border) {
  // Example: width 1040 with border 8 gives 1024. A border of at least half the size gives 0
  // rather than a negative extent.
  return size > 2 * int64_t(border) ? int64_t(size) - 2 * int64_t(border) : 0;
}

// The window relative to the bounds, limited to what both buffers hold.
PixelRange clipToBuffers(OfxRectI window, OfxRectI bounds, const PlanarPixel& a, const PlanarPixel& b) {
  // A missing plane in either buffer yields an empty range, so nothing is written.
  for (const PlanarPixel* p : {&a, &b})
    for (int c = 0; c < 3; ++c)
      if (!p->planes[c]) return {0, 0, 0, 0};
  int64_t w = std::min(interiorSize(a.width, a.border), interiorSize(b.width, b.border));
  int64_t h = std::min(interiorSize(a.height, a.rowBorder), interiorSize(b.height, b.rowBorder));
  auto clip = [](int64_t v, int64_t hi) { return int(std::clamp<int64_t>(v, 0, hi)); };
  // Example: bounds.x1 = 100 with window x1 = 50 and x2 = 700 and w = 512 gives x0 = 0 and x1 =
  // 512.
  return {clip(int64_t(window.x1) - bounds.x1, w), clip(int64_t(window.x2) - bounds.x1, w),
          clip(int64_t(window.y1) - bounds.y1, h), clip(int64_t(window.y2) - bounds.y1, h)};
}

// Start of image row y of plane c, so that element x is image pixel (x, y).
float* interiorRow(const PlanarPixel& p, int c, int y) { return p.plane(c) + p.index(0, y); }

// One row of raw noise for channel c: out[x] = random * amplitude(src[x]).
void rawNoiseRow(float* out, const float* src, int x0, int x1, uint32_t rowPart, const GrainCurveRow& curve) {
  // Amplitudes are written into out first and scaleRowByNoise then scales them in place. It is
  // passed the full row pointer and the window's column range.
  grainAmplitudeRow(out + x0, src + x0, x1 - x0, curve);
  scaleRowByNoise(out, x0, x1, rowPart);
}

}  // namespace

void ProcessDrivingNoise::multiThreadProcessImages(OfxRectI window) {
  // The pixels both buffers hold, in image coordinates from the bounds origin.
  const PixelRange range = clipToBuffers(window, m_Bounds, m_Source, m_Output);
  if (range.empty()) return;

  const uint32_t frameidx = uint32_t(m_Frame);  // the low 32 bits seed the grain
  const uint32_t frameHash = hashFrame(frameidx);
  // The grids are rebuilt on every call, with 16 cells per point. They are handed to the curves
  // only when m_DomainSorted is set.
  const NearestPointGrid grid[3] = {{m_Domain.data(), m_CurvePoints[0]},
                                    {m_Domain.data(), m_CurvePoints[1]},
                                    {m_Domain.data(), m_CurvePoints[2]}};
  uint32_t channelPart[3];
  GrainCurveRow curves[3];
  for (int c = 0; c < 3; ++c) {
    // XOR with a row hash later makes the seed depend only on frame, channel and row, never on how
    // the render window is divided.
    channelPart[c] = frameHash ^ hashChannel(uint32_t(c));
    // The curves point into member vectors, so the stage must stay alive while they are in use.
    curves[c] = {m_Domain.data(), m_Slopes[c].data(), m_Intercepts[c].data(), m_CurvePoints[c],
                 m_DomainSorted ? &grid[c] : nullptr, m_Lines[c].data()};
  }
  // Row by row, so the three raw rows are still in cache when they are mixed.
  for (int y = range.y0; y < range.y1; ++y) {
    const uint32_t rowHash = hashRow(uint32_t(y));
    for (int c = 0; c < 3; ++c)
      rawNoiseRow(interiorRow(m_Output, c, y), interiorRow(m_Source, c, y), range.x0, range.x1,
                  channelPart[c] ^ rowHash, curves[c]);
    // Mixing waits until all three raw rows of y exist, since each output pixel's channels are
    // computed from the three raw values at that pixel. The result overwrites the raw rows.
    correlateGrainRow(interiorRow(m_Output, 0, y) + range.x0, interiorRow(m_Output, 1, y) + range.x0,
                      interiorRow(m_Output, 2, y) + range.x0, range.x1 - range.x0, m_MeanIntraCorrelation[0],
                      m_MeanIntraCorrelation[1], m_MeanIntraCorrelation[2]);
  }
}
