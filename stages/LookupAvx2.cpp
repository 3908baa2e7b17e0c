/*
 * Vector row routines for the linear lookup, the log lookup and the halation blend, working on
 * eight floats per step with AVX2 gathers. Each routine rewrites its values in place and returns
 * how many leading values it handled. The caller finishes the rest with scalar code. On builds
 * that are not x86-64 the stubs return 0, so the caller does whole rows. The three routines are
 * gathered into kLookupRowsAvx2.
 */
#include "stages/LookupAvx2.h"

#include "stages/CpuKernels.h"

#include "kernel/LogLookup.h"

// The shared formulas are instantiated here for vector registers; they are
// always inlined, so no vector is passed under the generic ABI the warning is
// about.
#pragma GCC diagnostic ignored "-Wpsabi"
#include "kernel/HalationGain.h"

#if defined(__x86_64__)
#include "kernel/SimdIntrinsics.h"

namespace {

// Compiles the helpers for AVX2 and inlines them into the target("avx2") row functions, so the
// rest of the file needs no AVX2 build flag.
#define AVX2_FN inline __attribute__((target("avx2")))

// lookupLin: p = v * 262143 / 469 clamped to [0, 262142] (NaN to 0),
// T[i] * (1 - x) + T[i + 1] * x with i = (int)p, x = p - i.
AVX2_FN __m256 lookupLin(const float* table, __m256 v) {
  __m256 p = _mm256_div_ps(_mm256_mul_ps(v, _mm256_set1_ps(float(kLUT18bSamplePoints))),
                           _mm256_set1_ps(float(kLUT_SCALE)));
  // The ordered compare is false for NaN, zero and negatives, so those lanes are masked to 0
  // before the min, which then never sees a NaN.
  p = _mm256_and_ps(p, _mm256_cmp_ps(p, _mm256_setzero_ps(), _CMP_GT_OQ));  // also NaN to 0
  // At the top, p is a whole number, so x is 0 and T[i + 1] gets zero weight.
  p = _mm256_min_ps(p, _mm256_set1_ps(float(kLUT18bSamplePoints - 1)));
  // p is non-negative here, so truncation is floor: p = 3.75 gives i = 3, x = 0.75 and T[3] * 0.25
  // + T[4] * 0.75.
  const __m256i i = _mm256_cvttps_epi32(p);
  const __m256 x = _mm256_sub_ps(p, _mm256_cvtepi32_ps(i));
  const __m256 lo = _mm256_i32gather_ps(table, i, 4);
  // Scale 4 is the size of a float; gathering from table + 1 with the same indices fetches T[i +
  // 1].
  const __m256 hi = _mm256_i32gather_ps(table + 1, i, 4);
  // Separate multiplies and add, not fused, so each step rounds as the scalar expression does.
  return _mm256_add_ps(_mm256_mul_ps(lo, _mm256_sub_ps(_mm256_set1_ps(1.0f), x)), _mm256_mul_ps(hi, x));
}

// lookupLog: T[trunc(clamp(v * 65535, 0, 68811))], NaN to entry 0.
AVX2_FN __m256 lookupLog(const float* table, __m256 v) {
  __m256 p = _mm256_mul_ps(v, _mm256_set1_ps(65535.0f));
  p = _mm256_and_ps(p, _mm256_cmp_ps(p, _mm256_setzero_ps(), _CMP_GT_OQ));
  // Only one entry is read here, so the clamp goes to kLUTLogSamplePoints itself rather than one
  // below it.
  p = _mm256_min_ps(p, _mm256_set1_ps(float(kLUTLogSamplePoints)));
  return _mm256_i32gather_ps(table, _mm256_cvttps_epi32(p), 4);
}

}  // namespace

__attribute__((target("avx2"))) int lookupLinRowAvx2(const float* table, float* values, int n) {
  int i = 0;
  // Unaligned loads and stores; the loop stops with fewer than 8 left, so n = 20 returns 16 and n
  // = 7 returns 0.
  for (; i + 8 <= n; i += 8) _mm256_storeu_ps(values + i, lookupLin(table, _mm256_loadu_ps(values + i)));
  return i;
}

__attribute__((target("avx2"))) int lookupLogRowAvx2(const float* table, float* values, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) _mm256_storeu_ps(values + i, lookupLog(table, _mm256_loadu_ps(values + i)));
  return i;
}

__attribute__((target("avx2"))) int halationGainRowAvx2(const float* src, float* dst, int n, float gain, float mix,
                                                        const float* table) {
  const __m256 vGain = _mm256_set1_ps(gain), vMix = _mm256_set1_ps(mix);
  // gain + 1 and 1 - mix are rounded once in float and broadcast, as halationBlend takes them
  // ready-made.
  const __m256 gainPlusOne = _mm256_set1_ps(gain + 1.0f), keep = _mm256_set1_ps(1.0f - mix);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 s = _mm256_loadu_ps(src + i), d = _mm256_loadu_ps(dst + i);
    const __m256 v = halationBlend(s, d, vGain, gainPlusOne, keep, vMix);
    // Only dst is written; src is read.
    _mm256_storeu_ps(dst + i, lookupLin(table, v));
  }
  return i;
}

#else
// Doing nothing and returning 0 leaves every value to the caller's scalar path.
int lookupLinRowAvx2(const float*, float*, int) { return 0; }
int lookupLogRowAvx2(const float*, float*, int) { return 0; }
int halationGainRowAvx2(const float*, float*, int, float, float, const float*) { return 0; }
#endif

// The order must match the fields of LookupRows: linear, log, halation.
const LookupRows kLookupRowsAvx2 = {lookupLinRowAvx2, lookupLogRowAvx2, halationGainRowAvx2};
