// Stateless grain generator and grain amplitude curve, shared by the CPU
// routine and the kernels: the random numbers are fixed to the bit on every
// back-end.
#pragma once

#include "kernel/compat.h"

typedef struct NoiseSeed {
  uint32_t x;         // pixel column, counted from the image's first pixel
  uint32_t y;         // pixel row, counted from the image's first pixel
  uint32_t frameidx;  // low 32 bits of the frame number
  uint32_t c;         // channel 0, 1, 2
} NoiseSeed;

// Integer mixing; all arithmetic wraps in 32 bits, shifts are logical.
DEVICE_FN uint32_t hash(uint32_t h) {
  h += h << 10;
  h ^= h >> 6;
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  return h;
}

// The float conversions and the 0.5 offsets keep the generator in step with
// the OpenGL implementation the grain was first written for.
DEVICE_FN uint32_t hashColumn(uint32_t x) { return device_float_as_uint((float)x + 0.5f); }
DEVICE_FN uint32_t hashRow(uint32_t y) { return hash(device_float_as_uint((float)y + 0.5f)); }
DEVICE_FN uint32_t hashFrame(uint32_t frameidx) { return hash(device_float_as_uint((float)frameidx)); }
DEVICE_FN uint32_t hashChannel(uint32_t c) { return hash(device_float_as_uint(1.23f + (float)c)); }

DEVICE_FN uint32_t hash_seed(NoiseSeed seed) {
  return hash(hashColumn(seed.x) ^ hashRow(seed.y) ^ hashFrame(seed.frameidx) ^ hashChannel(seed.c));
}

// 23 random mantissa bits under the exponent of 1.0: u in [0, 1) in steps of 2^-23.
DEVICE_FN float floatConstruct(uint32_t h) {
  return device_uint_as_float((h & 0x007FFFFFu) | 0x3F800000u) - 1.0f;
}

// Cubed uniform value in [-2.5, 2.5): small values are far more frequent.
DEVICE_FN float randomFromHash(uint32_t h) {
  float r = floatConstruct(h) * 2.0f - 1.0f;
  return r * r * r * 2.5f;
}

DEVICE_FN float generateRandomNumber(NoiseSeed seed) { return randomFromHash(hash_seed(seed)); }

// Index of the domain point nearest below v: below the first point 0, above
// the last n - 1, else the smallest non-negative v - domain[i], the first
// index winning on equal distances. A NaN compares false everywhere and
// yields 0. n must be at least 1.
DEVICE_FN int findNearestNeighbourIndex(DEVICE_GLOBAL const float* domain, int n, float v) {
  if (v < domain[0]) return 0;
  if (v > domain[n - 1]) return n - 1;
  float best = FLT_MAX;
  int idx = 0;
  for (int i = 0; i < n; ++i) {
    float dist = v - domain[i];
    if (dist >= 0.0f && dist < best) {
      best = dist;
      idx = i;
    }
  }
  return idx;
}

// The same index for a non-decreasing domain, by bisection: the last point
// not above v, then back over the points at the same float distance so the
// first of them wins exactly as in the linear scan.
DEVICE_FN int findNearestNeighbourIndexSorted(DEVICE_GLOBAL const float* domain, int n, float v) {
  if (v < domain[0]) return 0;
  if (v > domain[n - 1]) return n - 1;
  if (!(v >= domain[0])) return 0;  // NaN
  // First point above v.
  int lo = 0, hi = n;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (v < domain[mid]) hi = mid;
    else lo = mid + 1;
  }
  int idx = lo - 1;
  const float dist = v - domain[idx];
  while (idx > 0 && v - domain[idx - 1] == dist) --idx;
  return idx;
}

DEVICE_CONSTANT float kMinGrainAmplitude = 0.002f;

// Grain sigma on segment idx's line, never below the floor (a NaN line
// gives the floor).
DEVICE_FN float grainAmplitude(float slope, float intercept, float v) {
  float line = slope * v + intercept;
  return kMinGrainAmplitude < line ? line : kMinGrainAmplitude;
}

// Mixes the three raw noises by the mean inter-channel correlations
// m0 (red-green), m1 (green-blue), m2 (blue-red).
typedef struct GrainTriple {
  float r, g, b;
} GrainTriple;

DEVICE_FN GrainTriple correlateGrainTriple(float g0, float g1, float g2, float m0, float m1, float m2) {
  GrainTriple o;
  o.r = g0 + m0 * g1 + m2 * g2;
  o.g = g1 + m0 * g0 + m1 * g2;
  o.b = g2 + m1 * g1 + m2 * g0;
  return o;
}
