/*
 * Sixteen-lane AVX-512F versions of the linear lookup, the log lookup and the halation blend, with
 * the same loop shape and return contract as the AVX2 routines. The linear lookup fetches each
 * neighbour pair T[i], T[i + 1] with two 64-bit gathers instead of two 32-bit gathers. It then
 * separates the pairs with permutes. The routines are collected into kLookupRowsAvx512, and builds
 * that are not x86-64 get stubs that return 0.
 */
#include "stages/LookupAvx512.h"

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

// lookupLin: p = v * 262143 / 469 clamped to [0, 262142] (NaN to 0),
// T[i] * (1 - x) + T[i + 1] * x with i = (int)p, x = p - i.
__attribute__((target("avx512f"))) inline __m512 lookupLin(const float* table, __m512 v) {
  __m512 p = _mm512_div_ps(_mm512_mul_ps(v, _mm512_set1_ps(float(kLUT18bSamplePoints))),
                           _mm512_set1_ps(float(kLUT_SCALE)));
  // Lanes whose mask bit is set (p > 0) take p; all others, NaN included, take 0.
  p = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(p, _mm512_setzero_ps(), _CMP_GT_OQ), _mm512_setzero_ps(), p);
  const __m512 top = _mm512_set1_ps(float(kLUT18bSamplePoints - 1));
  // Lanes above the top take it; there is no min here, so the clamp is an explicit compare and
  // blend.
  p = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(p, top, _CMP_GT_OQ), p, top);
  const __m512i i = _mm512_cvttps_epi32(p);
  const __m512 x = _mm512_sub_ps(p, _mm512_cvtepi32_ps(i));
  // T[i] and T[i + 1] together, as one eight-byte element per lane: half the
  // gathered elements of two float gathers.
  const __m512 pairsLow = _mm512_castpd_ps(_mm512_i32gather_pd(_mm512_castsi512_si256(i), table, 4));
  // Each 64-bit gather takes eight indices. The low eight lanes take theirs from the lower 256
  // bits of i, the high eight from the upper half. Scale 4 makes index i address byte 4 * i, so
  // each element holds T[i] and T[i + 1].
  const __m512 pairsHigh = _mm512_castpd_ps(_mm512_i32gather_pd(_mm512_extracti64x4_epi64(i, 1), table, 4));
  // Over the 32 floats of pairsLow then pairsHigh, lane k's pair sits at 2k and 2k + 1. For
  // example, lane 9 maps to pairsHigh float 2. So the even indices give T[i], and the even indices
  // plus one give T[i + 1].
  const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const __m512 lo = _mm512_permutex2var_ps(pairsLow, even, pairsHigh);
  const __m512 hi = _mm512_permutex2var_ps(pairsLow, _mm512_add_epi32(even, _mm512_set1_epi32(1)), pairsHigh);
  return _mm512_add_ps(_mm512_mul_ps(lo, _mm512_sub_ps(_mm512_set1_ps(1.0f), x)), _mm512_mul_ps(hi, x));
}

// lookupLog: T[trunc(clamp(v * 65535, 0, 68811))], NaN to entry 0.
__attribute__((target("avx512f"))) inline __m512 lookupLog(const float* table, __m512 v) {
  __m512 p = _mm512_mul_ps(v, _mm512_set1_ps(65535.0f));
  p = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(p, _mm512_setzero_ps(), _CMP_GT_OQ), _mm512_setzero_ps(), p);
  const __m512 top = _mm512_set1_ps(float(kLUTLogSamplePoints));
  // Greater-or-equal here, against greater-than above; for p equal to top both choices give top.
  p = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(p, top, _CMP_GE_OQ), p, top);
  // The index comes before the base in the AVX-512 gather, the reverse of the AVX2 form.
  return _mm512_i32gather_ps(_mm512_cvttps_epi32(p), table, 4);
}

}  // namespace

__attribute__((target("avx512f"))) int lookupLinRowAvx512(const float* table, float* values, int n) {
  int i = 0;
  // Sixteen lanes per step, so n = 40 returns 32 and leaves 8 for the caller.
  for (; i + 16 <= n; i += 16) _mm512_storeu_ps(values + i, lookupLin(table, _mm512_loadu_ps(values + i)));
  return i;
}

__attribute__((target("avx512f"))) int lookupLogRowAvx512(const float* table, float* values, int n) {
  int i = 0;
  for (; i + 16 <= n; i += 16) _mm512_storeu_ps(values + i, lookupLog(table, _mm512_loadu_ps(values + i)));
  return i;
}

__attribute__((target("avx512f"))) int halationGainRowAvx512(const float* src, float* dst, int n, float gain,
                                                             float mix, const float* table) {
  const __m512 vGain = _mm512_set1_ps(gain), vMix = _mm512_set1_ps(mix);
  const __m512 gainPlusOne = _mm512_set1_ps(gain + 1.0f), keep = _mm512_set1_ps(1.0f - mix);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m512 s = _mm512_loadu_ps(src + i), d = _mm512_loadu_ps(dst + i);
    const __m512 v = halationBlend(s, d, vGain, gainPlusOne, keep, vMix);
    // The blend result goes through the same paired-gather lookup before overwriting dst.
    _mm512_storeu_ps(dst + i, lookupLin(table, v));
  }
  return i;
}

#else
// The zero return hands each whole row to the scalar lookups.
int lookupLinRowAvx512(const float*, float*, int) { return 0; }
int lookupLogRowAvx512(const float*, float*, int) { return 0; }
int halationGainRowAvx512(const float*, float*, int, float, float, const float*) { return 0; }
#endif

// Field order matches LookupRows, as in the AVX2 table.
const LookupRows kLookupRowsAvx512 = {lookupLinRowAvx512, lookupLogRowAvx512, halationGainRowAvx512};
