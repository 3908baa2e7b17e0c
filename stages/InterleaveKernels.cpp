/*
 * Converts rows between interleaved RGBA and three planar float rows through
 * cpuKernels().interleave, which holds either the AVX-512 pair (x86-64 only) or the generic scalar
 * pair. The AVX-512 routines handle 16 pixels per step with unaligned loads and lane permutes,
 * then pass the first uncovered pixel to the scalar loops, which finish the row.
 */
#include "stages/InterleaveKernels.h"

#include <cstring>

#include "stages/CpuKernels.h"
#include "kernel/FiniteSample.h"

#if defined(__x86_64__)
#include "kernel/SimdIntrinsics.h"
#endif

namespace {

// Element c of pixel i sits at 4i + c; the alpha element is never read.
void planarScalar(const float* rgba, int from, int n, float* r, float* g, float* b, float lowest, float highest) {
  float* const planes[3] = {r, g, b};
  for (int i = from; i < n; ++i)
    for (int c = 0; c < 3; ++c) {
      float v;
      std::memcpy(&v, rgba + 4 * size_t(i) + c, sizeof v);
      planes[c][i] = finiteSample(v, lowest, highest);
    }
}

// `from` lets the AVX-512 routine hand over its tail; with from >= n nothing is written.
void rgbaScalar(const float* r, const float* g, const float* b, const float* alpha, int from, int n, float* rgba) {
  for (int i = from; i < n; ++i) {
    float* pixel = rgba + 4 * size_t(i);
    std::memcpy(pixel + 0, r + i, sizeof(float));
    std::memcpy(pixel + 1, g + i, sizeof(float));
    std::memcpy(pixel + 2, b + i, sizeof(float));
    std::memcpy(pixel + 3, alpha + 4 * size_t(i) + 3, sizeof(float));
  }
}

#if defined(__x86_64__)
// Element c of sixteen RGBA pixels held in four registers.
__attribute__((target("avx512f"))) inline __m512 channelOf(__m512 q0, __m512 q1, __m512 q2, __m512 q3, int c) {
  // Indices 0, 4, ..., 28 plus c pick element c of the eight pixels in q0/q1, or in q2/q3; each
  // result fills its 16 lanes with those eight values twice.
  const __m512i pick = _mm512_add_epi32(_mm512_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28, 0, 4, 8, 12, 16, 20, 24, 28),
                                        _mm512_set1_epi32(c));
  const __m512 low = _mm512_permutex2var_ps(q0, pick, q1);
  const __m512 high = _mm512_permutex2var_ps(q2, pick, q3);
  // _MM_SHUFFLE(1, 0, 1, 0) takes the first two 128-bit blocks of low, then those of high: pixels
  // 0-7, then 8-15.
  return _mm512_shuffle_f32x4(low, high, _MM_SHUFFLE(1, 0, 1, 0));
}

// finiteSample lane by lane: v where v - v == 0, else 0 for NaN, highest
// above 0 and lowest below.
__attribute__((target("avx512f"))) inline __m512 finiteSamples(__m512 v, __m512 lowest, __m512 highest) {
  // The blend order settles overlaps: infinities pick highest or lowest by sign, NaN (which also
  // fails v > 0) is then forced to 0, and finite lanes, blended last, keep v itself.
  const __mmask16 finite = _mm512_cmp_ps_mask(_mm512_sub_ps(v, v), _mm512_setzero_ps(), _CMP_EQ_OQ);
  const __mmask16 nan = _mm512_cmp_ps_mask(v, v, _CMP_UNORD_Q);
  const __mmask16 positive = _mm512_cmp_ps_mask(v, _mm512_setzero_ps(), _CMP_GT_OQ);
  __m512 out = _mm512_mask_blend_ps(positive, lowest, highest);
  out = _mm512_mask_blend_ps(nan, out, _mm512_setzero_ps());
  return _mm512_mask_blend_ps(finite, out, v);
}

