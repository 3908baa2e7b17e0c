// Raw film grain: hashed noise scaled by the grain curve at the image value,
// mixed across the channels by the mean correlations. `domainSorted` says
// the domain never decreases, so its nearest point is found by bisection
// (the same index as the linear scan).
#include "kernel/GrainGenerator.h"
#include "kernel/compat.h"

// Wraps the three correlation values in a struct so that they pass to the kernel as one by-value
// argument.
typedef struct MeanIntraCorrelation {
  float val[3];
} MeanIntraCorrelation;

// Noise for one channel at pixel i. The slope and intercept tables are indexed by the domain point
// nearest the pixel's value, and grainAmplitude turns that pair and the value into the amplitude.
// With an empty domain (domainSize 0) the tables are never read and the amplitude stays at
// kMinGrainAmplitude.
DEVICE_FN float grainNoise(DEVICE_GLOBAL const float* src, size_t i, DEVICE_GLOBAL const float* domain,
                           DEVICE_GLOBAL const float* slope, DEVICE_GLOBAL const float* intercept, int domainSize,
                           int domainSorted, NoiseSeed seed) {
  const float v = src[i];
  float amplitude = kMinGrainAmplitude;
  if (domainSize > 0) {
    const int idx = domainSorted ? findNearestNeighbourIndexSorted(domain, domainSize, v)
                                 : findNearestNeighbourIndex(domain, domainSize, v);
    amplitude = grainAmplitude(slope[idx], intercept[idx], v);
  }
  return generateRandomNumber(seed) * amplitude;
}

// One item per pixel of the three planes, with the launch grid possibly larger than the image.
// Each channel reads its own source plane and its own slope and intercept tables but shares one
// domain.
DEVICE_KERNEL void ProcessDrivingNoise(DEVICE_GLOBAL float* dst0, DEVICE_GLOBAL float* dst1, DEVICE_GLOBAL float* dst2,
                                       DEVICE_GLOBAL const float* src0, DEVICE_GLOBAL const float* src1,
                                       DEVICE_GLOBAL const float* src2, DEVICE_GLOBAL const float* domain,
                                       DEVICE_GLOBAL const float* slope0, DEVICE_GLOBAL const float* slope1,
                                       DEVICE_GLOBAL const float* slope2, DEVICE_GLOBAL const float* intercept0,
                                       DEVICE_GLOBAL const float* intercept1, DEVICE_GLOBAL const float* intercept2,
                                       int width, int height, int domainSize,
                                       MeanIntraCorrelation meanIntraCorrelation, uint32_t frameIdx,
                                       int domainSorted) {
  const int x = device_global_x(), y = device_global_y();
  if (x >= width || y >= height) return;
  const size_t i = (size_t)y * (size_t)width + (size_t)x;
  // The seed is built from the pixel position and frame index. c is changed before each channel's
  // draw, so the three channels never draw with the same seed.
  NoiseSeed seed;
  seed.x = (uint32_t)x;
  seed.y = (uint32_t)y;
  seed.frameidx = frameIdx;
  seed.c = 0u;
  const float g0 = grainNoise(src0, i, domain, slope0, intercept0, domainSize, domainSorted, seed);
  seed.c = 1u;
  const float g1 = grainNoise(src1, i, domain, slope1, intercept1, domainSize, domainSorted, seed);
  seed.c = 2u;
  const float g2 = grainNoise(src2, i, domain, slope2, intercept2, domainSize, domainSorted, seed);
  // All three raw draws must exist before this call, because the mix takes them together with the
  // three correlation values.
  const GrainTriple o = correlateGrainTriple(g0, g1, g2, meanIntraCorrelation.val[0], meanIntraCorrelation.val[1],
                                             meanIntraCorrelation.val[2]);
  dst0[i] = o.r;
  dst1[i] = o.g;
  dst2[i] = o.b;
}
