#include "ProcessDrivingNoise.h"

#include "opencl/OpenClLaunchers.h"

#include <algorithm>
#include <cstdint>

#include "ProcessDrivingNoiseGenerator.h"
#include "StageCuda.h"

ProcessDrivingNoise::ProcessDrivingNoise(OFX::ImageEffect& effect, const std::vector<float>& domain,
                                         const std::array<std::vector<float>, 3>& slopes,
                                         const std::array<std::vector<float>, 3>& intercepts,
                                         const std::array<float, 3>& meanIntraCorrelation,
                                         const PlanarPixel& source, PlanarPixel& output, unsigned long frame,
                                         OfxRectI bounds)
    : OFX::ImageProcessor(effect),
      m_Domain(domain),
      m_Slopes(slopes),
      m_Intercepts(intercepts),
      m_MeanIntraCorrelation(meanIntraCorrelation),
      m_Source(source),
      m_Output(output),
      m_Frame(frame),
      m_Bounds(bounds) {
  for (int c = 0; c < 3; ++c) {
    size_t n = std::min({m_Domain.size(), m_Slopes[c].size(), m_Intercepts[c].size()});
    m_CurvePoints[c] = int(std::min<size_t>(n, INT32_MAX));
  }
  m_DomainSorted = std::is_sorted(m_Domain.begin(), m_Domain.end());
}

ProcessDrivingNoise::~ProcessDrivingNoise() = default;

void ProcessDrivingNoise::processImagesOpenCL() {
  throwIfOpenClFailed(RunOpenClKernelDrivingNoise(_pOpenCLCmdQ, m_Source, m_Output, m_Domain, m_Slopes, m_Intercepts,
                                                  m_MeanIntraCorrelation, uint32_t(m_Frame)),
                      "ProcessDrivingNoise");
}

void ProcessDrivingNoise::processImagesCuda() {
#ifdef EMULSA_HAS_CUDA
  throwOnCudaFailure(RunCudaKernelDrivingNoise(_pCudaStream, m_Source, m_Output, m_Domain, m_Slopes, m_Intercepts,
                                               m_MeanIntraCorrelation, static_cast<unsigned int>(m_Frame)));
#else
  OFX::Log::print("ProcessDrivingNoise: CUDA back-end not built");
  OFX::throwSuiteStatusException(kOfxStatErrUnsupported);
#endif
}

namespace {

// Image pixels [x0, x1) x [y0, y1), counted from the bounds origin.
struct PixelRange {
  int x0, x1, y0, y1;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

int64_t interiorSize(uint32_t size, uint32_t border) {
  return size > 2 * int64_t(border) ? int64_t(size) - 2 * int64_t(border) : 0;
}

// The window relative to the bounds, limited to what both buffers hold.
PixelRange clipToBuffers(OfxRectI window, OfxRectI bounds, const PlanarPixel& a, const PlanarPixel& b) {
  for (const PlanarPixel* p : {&a, &b})
    for (int c = 0; c < 3; ++c)
      if (!p->planes[c]) return {0, 0, 0, 0};
  int64_t w = std::min(interiorSize(a.width, a.border), interiorSize(b.width, b.border));
  int64_t h = std::min(interiorSize(a.height, a.rowBorder), interiorSize(b.height, b.rowBorder));
  auto clip = [](int64_t v, int64_t hi) { return int(std::clamp<int64_t>(v, 0, hi)); };
  return {clip(int64_t(window.x1) - bounds.x1, w), clip(int64_t(window.x2) - bounds.x1, w),
          clip(int64_t(window.y1) - bounds.y1, h), clip(int64_t(window.y2) - bounds.y1, h)};
}

// Start of image row y of plane c, so that element x is image pixel (x, y).
float* interiorRow(const PlanarPixel& p, int c, int y) { return p.plane(c) + p.index(0, y); }

// One row of raw noise for channel c: out[x] = random * amplitude(src[x]).
void rawNoiseRow(float* out, const float* src, int x0, int x1, uint32_t rowPart, const float* domain,
                 const float* slopes, const float* intercepts, int points, bool sorted) {
  for (int x = x0; x < x1; ++x) {
    float v = src[x];
    float amplitude = kMinGrainAmplitude;
    if (points > 0) {
      int idx = sorted ? findNearestNeighbourIndexSorted(domain, points, v)
                       : findNearestNeighbourIndex(domain, points, v);
      amplitude = grainAmplitude(slopes[idx], intercepts[idx], v);
    }
    out[x] = randomFromHash(hash(hashColumn(uint32_t(x)) ^ rowPart)) * amplitude;
  }
}

}  // namespace

void ProcessDrivingNoise::multiThreadProcessImages(OfxRectI window) {
  // The pixels both buffers hold, in image coordinates from the bounds origin.
  const PixelRange range = clipToBuffers(window, m_Bounds, m_Source, m_Output);
  if (range.empty()) return;

  const uint32_t frameidx = uint32_t(m_Frame);  // the low 32 bits seed the grain
  const uint32_t frameHash = hashFrame(frameidx);
  for (int c = 0; c < 3; ++c) {
    const uint32_t channelPart = frameHash ^ hashChannel(uint32_t(c));
    for (int y = range.y0; y < range.y1; ++y) {
      const float* src = interiorRow(m_Source, c, y);
      float* out = interiorRow(m_Output, c, y);
      rawNoiseRow(out, src, range.x0, range.x1, channelPart ^ hashRow(uint32_t(y)), m_Domain.data(),
                  m_Slopes[c].data(), m_Intercepts[c].data(), m_CurvePoints[c], m_DomainSorted);
    }
  }

  const float m0 = m_MeanIntraCorrelation[0];
  const float m1 = m_MeanIntraCorrelation[1];
  const float m2 = m_MeanIntraCorrelation[2];
  for (int y = range.y0; y < range.y1; ++y) {
    float* r = interiorRow(m_Output, 0, y);
    float* g = interiorRow(m_Output, 1, y);
    float* b = interiorRow(m_Output, 2, y);
    for (int x = range.x0; x < range.x1; ++x) correlateGrain(r[x], g[x], b[x], m0, m1, m2, r[x], g[x], b[x]);
  }
}