__attribute__((target("avx512f"))) void planarAvx512(const float* rgba, int n, float* r, float* g, float* b,
                                                     float lowest, float highest) {
  const __m512 lo = _mm512_set1_ps(lowest), hi = _mm512_set1_ps(highest);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const float* p = rgba + 4 * size_t(i);
    // Sixteen pixels span 64 floats, loaded as four registers; channel 3 is never extracted, so
    // alpha does not reach the planes.
    const __m512 q0 = _mm512_loadu_ps(p), q1 = _mm512_loadu_ps(p + 16);
    const __m512 q2 = _mm512_loadu_ps(p + 32), q3 = _mm512_loadu_ps(p + 48);
    _mm512_storeu_ps(r + i, finiteSamples(channelOf(q0, q1, q2, q3, 0), lo, hi));
    _mm512_storeu_ps(g + i, finiteSamples(channelOf(q0, q1, q2, q3, 1), lo, hi));
    _mm512_storeu_ps(b + i, finiteSamples(channelOf(q0, q1, q2, q3, 2), lo, hi));
  }
  planarScalar(rgba, i, n, r, g, b, lowest, highest);
}

__attribute__((target("avx512f"))) void rgbaAvx512(const float* r, const float* g, const float* b,
                                                   const float* alpha, int n, float* rgba) {
  // Pairs (r, g) and (b, a) of pixels 0-7 and 8-15, then pixels as pairs of pairs.
  const __m512i pairs = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  // Each index pair interleaves one lane of each source, so each 64-bit element of rgLow holds (r,
  // g) of one of pixels 0-7, rgHigh the same for pixels 8-15, and baLow/baHigh hold (b, alpha).
  const __m512i pairsHigh = _mm512_add_epi32(pairs, _mm512_set1_epi32(8));
  const __m512i quadsLow = _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11);
  // Read as doubles, alternating rg and ba elements form whole pixels: quadsLow gives pixels 0-3
  // of a half and quadsHigh pixels 4-7, so the four stores write pixels 0-3, 4-7, 8-11 and 12-15.
  const __m512i quadsHigh = _mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const float* s = alpha + 4 * size_t(i);
    const __m512 a = channelOf(_mm512_loadu_ps(s), _mm512_loadu_ps(s + 16), _mm512_loadu_ps(s + 32),
                               _mm512_loadu_ps(s + 48), 3);
    const __m512 vr = _mm512_loadu_ps(r + i), vg = _mm512_loadu_ps(g + i), vb = _mm512_loadu_ps(b + i);
    const __m512d rgLow = _mm512_castps_pd(_mm512_permutex2var_ps(vr, pairs, vg));
    const __m512d rgHigh = _mm512_castps_pd(_mm512_permutex2var_ps(vr, pairsHigh, vg));
    const __m512d baLow = _mm512_castps_pd(_mm512_permutex2var_ps(vb, pairs, a));
    const __m512d baHigh = _mm512_castps_pd(_mm512_permutex2var_ps(vb, pairsHigh, a));
    float* out = rgba + 4 * size_t(i);
    // The permutes only move bits, so every stored float, NaN payloads included, matches the
    // scalar copy.
    _mm512_storeu_ps(out, _mm512_castpd_ps(_mm512_permutex2var_pd(rgLow, quadsLow, baLow)));
    _mm512_storeu_ps(out + 16, _mm512_castpd_ps(_mm512_permutex2var_pd(rgLow, quadsHigh, baLow)));
    _mm512_storeu_ps(out + 32, _mm512_castpd_ps(_mm512_permutex2var_pd(rgHigh, quadsLow, baHigh)));
    _mm512_storeu_ps(out + 48, _mm512_castpd_ps(_mm512_permutex2var_pd(rgHigh, quadsHigh, baHigh)));
  }
  rgbaScalar(r, g, b, alpha, i, n, rgba);
}
#endif
void planarGeneric(const float* rgba, int n, float* r, float* g, float* b, float lowest, float highest) {
  planarScalar(rgba, 0, n, r, g, b, lowest, highest);
}
void rgbaGeneric(const float* r, const float* g, const float* b, const float* alpha, int n, float* rgba) {
  rgbaScalar(r, g, b, alpha, 0, n, rgba);
}

}  // namespace

#if defined(__x86_64__)
const InterleaveRows kInterleaveAvx512 = {planarAvx512, rgbaAvx512};
#endif
const InterleaveRows kInterleaveGeneric = {planarGeneric, rgbaGeneric};

void planarRowFromRgba(const float* rgba, int n, float* r, float* g, float* b, float lowest, float highest) {
  cpuKernels().interleave->planarFromRgba(rgba, n, r, g, b, lowest, highest);
}

void rgbaRowFromPlanar(const float* r, const float* g, const float* b, const float* alpha, int n, float* rgba) {
  cpuKernels().interleave->rgbaFromPlanar(r, g, b, alpha, n, rgba);
}
