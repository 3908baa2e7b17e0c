// Kernel derivation for the film look record: Gaussians, resolution-aware
// kernel lengths and the difference-of-Gaussians grain filters.
#include "model/FilmLookConfig.h"

#include <cmath>
#include <cstddef>
#include <limits>

namespace {

constexpr float kSqrtTwoPi = 2.5066283f;

// A kernel that passes the signal through unchanged: 1 at the centre tap.
std::vector<float> unitImpulse(int length) {
  std::vector<float> taps(size_t(length), 0.0f);
  taps[size_t((length - 1) / 2)] = 1.0f;
  return taps;
}

// Weighted Gaussian lobe at offset t (in sigmas), computed in double as the
// grain filter has always been, then stored in float.
float gaussianLobe(float t, float sigma, float weight) {
  double reciprocal = double(1.0f / (kSqrtTwoPi * sigma));
  double td = double(t);
  return float(std::exp(-0.5 * (td * td)) * reciprocal * double(weight));
}

}  // namespace

std::vector<float> gaussian1D(float sigma, int length) {
  if (length <= 0) return {};
  // One tap, or no usable width: the limit of a narrowing Gaussian.
  if (length == 1 || !(sigma > 0.0f)) return unitImpulse(length);

  float half = std::trunc(float(length) * 0.5f);
  float c = 1.0f / (sigma * kSqrtTwoPi);
  std::vector<float> taps(static_cast<size_t>(length));
  float sum = 0.0f;
  for (int i = 0; i < length; ++i) {
    float p = float(i) * (2.0f * half) / float(length - 1) - half;
    float t = p / sigma;
    taps[size_t(i)] = c * std::exp(-0.5f * (t * t));
    sum += taps[size_t(i)];
  }
  // A sigma so small that the normalisation overflows also degenerates to
  // the impulse rather than a kernel of NaNs.
  if (!std::isfinite(sum) || !(sum > 0.0f)) return unitImpulse(length);
  for (float& v : taps) v = v / sum;
  return taps;
}

uint16_t getNewKernelSize(float scale, uint16_t length) {
  if (!(scale > 1.0f)) return length;  // also NaN
  float rounded = std::round(float(length) * scale);
  if (std::isnan(rounded)) return length;  // 0 taps times an infinite scale
  // Lengths beyond 16 bits are held at the largest odd length: keeping only
  // the low bits would shrink the kernel of a wider frame, down to one tap.
  if (rounded >= 65535.0f) return 65535;
  int32_t d = int32_t(rounded);
  if (d % 2 == 0) d += 1;
  return uint16_t(d);
}

void calcNewKernelSizes(FilmLookConfig& config) {
  float s = config.resolutionScale;
  config.halationKernelLength = getNewKernelSize(s, config.halationKernelLength);
  config.detailKernelLength = getNewKernelSize(s, config.detailKernelLength);
  config.grainFilterLength = getNewKernelSize(s, config.grainFilterLength);
}

void calcApproxIntraFilter(FilmLookConfig& config) {
  const size_t n = config.grainFilterLength;
  const float s = config.resolutionScale;
  const float centre = std::round(float(n) * 0.5f);
  const float sqrtScale = std::sqrt(s);

  for (size_t c = 0; c < 3; ++c) {
    std::vector<float>& taps = config.intraFilter[c];
    // Zeros stay wherever the description cannot give a filter (too few
    // values, a non-positive scale, or lobes that cancel exactly).
    taps.assign(n, 0.0f);
    const std::vector<float>& g = config.grainFilter[c];
    if (g.size() < 5 || !(s > 0.0f) || n == 0) continue;

    const float sigma1 = g[0] * s;
    const float weight1 = g[1] * sqrtScale;
    const float sigma2 = g[2] * s;
    const float weight2 = g[3] * sqrtScale;

    std::vector<float> f(n);
    float sum = 0.0f;
    for (size_t i = 0; i < n; ++i) {
      float x = float(i + 1);
      float a1 = gaussianLobe((x - centre) / sigma1, sigma1, weight1);
      float a2 = gaussianLobe((x - centre) / sigma2, sigma2, weight2);
      f[i] = a1 - a2;
      sum += f[i];
    }
    if (!std::isfinite(sum) || sum == 0.0f) continue;

    const double gain = std::sqrt(double(s));
    for (size_t i = 0; i < n; ++i) taps[i] = float(double(f[i] / sum * g[4]) * gain);
  }
}
